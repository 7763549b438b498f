// The SQLite store under concurrent callers, whose operations share transactions: results as if
// each ran alone, and a commit that cannot reach the disk answers Unavailable to its whole batch,
// keeps nothing of what it held and loses no stored item.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CommitGroup.h"
#include "RelayStore.h"
#include "machine_profile.h"

namespace {

using omk::relay::CommitGroup;
using omk::relay::RelayStore;
using omk::relay::StoreStatus;
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string &text) { return Bytes(text.begin(), text.end()); }

struct Counted {
  int batch = -1;  // set by the batch that ran it
};

TEST(CommitGroup, CallersArrivingDuringACommitShareTheNextOne) {
  constexpr int kFollowers = 6;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<size_t> batchSizes;
  bool release = false;
  CommitGroup<Counted> group([&](std::span<Counted *const> batch) {
    std::unique_lock lock(mutex);
    const int index = static_cast<int>(batchSizes.size());
    batchSizes.push_back(batch.size());
    for (Counted *op : batch) op->batch = index;
    changed.notify_all();
    // The first commit lasts until every follower has queued behind it.
    changed.wait(lock, [&] { return release || index > 0; });
  });

  Counted first;
  std::thread leader([&] { group.submit(first); });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return !batchSizes.empty(); });
  }
  std::vector<Counted> ops(kFollowers);
  std::vector<std::thread> followers;
  for (Counted &op : ops) {
    followers.emplace_back([&] {
      group.submit(op);
      // Back only after its batch ran.
      EXPECT_EQ(1, op.batch);
    });
  }
  while (group.waiting() < kFollowers) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  leader.join();
  for (auto &t : followers) t.join();
  EXPECT_EQ(0, first.batch);
  EXPECT_EQ((std::vector<size_t>{1, kFollowers}), batchSizes);
}

// A file system over the default one whose writes and syncs fail while `failing` is set: a commit
// that cannot reach the disk.
class FailingDisk {
 public:
  static inline std::atomic<bool> failing = false;

  // Opens a store on this file system.
  static std::unique_ptr<RelayStore> open(const std::string &path, std::string &error) {
    static std::once_flag once;
    std::call_once(once, [] {
      s_real = sqlite3_vfs_find(nullptr);
      s_vfs = *s_real;
      s_vfs.zName = "omk-failing-disk";
      s_vfs.szOsFile = s_real->szOsFile + static_cast<int>(sizeof(sqlite3_io_methods *));
      s_vfs.xOpen = openFile;
      sqlite3_vfs_register(&s_vfs, 0);
    });
    // The store opens on the default file system; it keeps the one it opened with.
    sqlite3_vfs_register(&s_vfs, 1);
    auto store = omk::relay::openSqliteStore(path, {}, error);
    sqlite3_vfs_register(s_real, 1);
    return store;
  }

 private:
  // Each file keeps the methods of the file system below it after its own bytes.
  static const sqlite3_io_methods *&below(sqlite3_file *file) {
    return *reinterpret_cast<const sqlite3_io_methods **>(reinterpret_cast<char *>(file) + s_real->szOsFile);
  }
  static int openFile(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags) {
    const int rc = s_real->xOpen(s_real, name, file, flags, outFlags);
    if (file->pMethods == nullptr) return rc;
    std::lock_guard lock(s_mutex);
    below(file) = file->pMethods;
    auto [wrapped, added] = s_wrapped.try_emplace(file->pMethods, *file->pMethods);
    if (added) {
      wrapped->second.xWrite = write;
      wrapped->second.xSync = sync;
    }
    file->pMethods = &wrapped->second;
    return rc;
  }
  static int write(sqlite3_file *file, const void *data, int size, sqlite3_int64 offset) {
    return failing ? SQLITE_IOERR_WRITE : below(file)->xWrite(file, data, size, offset);
  }
  static int sync(sqlite3_file *file, int flags) {
    return failing ? SQLITE_IOERR_FSYNC : below(file)->xSync(file, flags);
  }

  static inline sqlite3_vfs *s_real = nullptr;
  static inline sqlite3_vfs s_vfs{};
  static inline std::mutex s_mutex;
  static inline std::map<const sqlite3_io_methods *, sqlite3_io_methods> s_wrapped;
};

// Runs body(thread) on `threads` threads that start together.
template <typename Body>
void together(int threads, Body body) {
  std::barrier start(threads);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      start.arrive_and_wait();
      body(t);
    });
  }
  for (auto &t : running) t.join();
}

TEST(SqliteStore, ConcurrentCallersGetWhatEachWouldAlone) {
  omk::test::MachineProfile machine;
  std::string error;
  auto store = omk::relay::openSqliteStore(machine.home() + "/relay.db", {}, error);
  ASSERT_TRUE(store) << error;
  constexpr int kThreads = 8, kOwn = 40, kShared = 10;
  const auto own = [](int t, int i) { return "own-" + std::to_string(t) + "-" + std::to_string(i); };
  const auto shared = [](int k) { return "shared-" + std::to_string(k); };

  std::mutex mutex;
  std::map<std::string, std::vector<std::string>> storedBy;  // shared id: the threads whose put was Ok
  std::map<std::string, std::vector<Bytes>> takenBy;         // shared id: what the takes got
  together(kThreads, [&](int t) {
    for (int i = 0; i < kOwn; ++i) {
      EXPECT_EQ(StoreStatus::Ok, store->put(own(t, i), bytesOf(own(t, i)), 600));
      // Every thread puts every shared id: one put wins, the others find it taken.
      if (i < kShared) {
        const StoreStatus status = store->put(shared(i), bytesOf(std::to_string(t)), 600);
        EXPECT_TRUE(status == StoreStatus::Ok || status == StoreStatus::Exists);
        std::lock_guard lock(mutex);
        if (status == StoreStatus::Ok) storedBy[shared(i)].push_back(std::to_string(t));
      }
    }
  });
  // Every put is answered before the takes start, or a put after a take could file a shared id again.
  together(kThreads, [&](int t) {
    for (int i = 0; i < kOwn; ++i) {
      Bytes item;
      EXPECT_EQ(StoreStatus::Ok, store->take(own(t, i), item));
      EXPECT_EQ(bytesOf(own(t, i)), item);
      EXPECT_EQ(StoreStatus::NotFound, store->take(own(t, i), item));
      if (i < kShared) {
        // Every thread races for every shared id: exactly one gets it.
        const StoreStatus status = store->take(shared(i), item);
        EXPECT_TRUE(status == StoreStatus::Ok || status == StoreStatus::NotFound);
        std::lock_guard lock(mutex);
        if (status == StoreStatus::Ok) takenBy[shared(i)].push_back(item);
      }
    }
  });
  for (int k = 0; k < kShared; ++k) {
    SCOPED_TRACE(shared(k));
    ASSERT_EQ(1u, storedBy[shared(k)].size());
    ASSERT_EQ(1u, takenBy[shared(k)].size());
    EXPECT_EQ(bytesOf(storedBy[shared(k)][0]), takenBy[shared(k)][0]);
  }
}

TEST(SqliteStore, AnExpiredItemIsNotHandedOutAndItsIdIsFreeAgain) {
  omk::test::MachineProfile machine;
  std::string error;
  auto store = omk::relay::openSqliteStore(machine.home() + "/relay.db", {}, error);
  ASSERT_TRUE(store) << error;
  Bytes item;
  ASSERT_EQ(StoreStatus::Ok, store->put("expired", bytesOf("a"), 0));
  EXPECT_EQ(StoreStatus::Ok, store->put("expired", bytesOf("b"), 600));
  EXPECT_EQ(StoreStatus::Exists, store->put("expired", bytesOf("c"), 600));
  ASSERT_EQ(StoreStatus::Ok, store->take("expired", item));
  EXPECT_EQ(bytesOf("b"), item);
  ASSERT_EQ(StoreStatus::Ok, store->put("gone", bytesOf("a"), 0));
  EXPECT_EQ(StoreStatus::NotFound, store->take("gone", item));
}

TEST(SqliteStore, AFailedCommitAnswersUnavailableLosesNothingAndTheStoreGoesOn) {
  omk::test::MachineProfile machine;
  const std::string path = machine.home() + "/relay.db";
  std::string error;
  auto store = FailingDisk::open(path, error);
  ASSERT_TRUE(store) << error;
  ASSERT_EQ(StoreStatus::Ok, store->put("kept", bytesOf("kept"), 600));

  constexpr int kThreads = 6;
  const auto id = [](int t) { return "lost-" + std::to_string(t); };
  FailingDisk::failing = true;
  together(kThreads, [&](int t) {
    if (t == 0) {
      Bytes item;
      EXPECT_EQ(StoreStatus::Unavailable, store->take("kept", item));
    } else {
      EXPECT_EQ(StoreStatus::Unavailable, store->put(id(t), bytesOf(id(t)), 600));
    }
  });
  FailingDisk::failing = false;

  // Nothing of the failed commits was kept, the pickup that failed lost nothing, and the store
  // works again; the same holds for the file opened afresh.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Bytes item;
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(StoreStatus::NotFound, store->take(id(t), item));
    if (round == 0) {
      EXPECT_EQ(StoreStatus::Ok, store->put("after", bytesOf("after"), 600));
      store.reset();
      store = omk::relay::openSqliteStore(path, {}, error);
      ASSERT_TRUE(store) << error;
    }
  }
  Bytes item;
  EXPECT_EQ(StoreStatus::Ok, store->take("kept", item));
  EXPECT_EQ(bytesOf("kept"), item);
  EXPECT_EQ(StoreStatus::Ok, store->take("after", item));
  EXPECT_EQ(bytesOf("after"), item);
}

// How often the first 500 of bytes occur in the store's files (the database and its log). An item
// is split between its row's page and overflow pages, so a part of it is looked for.
int copiesInFiles(const std::string &path, const Bytes &bytes) {
  int copies = 0;
  for (const std::string &file : {path, path + "-wal"}) {
    std::ifstream in(file, std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string needle(bytes.begin(), bytes.begin() + 500);
    for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++copies;
  }
  return copies;
}

TEST(SqliteStore, ItemsThatLeaveLeaveNoCopyInItsFiles) {
  omk::test::MachineProfile machine;
  const std::string path = machine.home() + "/relay.db";
  std::string error;
  auto store = omk::relay::openSqliteStore(path, {}, error);
  ASSERT_TRUE(store) << error;
  const Bytes expiring(3000, 0xA5), taken(3000, 0x5A), kept(3000, 0x3C);
  ASSERT_EQ(StoreStatus::Ok, store->put("expiring", expiring, 1));
  ASSERT_EQ(StoreStatus::Ok, store->put("taken", taken, 600));
  ASSERT_EQ(StoreStatus::Ok, store->put("kept", kept, 600));
  Bytes item;
  ASSERT_EQ(StoreStatus::Ok, store->take("taken", item));
  EXPECT_GT(copiesInFiles(path, taken), 0) << "the log still holds the taken item until upkeep";
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));

  // The relay's upkeep, without any upload coming.
  store->maintain();
  EXPECT_EQ(0, copiesInFiles(path, expiring));
  EXPECT_EQ(0, copiesInFiles(path, taken));
  EXPECT_EQ(0u, std::filesystem::file_size(path + "-wal"));
  EXPECT_EQ(StoreStatus::NotFound, store->take("expiring", item));
  ASSERT_EQ(StoreStatus::Ok, store->take("kept", item));
  EXPECT_EQ(kept, item);
}

TEST(SqliteStore, ReportsUnavailableWhileItCannotWrite) {
  omk::test::MachineProfile machine;
  std::string error;
  auto store = FailingDisk::open(machine.home() + "/relay.db", error);
  ASSERT_TRUE(store) << error;
  EXPECT_TRUE(store->available());
  FailingDisk::failing = true;
  EXPECT_FALSE(store->available());
  FailingDisk::failing = false;
  EXPECT_TRUE(store->available());
}

}  // namespace

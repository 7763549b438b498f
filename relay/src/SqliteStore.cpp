// The one-node store: one SQLite file in WAL mode, every change committed with a full sync, so an
// accepted upload survives the relay being killed (and the machine losing power). Concurrent
// callers share a commit (CommitGroup), so the sync is paid once per batch, not per request.
#include <sqlite3.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "CommitGroup.h"
#include "RelayStore.h"
#include "omk/owner.h"

namespace omk::relay {
namespace {

using Database = omk::Owner<sqlite3, sqlite3_close_v2>;
using Statement = omk::Owner<sqlite3_stmt, sqlite3_finalize>;

// Below this much free space on the store's file system the store reports itself unavailable:
// an upload would fail to commit anyway.
constexpr uint64_t kMinFreeBytes = 4u << 20;

class SqliteStore final : public RelayStore {
 public:
  SqliteStore(std::string path, const StoreLimits &limits) : m_path(std::move(path)), m_limits(limits) {}

  bool open(std::string &error) {
    const std::string &path = m_path;
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    m_db.reset(db);
    if (rc != SQLITE_OK) {
      error = "cannot open the store " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
      return false;
    }
    sqlite3_busy_timeout(db, 5000);
    const char *schema =
        // One relay owns the file: taking it exclusively keeps the WAL index in the process and
        // spares every transaction its file locks; a second relay started on the same file fails
        // to open it instead of sharing it.
        "PRAGMA locking_mode=EXCLUSIVE;"
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=FULL;"
        // A deleted item's bytes are overwritten, and the log they passed through is cut back
        // after every checkpoint, so a picked-up or expired certificate leaves no copy behind.
        "PRAGMA secure_delete=ON;"
        "PRAGMA journal_size_limit=1048576;"
        "CREATE TABLE IF NOT EXISTS items(id TEXT PRIMARY KEY, item BLOB NOT NULL, expires INTEGER NOT NULL) WITHOUT ROWID;"
        "CREATE INDEX IF NOT EXISTS items_expires ON items(expires);"
        "CREATE TABLE IF NOT EXISTS health(k INTEGER PRIMARY KEY, at INTEGER NOT NULL);"
        "BEGIN IMMEDIATE; COMMIT;";  // takes the exclusive lock now
    if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK ||
        !prepare("DELETE FROM items WHERE expires <= ?1 RETURNING length(item)", m_purge) ||
        !prepare("INSERT INTO items(id, item, expires) VALUES(?1, ?2, ?3)", m_insert) ||
        !prepare("DELETE FROM items WHERE id = ?1 RETURNING item, expires", m_take) ||
        !prepare("INSERT OR REPLACE INTO health(k, at) VALUES(1, ?1)", m_ping) ||
        !prepare("BEGIN IMMEDIATE", m_begin) || !prepare("COMMIT", m_commit) ||
        !prepare("SELECT count(*), coalesce(sum(length(item)), 0) FROM items", m_count)) {
      error = "cannot prepare the store " + path + ": " + sqlite3_errmsg(db);
      return false;
    }
    if (sqlite3_step(m_count.get()) == SQLITE_ROW) {
      m_counts.items = static_cast<uint64_t>(sqlite3_column_int64(m_count.get(), 0));
      m_counts.bytes = static_cast<uint64_t>(sqlite3_column_int64(m_count.get(), 1));
    }
    sqlite3_reset(m_count.get());
    return true;
  }

  StoreStatus put(const std::string &id, std::span<const uint8_t> item, uint32_t ttlSeconds) override {
    Operation op{Operation::Put, id, item, ttlSeconds, nullptr};
    m_group.submit(op);
    return op.status;
  }

  StoreStatus take(const std::string &id, std::vector<uint8_t> &item) override {
    Operation op{Operation::Take, id, {}, 0, &item};
    m_group.submit(op);
    return op.status;
  }

  // Answers only when a write commits and the disk has room for more.
  bool available() override {
    struct statvfs fs {};
    if (::statvfs(m_path.c_str(), &fs) == 0 && uint64_t{fs.f_bavail} * fs.f_frsize < kMinFreeBytes) return false;
    std::lock_guard lock(m_connection);
    if (!done(m_begin.get())) return false;
    sqlite3_bind_int64(m_ping.get(), 1, nowMilliseconds());
    if (done(m_ping.get()) && done(m_commit.get())) return true;
    rollback();
    return false;
  }

  // Expired items go, and once items have gone (expired or picked up), the log that still holds
  // their pages is copied back and cut to nothing.
  void maintain() override {
    std::lock_guard lock(m_connection);
    if (!done(m_begin.get())) return;
    Counts counts = m_counts;
    if (!purge(nowMilliseconds(), counts) || !done(m_commit.get())) {
      rollback();
      return;
    }
    m_removed = m_removed || counts.items != m_counts.items;
    m_counts = counts;
    if (m_removed && sqlite3_wal_checkpoint_v2(m_db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK)
      m_removed = false;
  }

 private:
  struct Counts {
    uint64_t items = 0;
    uint64_t bytes = 0;
  };

  struct Operation {
    enum Kind { Put, Take } kind;
    const std::string &id;
    std::span<const uint8_t> item;  // Put
    uint32_t ttlSeconds;            // Put
    std::vector<uint8_t> *taken;    // Take
    StoreStatus status = StoreStatus::Unavailable;
  };

  // The operations of concurrent callers in one transaction, in the order they came: one commit,
  // one fdatasync, and no caller hears its result before that commit is on disk. A put refused
  // because its id is taken aborts only its own statement; any other failure rolls the whole
  // batch back and all its callers get Unavailable.
  // Nothing escapes: a batch left half-run would keep its callers and every later one waiting.
  void runBatch(std::span<Operation *const> batch) noexcept {
    std::lock_guard lock(m_connection);
    if (!done(m_begin.get())) return fail(batch);
    try {
      const int64_t now = nowMilliseconds();
      bool purged = false;
      Counts counts = m_counts;
      for (Operation *op : batch) {
        const bool ran = op->kind == Operation::Put ? insert(*op, now, purged, counts) : remove(*op, now, counts);
        if (!ran) {
          rollback();
          return fail(batch);
        }
      }
      if (done(m_commit.get())) {
        m_removed = m_removed || counts.items < m_counts.items || std::any_of(batch.begin(), batch.end(), [](Operation *op) {
                      return op->kind == Operation::Take && op->status == StoreStatus::Ok;
                    });
        m_counts = counts;
        return;
      }
    } catch (...) {  // a taken item that could not be copied, its statement still on its row
      sqlite3_reset(m_take.get());
    }
    rollback();
    fail(batch);
  }

  bool purge(int64_t now, Counts &counts) {
    sqlite3_stmt *s = m_purge.get();
    sqlite3_bind_int64(s, 1, now);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      counts.items -= std::min<uint64_t>(counts.items, 1);
      counts.bytes -= std::min<uint64_t>(counts.bytes, static_cast<uint64_t>(sqlite3_column_int64(s, 0)));
    }
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (rc != SQLITE_DONE) report(rc);
    return rc == SQLITE_DONE;
  }

  bool insert(Operation &op, int64_t now, bool &purged, Counts &counts) {
    // Expired items go first, so their identifiers are free again and they make room.
    if (!purged) {
      if (!purge(now, counts)) return false;
      purged = true;
    }
    if (counts.items + 1 > m_limits.maxItems || counts.bytes + op.item.size() > m_limits.maxBytes) {
      op.status = StoreStatus::Full;
      return true;
    }
    sqlite3_bind_text(m_insert.get(), 1, op.id.data(), static_cast<int>(op.id.size()), SQLITE_STATIC);
    sqlite3_bind_blob(m_insert.get(), 2, op.item.data(), static_cast<int>(op.item.size()), SQLITE_STATIC);
    sqlite3_bind_int64(m_insert.get(), 3, now + int64_t{op.ttlSeconds} * 1000);
    const int rc = step(m_insert.get());
    if (rc == SQLITE_CONSTRAINT) {
      op.status = StoreStatus::Exists;
      return true;
    }
    if (rc != SQLITE_DONE) {
      report(rc);
      return false;
    }
    op.status = StoreStatus::Ok;
    counts.items += 1;
    counts.bytes += op.item.size();
    return true;
  }

  bool remove(Operation &op, int64_t now, Counts &counts) {
    sqlite3_stmt *s = m_take.get();
    sqlite3_bind_text(s, 1, op.id.data(), static_cast<int>(op.id.size()), SQLITE_STATIC);
    int rc = sqlite3_step(s);
    op.status = StoreStatus::NotFound;
    if (rc == SQLITE_ROW) {
      counts.items -= std::min<uint64_t>(counts.items, 1);
      counts.bytes -= std::min<uint64_t>(counts.bytes, static_cast<uint64_t>(sqlite3_column_bytes(s, 0)));
      // An expired item is deleted all the same, and not handed out.
      if (sqlite3_column_int64(s, 1) > now) {
        const auto *bytes = static_cast<const uint8_t *>(sqlite3_column_blob(s, 0));
        op.taken->assign(bytes, bytes + sqlite3_column_bytes(s, 0));
        op.status = StoreStatus::Ok;
      }
      rc = sqlite3_step(s);
    }
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (rc != SQLITE_DONE) {
      report(rc);
      return false;
    }
    return true;
  }

  static void fail(std::span<Operation *const> batch) {
    for (Operation *op : batch) {
      op->status = StoreStatus::Unavailable;
      if (op->taken != nullptr) op->taken->clear();
    }
  }

  bool prepare(const char *sql, Statement &out) {
    sqlite3_stmt *s = nullptr;
    const bool ok = sqlite3_prepare_v3(m_db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) == SQLITE_OK;
    out.reset(s);
    return ok;
  }
  // One step of a statement, which is then reset for its next use.
  int step(sqlite3_stmt *s) {
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return rc;
  }
  bool done(sqlite3_stmt *s) {
    const int rc = step(s);
    if (rc != SQLITE_DONE) report(rc);
    return rc == SQLITE_DONE;
  }
  // A failed statement or commit may have ended the transaction already; then this is a no-op.
  void rollback() { sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr); }
  void report(int rc) { std::fprintf(stderr, "omk-relay: store: %s\n", sqlite3_errstr(rc)); }

  CommitGroup<Operation> m_group{[this](std::span<Operation *const> batch) { runBatch(batch); }};
  const std::string m_path;
  const StoreLimits m_limits;
  std::mutex m_connection;  // one statement at a time on the connection: batches, purges, health
  Counts m_counts;          // what the file holds, as of the last commit
  bool m_removed = false;   // items deleted since the log was last cut
  Database m_db;
  Statement m_purge, m_insert, m_take, m_ping, m_begin, m_commit, m_count;
};

}  // namespace

int64_t nowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::unique_ptr<RelayStore> openSqliteStore(const std::string &path, const StoreLimits &limits, std::string &error) {
  auto store = std::make_unique<SqliteStore>(path, limits);
  if (!store->open(error)) return nullptr;
  return store;
}

}  // namespace omk::relay

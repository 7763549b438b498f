// The one-node store: one SQLite file in WAL mode, every change committed with a full sync, so an
// accepted upload survives the relay being killed (and the machine losing power). Concurrent
// callers share a commit (CommitGroup), so the sync is paid once per batch, not per request.
#include <sqlite3.h>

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

class SqliteStore final : public RelayStore {
 public:
  bool open(const std::string &path, std::string &error) {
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
        "CREATE TABLE IF NOT EXISTS items(id TEXT PRIMARY KEY, item BLOB NOT NULL, expires INTEGER NOT NULL) WITHOUT ROWID;"
        "CREATE INDEX IF NOT EXISTS items_expires ON items(expires);"
        "BEGIN IMMEDIATE; COMMIT;";  // takes the exclusive lock now
    if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK ||
        !prepare("DELETE FROM items WHERE expires <= ?1", m_purge) ||
        !prepare("INSERT INTO items(id, item, expires) VALUES(?1, ?2, ?3)", m_insert) ||
        !prepare("DELETE FROM items WHERE id = ?1 RETURNING item, expires", m_take) ||
        !prepare("SELECT 1", m_ping) || !prepare("BEGIN IMMEDIATE", m_begin) || !prepare("COMMIT", m_commit)) {
      error = "cannot prepare the store " + path + ": " + sqlite3_errmsg(db);
      return false;
    }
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

  bool available() override {
    std::lock_guard lock(m_connection);
    return step(m_ping.get()) == SQLITE_ROW;
  }

 private:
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
      for (Operation *op : batch) {
        const bool ran = op->kind == Operation::Put ? insert(*op, now, purged) : remove(*op, now);
        if (!ran) {
          rollback();
          return fail(batch);
        }
      }
      if (done(m_commit.get())) return;
    } catch (...) {  // a taken item that could not be copied, its statement still on its row
      sqlite3_reset(m_take.get());
    }
    rollback();
    fail(batch);
  }

  bool insert(Operation &op, int64_t now, bool &purged) {
    // Expired items go first, so their identifiers are free again.
    if (!purged) {
      sqlite3_bind_int64(m_purge.get(), 1, now);
      if (!done(m_purge.get())) return false;
      purged = true;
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
    return true;
  }

  bool remove(Operation &op, int64_t now) {
    sqlite3_stmt *s = m_take.get();
    sqlite3_bind_text(s, 1, op.id.data(), static_cast<int>(op.id.size()), SQLITE_STATIC);
    int rc = sqlite3_step(s);
    op.status = StoreStatus::NotFound;
    if (rc == SQLITE_ROW) {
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
  std::mutex m_connection;  // one statement at a time on the connection: batches and the health check
  Database m_db;
  Statement m_purge, m_insert, m_take, m_ping, m_begin, m_commit;
};

}  // namespace

int64_t nowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::unique_ptr<RelayStore> openSqliteStore(const std::string &path, std::string &error) {
  auto store = std::make_unique<SqliteStore>();
  if (!store->open(path, error)) return nullptr;
  return store;
}

}  // namespace omk::relay

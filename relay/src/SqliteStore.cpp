// The one-node store: one SQLite file in WAL mode, every change committed with a full sync, so an
// accepted upload survives the relay being killed (and the machine losing power).
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <mutex>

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
    std::lock_guard lock(m_mutex);
    const int64_t now = nowMilliseconds();
    if (!done(m_begin.get())) return StoreStatus::Unavailable;
    // Expired items go first, so their identifiers are free again.
    sqlite3_bind_int64(m_purge.get(), 1, now);
    if (!done(m_purge.get())) return rollback();
    sqlite3_bind_text(m_insert.get(), 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(m_insert.get(), 2, item.data(), static_cast<int>(item.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(m_insert.get(), 3, now + int64_t{ttlSeconds} * 1000);
    const int rc = step(m_insert.get());
    if (rc == SQLITE_CONSTRAINT) {
      rollback();
      return StoreStatus::Exists;
    }
    if (rc != SQLITE_DONE) return rollback();
    return done(m_commit.get()) ? StoreStatus::Ok : rollback();
  }

  StoreStatus take(const std::string &id, std::vector<uint8_t> &item) override {
    std::lock_guard lock(m_mutex);
    sqlite3_stmt *s = m_take.get();
    sqlite3_bind_text(s, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(s);
    StoreStatus status = StoreStatus::NotFound;
    if (rc == SQLITE_ROW) {
      const auto *bytes = static_cast<const uint8_t *>(sqlite3_column_blob(s, 0));
      const int size = sqlite3_column_bytes(s, 0);
      if (sqlite3_column_int64(s, 1) > nowMilliseconds()) {
        item.assign(bytes, bytes + size);
        status = StoreStatus::Ok;
      }
      rc = sqlite3_step(s);
    }
    if (rc != SQLITE_DONE) status = report(rc);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return status;
  }

  bool available() override {
    std::lock_guard lock(m_mutex);
    return step(m_ping.get()) == SQLITE_ROW;
  }

 private:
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
  StoreStatus rollback() {
    sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return StoreStatus::Unavailable;
  }
  StoreStatus report(int rc) {
    std::fprintf(stderr, "omk-relay: store: %s\n", sqlite3_errstr(rc));
    return StoreStatus::Unavailable;
  }

  std::mutex m_mutex;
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

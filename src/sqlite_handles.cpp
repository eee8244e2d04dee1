#include "sqlite_handles.h"

#include <cstring>

namespace cycledock {

Connection open_database(const char* path, bool create, int busy_timeout_ms) {
  if (path == nullptr) throw std::runtime_error(kOpenError);
  sqlite3* db = nullptr;
  // Each connection lives within one call on R's thread, so SQLite's
  // per-connection mutex (taken by every bind, step and reset) only costs.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX |
              (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path, &db, flags, nullptr);
  Connection connection(db);  // owns the handle even when opening failed
  if (rc != SQLITE_OK) throw std::runtime_error(kOpenError);
  sqlite3_busy_timeout(db, busy_timeout_ms);
  return connection;
}

Statement::Statement(sqlite3* db, const std::string& sql) {
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()) + 1,
                         &stmt_, nullptr) != SQLITE_OK) {
    finalize();
  }
}

ExecResult exec_sql(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  ExecResult result{code, message != nullptr ? message : ""};
  sqlite3_free(message);
  return result;
}

std::string column_text(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return std::string();
  return std::string(
      reinterpret_cast<const char*>(text),
      static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

std::string last_error(sqlite3* db) {
  const char* message = sqlite3_errmsg(db);
  std::string text = message != nullptr ? message : "unknown error";
  // For a failure of the file itself, the system's reason tells a full
  // disk from a file-size limit or a read-only folder.
  const int code = sqlite3_errcode(db);
  const int system = sqlite3_system_errno(db);
  if ((code == SQLITE_IOERR || code == SQLITE_FULL || code == SQLITE_CANTOPEN ||
       code == SQLITE_READONLY) &&
      system != 0) {
    text += " (" + std::string(std::strerror(system)) + ")";
  }
  return text;
}

PageCache::PageCache(sqlite3* db, long long kib) : db_(db) {
  if (kib <= 0) return;
  Statement query(db, "PRAGMA cache_size");
  if (!query || sqlite3_step(query.get()) != SQLITE_ROW) return;
  old_ = sqlite3_column_int64(query.get(), 0);
  set(-kib);
  changed_ = true;
}

PageCache::~PageCache() {
  if (changed_) set(old_);
}

void PageCache::set(long long pages_or_kib) {
  const std::string sql = "PRAGMA cache_size = " + std::to_string(pages_or_kib);
  sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
}

Transaction::Transaction(sqlite3* db, bool immediate) : db_(db) {
  ExecResult begin =
      exec_sql(db_, immediate ? "BEGIN IMMEDIATE" : "BEGIN TRANSACTION");
  if (!begin.ok()) {
    open_ = false;
    throw std::runtime_error("Unable to begin the import transaction: " +
                             begin.message);
  }
}

Transaction::~Transaction() {
  if (open_) exec_sql(db_, "ROLLBACK");
}

void Transaction::commit() {
  ExecResult end = exec_sql(db_, "END TRANSACTION");
  if (!end.ok()) {
    // A failed COMMIT can leave the transaction open; the destructor ends it.
    throw std::runtime_error("Unable to commit the import: " + end.message);
  }
  open_ = false;
}

}  // namespace cycledock

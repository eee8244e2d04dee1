#pragma once
// RAII owners for SQLite handles: whatever way a call ends (error, R
// interrupt), the statement is finalised, an open transaction rolled back
// and the connection closed.

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace cycledock {

inline constexpr const char* kOpenError = "Can't establish sqlite3 connection";
inline constexpr const char* kCloseError = "Unable to close sqlite database";

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept : db_(other.db_) {
    other.db_ = nullptr;
  }
  Connection& operator=(Connection&& other) noexcept {
    if (this != &other) {
      reset();
      db_ = other.db_;
      other.db_ = nullptr;
    }
    return *this;
  }
  ~Connection() { reset(); }

  sqlite3* get() const { return db_; }
  operator sqlite3*() const { return db_; }  // NOLINT: handle-like

  // Closes now and reports failure, for the normal way out of a call.
  void close() {
    sqlite3* db = db_;
    db_ = nullptr;
    if (db != nullptr && sqlite3_close_v2(db) != SQLITE_OK) {
      throw std::runtime_error(kCloseError);
    }
  }

 private:
  void reset() noexcept {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  sqlite3* db_ = nullptr;
};

// How long a connection waits for a database another connection holds
// before a statement fails with SQLITE_BUSY.
inline constexpr int kDefaultBusyTimeoutMs = 60000;

// Opens an existing database file (or, with `create`, makes it), waiting up
// to `busy_timeout_ms` whenever another connection holds the file.
// Throws "Can't establish sqlite3 connection" on failure.
Connection open_database(const char* path, bool create = false,
                         int busy_timeout_ms = kDefaultBusyTimeoutMs);

class Statement {
 public:
  Statement() = default;
  // Prepares `sql`; the handle is null when preparation failed.
  Statement(sqlite3* db, const std::string& sql);
  // Takes ownership of a statement prepared elsewhere.
  explicit Statement(sqlite3_stmt* raw) : stmt_(raw) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept : stmt_(other.stmt_) {
    other.stmt_ = nullptr;
  }
  Statement& operator=(Statement&& other) noexcept {
    if (this != &other) {
      finalize();
      stmt_ = other.stmt_;
      other.stmt_ = nullptr;
    }
    return *this;
  }
  ~Statement() { finalize(); }

  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }
  void finalize() noexcept {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs `sql` with sqlite3_exec, frees the engine's message and returns the
// result code together with that message.
struct ExecResult {
  int code;
  std::string message;
  bool ok() const { return code == SQLITE_OK; }
};
ExecResult exec_sql(sqlite3* db, const std::string& sql);

// The engine's current error text of a connection, for diagnostics of our own.
std::string last_error(sqlite3* db);

// A result column as text, all of its bytes; NULL gives the empty text.
std::string column_text(sqlite3_stmt* statement, int column);

// SQLite's page cache of `db` at most `kib` KiB while in scope, then as it
// was; 0 leaves it alone.
class PageCache {
 public:
  PageCache(sqlite3* db, long long kib);
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;
  ~PageCache();

 private:
  void set(long long pages_or_kib);
  sqlite3* db_;
  long long old_ = 0;
  bool changed_ = false;
};

// An explicit transaction that rolls back unless committed.
class Transaction {
 public:
  // Throws std::runtime_error when BEGIN fails (for example a locked file).
  // `immediate` takes the write lock at once, so a busy database is waited
  // for (or refused) before anything is read or written.
  explicit Transaction(sqlite3* db, bool immediate = false);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  // Throws std::runtime_error when the commit fails; the transaction is then
  // rolled back.
  void commit();

 private:
  sqlite3* db_;
  bool open_ = true;
};

}  // namespace cycledock

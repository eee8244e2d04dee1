/*
 * Opens an SQLite connection for one call and turns its failures into that call's errors.
 * open_for_call() attaches a CallWaits, whose two callbacks SQLite runs while it waits for a lock
 * or works through a statement. They only set flags and tell SQLite to stop, because an exception
 * must not unwind through SQLite's C frames; fail() and rethrow() read the flags afterwards and
 * throw. SQLite keeps the bare address of the CallWaits, so it must outlive the connection's use.
 */
#include "database/call_connection.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <utility>

#include "database/database.h"
#include "database/process_locks.h"

namespace cycledock {
namespace {

// SQLite's virtual-machine steps between two interrupt checks of a long
// statement: far below a millisecond of work.
constexpr int kStepsPerInterruptCheck = 10000;

// Waits grow to this length, so that an interrupt is seen within it.
constexpr double kLongestWaitSeconds = 0.05;

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

// Extended codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
// 0xff is 5, SQLITE_BUSY.
bool is_busy_code(int code) {
  code &= 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

}  // namespace

// A negative or NaN timeout fails the `> 0` test and becomes 0: the first lock met is then an
// error, without a wait.
CallWaits::CallWaits(std::string path, double timeout_seconds,
                     InterruptHooks interrupts)
    : path_(std::move(path)),
      timeout_(timeout_seconds > 0 ? timeout_seconds : 0),
      interrupts_(std::move(interrupts)) {}

void CallWaits::attach(sqlite3* db) {
  sqlite3_busy_handler(db, &CallWaits::on_busy, this);
  // Attaching again after the commit point must not bring the progress handler back.
  if (interrupts_.pending && !committing_) {
    sqlite3_progress_handler(db, kStepsPerInterruptCheck,
                             &CallWaits::on_progress, this);
  }
}

// The flag also silences on_busy(), which stays installed and keeps to the deadline.
void CallWaits::pass_commit_point(sqlite3* db) {
  committing_ = true;
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
}

bool CallWaits::interrupt_pending() const {
  return !committing_ && interrupts_.pending && interrupts_.pending();
}

void CallWaits::check_interrupt() const {
  if (interrupt_pending() && interrupts_.raise) interrupts_.raise();
}

// Returning 0 makes SQLite give up with SQLITE_BUSY; 1 makes it try the lock again.
int CallWaits::on_busy(void* self, int attempt) {
  auto* waits = static_cast<CallWaits*>(self);
  if (waits->interrupt_pending()) {
    waits->interrupted_ = true;
    return 0;
  }
  // waited_ is not reset between statements, so each wait leaves less for the next.
  const double left = waits->timeout_ - waits->waited_;
  if (left <= 0) {
    waits->gave_up_ = true;
    return 0;
  }
  // Short waits first: most locks are let go within milliseconds.
  const double step = std::min({left, kLongestWaitSeconds,
                                0.001 * std::pow(2.0, std::min(attempt, 10))});
  // The step is 1 ms at attempt 0, 32 ms at 5 and 50 ms from 6 on, or what is left if less. The
  // time really slept is charged, since a sleep can overrun.
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(step));
  waits->waited_ +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  return 1;
}

// A nonzero result ends the running statement with SQLITE_INTERRUPT.
int CallWaits::on_progress(void* self) {
  auto* waits = static_cast<CallWaits*>(self);
  if (waits->interrupt_pending()) {
    waits->interrupted_ = true;
    return 1;
  }
  return 0;
}

std::runtime_error CallWaits::busy_error() const {
  return std::runtime_error("database " + path_ +
                            " is busy: another connection holds it (waited " +
                            seconds_text(waited_) + " s)");
}

void CallWaits::fail(sqlite3* db, const std::string& context) const {
  const int code = sqlite3_errcode(db);
  // The interrupt goes first: a wait it cut short also leaves SQLITE_BUSY behind.
  if (interrupted_ && interrupts_.raise) interrupts_.raise();
  if (gave_up_ || is_busy_code(code)) throw busy_error();
  throw std::runtime_error(context + ": " + last_error(db));
}

// Call only from a catch block: the bare `throw` at the end needs a current exception. A null `db`
// leaves just the flags to judge by.
void CallWaits::rethrow(sqlite3* db) const {
  if (interrupted_ && interrupts_.raise) interrupts_.raise();
  if (gave_up_ || (db != nullptr && is_busy_code(sqlite3_errcode(db)))) {
    throw busy_error();
  }
  throw;
}

Connection open_for_call(const std::string& path, bool create, CallWaits& waits,
                         bool locks_checked) {
  // Before any descriptor of the file is opened: closing ours would drop
  // the other connection's locks.
  if (!locks_checked) refuse_if_locked_in_process(path);
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX |
                    (create ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Owned before `rc` is looked at, since SQLite usually hands back a handle even when opening
  // fails.
  Connection db(raw);
  if (rc != SQLITE_OK) {
    throw std::runtime_error(
        std::string(kOpenError) + " to " + path + ": " +
        (raw != nullptr ? last_error(raw) : "out of memory"));
  }
  waits.attach(db);
  // SQLite reads the header (and plays back a hot journal) under its lock.
  Statement query(db, "SELECT COUNT(*) FROM sqlite_master");
  // Preparing already reads the schema, so a lock or a foreign file may show up there, with no
  // statement to step.
  const int step = query ? sqlite3_step(query.get()) : sqlite3_errcode(db);
  if (step != SQLITE_ROW) {
    if ((sqlite3_errcode(db) & 0xff) == SQLITE_NOTADB) {
      throw std::runtime_error("`path` is not an SQLite database file: " +
                               path);
    }
    waits.fail(db, "Unable to read the database " + path);
  }
  return db;
}

void check_database(const std::string& path, double timeout_seconds,
                    bool add_views) {
  CallWaits waits(path, timeout_seconds);
  Connection db = open_for_call(path, /* create */ false, waits);
  if (!add_views) return;
  auto has = [&db](const char* type, const char* name) {
    Statement query(db,
                    "SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?");
    if (!query) return false;
    sqlite3_bind_text(query.get(), 1, type, -1, SQLITE_STATIC);
    sqlite3_bind_text(query.get(), 2, name, -1, SQLITE_STATIC);
    return sqlite3_step(query.get()) == SQLITE_ROW;
  };
  // A file without a `trips` table is left as it is.
  if (!has("table", "trips") || has("view", kTripsView)) return;
  create_schema_for_call(db, waits);
}

void create_schema_for_call(sqlite3* db, const CallWaits& waits) {
  try {
    // One transaction: a killed call leaves all tables or none of them.
    Transaction transaction(db, /* immediate */ true);
    create_schema(db);
    transaction.commit();
  } catch (...) {
    waits.rethrow(db);
  }
}

void refuse_newer_schema_for_call(sqlite3* db, const CallWaits& waits) {
  try {
    refuse_newer_schema(db);
  } catch (...) {
    waits.rethrow(db);
  }
}

void exec_or_fail(sqlite3* db, const std::string& sql, const CallWaits& waits,
                  const std::string& context) {
  if (!exec_sql(db, sql).ok()) waits.fail(db, context);
}

}  // namespace cycledock

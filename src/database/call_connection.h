#pragma once
// The connection of one call: opened only when no other connection of the
// process holds the file, checked by SQLite to be a database (which rolls
// back a journal a killed writer left), with one budget of waiting for the
// whole call and interrupts that stop SQLite's own long work.

#include <sqlite3.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "sqlite_handles.h"

namespace cycledock {

// How long a single step may wait, in all, for a database another
// connection holds.
inline constexpr double kDefaultTimeoutSeconds = 60;

// What the host supplies: `pending` tells, without throwing, whether the
// user asked to interrupt (and keeps telling so once it did); `raise`
// throws the host's interrupt. Either may be empty.
struct InterruptHooks {
  std::function<bool()> pending;
  std::function<void()> raise;
};

class CallWaits {
 public:
  CallWaits(std::string path, double timeout_seconds,
            InterruptHooks interrupts = {});
  CallWaits(const CallWaits&) = delete;
  CallWaits& operator=(const CallWaits&) = delete;

  // Every wait of `db` for a lock draws on this call's budget, and ends at
  // once on an interrupt; long statements (index builds) stop on one too.
  void attach(sqlite3* db);
  // From the commit point on, an interrupt no longer stops the call: the
  // waits still end at the deadline.
  void pass_commit_point(sqlite3* db);

  // Throws the interrupt when one is pending and the commit point is not
  // passed.
  void check_interrupt() const;
  bool interrupt_pending() const;

  // The error for a statement of `db` that failed: the host's interrupt
  // when one stopped it, the busy error when the wait ran out or another
  // connection holds the file, else `context` followed by SQLite's reason.
  [[noreturn]] void fail(sqlite3* db, const std::string& context) const;
  // Rethrows the current exception, turned into the interrupt or the busy
  // error when one of them caused it (SQLite's own error code may be gone
  // by then: a rollback resets it).
  [[noreturn]] void rethrow(sqlite3* db) const;

  std::runtime_error busy_error() const;
  const std::string& path() const { return path_; }
  double waited_seconds() const { return waited_; }

 private:
  static int on_busy(void* self, int attempt);
  static int on_progress(void* self);

  std::string path_;
  double timeout_;
  InterruptHooks interrupts_;
  double waited_ = 0;
  bool gave_up_ = false;      // a wait ran out of the budget
  bool interrupted_ = false;  // an interrupt ended a wait or a statement
  bool committing_ = false;
};

// Opens the database at `path` for a call (creating it with `create`):
// refuses while another connection of this process holds the file (see
// process_locks.h; `locks_checked`: the caller did, once for the call), and
// reads its catalogue, so that SQLite recovers a hot journal and "`path` is
// not an SQLite database file: ..." is told here.
Connection open_for_call(const std::string& path, bool create, CallWaits& waits,
                         bool locks_checked = false);

// open_for_call() and close, for a routine that opens the file itself.
// With `add_views`, a database with trips but without the views (made by
// an earlier version) gains them.
void check_database(const std::string& path,
                    double timeout_seconds = kDefaultTimeoutSeconds,
                    bool add_views = false);

// Refuses a database of a newer schema version (see refuse_newer_schema) on
// the call's connection, waiting on the call's budget to read it.
void refuse_newer_schema_for_call(sqlite3* db, const CallWaits& waits);

// Creates what is missing of the schema in one immediate transaction; a
// failure is raised as the call's (the busy error when its waits ran out).
void create_schema_for_call(sqlite3* db, const CallWaits& waits);

// Runs `sql`, failing through waits.fail() with `context`.
void exec_or_fail(sqlite3* db, const std::string& sql, const CallWaits& waits,
                  const std::string& context);

}  // namespace cycledock

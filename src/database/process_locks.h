#pragma once
// The locks this process holds on a database through connections the core
// does not own (another SQLite library in the process, such as RSQLite's).
// Two copies of SQLite in one process do not see each other's POSIX locks,
// and closing any descriptor of a file drops every lock the process holds
// on it: so no descriptor of the database may be opened while such a lock
// is held. The locks are read from /proc/locks, which opens nothing.

#include <string>

namespace cycledock {

enum class ProcessLock {
  kNone,
  kWriting,  // RESERVED or more, or the WAL write lock: a write transaction
  kReading,  // SHARED, or a WAL read mark: a read transaction or a result
  kOpenWal,  // only the locks an idle connection keeps on a WAL database
  kUnknown,  // /proc/locks cannot be read
};
ProcessLock get_process_lock(const std::string& path);

// Throws "another connection in this R session holds the database <path>:
// ..." with what the user must do, when get_process_lock() finds a lock.
void refuse_if_locked_in_process(const std::string& path);

}  // namespace cycledock

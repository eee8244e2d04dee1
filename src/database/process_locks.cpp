#include "database/process_locks.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace cycledock {
namespace {

// SQLite's lock bytes of the database file (os_unix.c): PENDING, RESERVED,
// then the SHARED range.
constexpr uint64_t kPendingByte = 0x40000000;
constexpr uint64_t kReservedByte = kPendingByte + 1;
constexpr uint64_t kLastLockByte = kPendingByte + 1 + 1 + 510 - 1;
// And of the WAL index (the -shm file): the write lock, the checkpoint and
// recovery locks, the read marks, then the byte every open connection
// holds.
constexpr uint64_t kWalWriteByte = 120;
constexpr uint64_t kWalLastReadByte = 127;

struct FileId {
  unsigned long major_id = 0, minor_id = 0;
  unsigned long long inode = 0;
};

bool file_id(const std::string& path, FileId* id) {
  struct stat file;
  if (stat(path.c_str(), &file) != 0) return false;
  id->major_id = major(file.st_dev);
  id->minor_id = minor(file.st_dev);
  id->inode = file.st_ino;
  return true;
}

struct Range {
  uint64_t first, last;
};

// The byte ranges this process locks on the file, from /proc/locks lines
// such as "1: POSIX  ADVISORY  READ 1234 08:01:5678 1073741826 1073742335";
// a waiting request has "->" after the number.
std::vector<Range> own_ranges(const std::vector<std::string>& lines,
                              const FileId& id) {
  std::vector<Range> ranges;
  const long pid = static_cast<long>(getpid());
  for (const std::string& line : lines) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, device, start, end;
    long owner = 0;
    fields >> number >> kind;
    if (kind == "->") continue;  // not held yet
    fields >> mode >> access >> owner >> device >> start >> end;
    if (!fields || owner != pid) continue;
    FileId found;
    if (std::sscanf(device.c_str(), "%lx:%lx:%llu", &found.major_id,
                    &found.minor_id, &found.inode) != 3) {
      continue;
    }
    if (found.inode != id.inode || found.major_id != id.major_id ||
        found.minor_id != id.minor_id) {
      continue;
    }
    try {
      ranges.push_back(
          {std::stoull(start), end == "EOF" ? UINT64_MAX : std::stoull(end)});
    } catch (const std::exception&) {
      continue;
    }
  }
  return ranges;
}

bool covers(const std::vector<Range>& ranges, uint64_t first, uint64_t last) {
  for (const Range& range : ranges) {
    if (range.first <= last && range.last >= first) return true;
  }
  return false;
}

}  // namespace

ProcessLock get_process_lock(const std::string& path) {
  FileId database;
  if (!file_id(path, &database)) return ProcessLock::kNone;
  // The kernel lists /proc/locks a page at a time: while other processes
  // lock and unlock, one read may skip an entry. This process's own locks
  // stay put meanwhile, so two reads together hold every one of them.
  std::vector<std::string> lines;
  for (int pass = 0; pass < 2; ++pass) {
    std::ifstream locks("/proc/locks");
    if (!locks) return ProcessLock::kUnknown;
    for (std::string line; std::getline(locks, line);) lines.push_back(line);
  }

  const std::vector<Range> on_database = own_ranges(lines, database);
  std::vector<Range> on_index;
  FileId wal_index;
  if (file_id(path + "-shm", &wal_index)) {
    on_index = own_ranges(lines, wal_index);
  }
  if (covers(on_database, kPendingByte, kReservedByte) ||
      covers(on_index, kWalWriteByte, kWalWriteByte)) {
    return ProcessLock::kWriting;
  }
  if (covers(on_index, kWalWriteByte + 1, kWalLastReadByte)) {
    return ProcessLock::kReading;
  }
  if (!on_index.empty()) return ProcessLock::kOpenWal;
  if (covers(on_database, kReservedByte + 1, kLastLockByte)) {
    return ProcessLock::kReading;
  }
  return ProcessLock::kNone;
}

void refuse_if_locked_in_process(const std::string& path) {
  const char* what = nullptr;
  switch (get_process_lock(path)) {
    case ProcessLock::kWriting:
      what = "commit or roll back its transaction first";
      break;
    case ProcessLock::kReading:
      what =
          "commit or roll back its transaction, or clear its result set "
          "(DBI::dbClearResult()), first";
      break;
    case ProcessLock::kOpenWal:
      what =
          "it keeps the database open in WAL mode: disconnect it "
          "(DBI::dbDisconnect()) first";
      break;
    case ProcessLock::kNone:
    case ProcessLock::kUnknown:
      return;
  }
  throw std::runtime_error(
      "another connection in this R session holds the database " + path + ": " +
      what);
}

}  // namespace cycledock

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "database/database.h"
#include "database/process_locks.h"
#include "database/store.h"
#include "sqlite_handles.h"
#include "temp_files.h"

using cycledock::get_process_lock;
using cycledock::ProcessLock;
using cycledock::StoreRequest;
using cycledock::testing::TempDir;

namespace {

constexpr const char* kHeader =
    "Rental Id,Duration,Bike Id,End Date,EndStation Id,EndStation Name,"
    "Start Date,StartStation Id,StartStation Name\n";
constexpr const char* kLine =
    "1,600,7,05/01/2015 23:59,217,Road,05/01/2015 09:00,301,Street\n";

int count(const std::string& path, const char* sql) {
  auto db = cycledock::open_database(path.c_str());
  cycledock::Statement query(db, sql);
  return query && sqlite3_step(query.get()) == SQLITE_ROW
             ? sqlite3_column_int(query.get(), 0)
             : -1;
}

// A POSIX lock of this process on one of SQLite's lock bytes.
bool lock_byte(int fd, short type, off_t byte) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return fcntl(fd, F_SETLK, &lock) == 0;
}

}  // namespace

TEST(ProcessLock, SeesThisProcessOnTheLockBytesOnly) {
  TempDir dir;
  const std::string db = dir.write("a.sqlite", "");
  const std::string other = dir.write("b.sqlite", "");
  if (get_process_lock(db) == ProcessLock::kUnknown) {
    GTEST_SKIP() << "no /proc/locks";
  }
  EXPECT_EQ(get_process_lock(db), ProcessLock::kNone);
  int fd = open(db.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(lock_byte(fd, F_WRLCK, 100));  // not a lock byte of SQLite's
  EXPECT_EQ(get_process_lock(db), ProcessLock::kNone);
  ASSERT_TRUE(lock_byte(fd, F_RDLCK, 0x40000000 + 2 + 17));  // a SHARED lock
  EXPECT_EQ(get_process_lock(db), ProcessLock::kReading);
  ASSERT_TRUE(lock_byte(fd, F_WRLCK, 0x40000000 + 1));  // RESERVED
  EXPECT_EQ(get_process_lock(db), ProcessLock::kWriting);
  EXPECT_EQ(get_process_lock(other), ProcessLock::kNone);
  EXPECT_THROW(cycledock::refuse_if_locked_in_process(db), std::runtime_error);
  close(fd);  // drops this process's locks on the file
  EXPECT_EQ(get_process_lock(db), ProcessLock::kNone);
}

TEST(StoreTrips, ReportsEachFileAndKeepsIndexesCurrent) {
  TempDir dir;
  const std::string db = dir.path("t.sqlite");
  StoreRequest request;
  request.path = db;
  request.city = "lo";
  request.quiet = true;
  request.files = {
      {dir.write("a.csv", std::string(kHeader) + kLine + "\n" +
                              "2,600,7,,217,Road,,301,Street\n" + kLine),
       "", "a.csv"},
      {dir.write("b.csv", std::string("Logical Terminal,x\n") + kLine), "",
       "b.csv"},
      {dir.path("a.csv"), "", "a.csv"}};
  auto result = cycledock::store_trips(request, {});
  ASSERT_EQ(result.files.size(), 3u);
  EXPECT_EQ(result.files[0].lines, 3);
  EXPECT_EQ(result.files[0].stored, 2);
  EXPECT_EQ(result.files[0].skipped[cycledock::kSkipNoTime], 1);  // no dates
  EXPECT_EQ(result.files[1].lines, 0);
  EXPECT_EQ(result.files[1].note, "a Logical Terminal file: not read");
  EXPECT_EQ(result.files[2].note, "named earlier in the call");
  using cycledock::FileStatus;
  EXPECT_EQ(result.status,
            (std::vector<FileStatus>{FileStatus::kStored, FileStatus::kNotRead,
                                     FileStatus::kNamedEarlier}));
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM trips"), 2);
  // The Logical Terminal file stored no trip: it is not recorded.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM datafiles"), 1);
  EXPECT_EQ(
      count(db,
            "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'idx_trips_%'"),
      5);  // the four of single columns and the one for counts

  // Into a table with rows the indexes stay as they are, and the register's
  // ids go on.
  request.files = {
      {dir.write("c.csv", std::string(kHeader) + kLine), "", "c.csv"},
      {dir.path("a.csv"), "", "a.csv"}};
  result = cycledock::store_trips(request, {});
  EXPECT_EQ(result.files[0].stored, 1);
  EXPECT_EQ(result.files[1].note, "already stored");
  EXPECT_EQ(result.status, (std::vector<FileStatus>{
                               FileStatus::kStored, FileStatus::kAlreadyStored}));
  EXPECT_EQ(count(db, "SELECT MAX(id) FROM datafiles WHERE name = 'c.csv'"), 2);
  EXPECT_EQ(
      count(db,
            "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'idx_trips_%'"),
      5);  // the four of single columns and the one for counts
}

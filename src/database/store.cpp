#include "database/store.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "database/database.h"
#include "skip_reasons.h"
#include "sqlite_handles.h"

namespace cycledock {
namespace {

// SQLite's lock bytes (os_unix.c): PENDING, RESERVED, then the SHARED range.
constexpr uint64_t kPendingByte = 0x40000000;
constexpr uint64_t kLastLockByte = kPendingByte + 1 + 1 + 510 - 1;

constexpr const char* kHeldInProcess =
    "another connection in this R session holds the database: commit or roll "
    "back its transaction first";

int timeout_ms(double seconds) {
  if (!(seconds > 0)) return 0;
  if (seconds > 2e6) return 2000000000;
  return static_cast<int>(std::lround(seconds * 1000));
}

std::string seconds_text(double seconds) {
  std::ostringstream out;
  out << seconds;
  return out.str();
}

// The error for a database that stayed busy for the whole timeout.
std::runtime_error busy_error(const std::string& path, double seconds) {
  return std::runtime_error("database " + path +
                            " is busy: another connection holds it (waited " +
                            seconds_text(seconds) + " s)");
}

bool is_busy(sqlite3* db) {
  const int code = sqlite3_errcode(db) & 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

bool table_exists(sqlite3* db, const char* table) {
  Statement query(db,
                  "SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                  "name = ?");
  if (!query) throw std::runtime_error(last_error(db));
  sqlite3_bind_text(query.get(), 1, table, -1, SQLITE_STATIC);
  return sqlite3_step(query.get()) == SQLITE_ROW;
}

// Rows of `trips`, estimated from the largest id (the engine's row numbers
// grow by one per row): no scan of the table.
long long trip_rows_estimate(sqlite3* db) {
  Statement query(db, "SELECT COALESCE(MAX(id), 0) FROM trips");
  if (!query || sqlite3_step(query.get()) != SQLITE_ROW) return 0;
  return sqlite3_column_int64(query.get(), 0);
}

bool trips_empty(sqlite3* db) {
  Statement query(db, "SELECT 1 FROM trips LIMIT 1");
  return !query || sqlite3_step(query.get()) != SQLITE_ROW;
}

// Bytes of a line, about the shortest of any layout, so that the number of
// lines a batch brings is rather over- than underestimated.
constexpr long long kBytesPerLine = 100;

// Measured: one million lines into two million indexed trips took 17 s with
// the indexes kept current and 7.6 s with them dropped and built after the
// rows; a thousand lines took 0.13 s kept current. A batch of at least a
// quarter of the table's rows is stored with its indexes built after.
bool batch_is_large(const std::vector<TripInput>& files, long long table_rows) {
  // An archive counts once, by its packed size: an estimate on the low side.
  std::set<std::string> sizes_taken;
  long long bytes = 0;
  for (const TripInput& input : files) {
    if (!sizes_taken.insert(input.path).second) continue;
    std::error_code failed;
    const auto size = std::filesystem::file_size(input.path, failed);
    if (!failed) bytes += static_cast<long long>(size);
  }
  return bytes / kBytesPerLine >= table_rows / 4;
}

std::set<std::string> stored_names(sqlite3* db, const std::string& city) {
  std::set<std::string> names;
  if (!table_exists(db, "datafiles")) return names;
  Statement query(db, "SELECT name FROM datafiles WHERE city = ?");
  if (!query) {
    throw std::runtime_error("Unable to read the data-file register: " +
                             last_error(db));
  }
  sqlite3_bind_text(query.get(), 1, city.data(), static_cast<int>(city.size()),
                    SQLITE_STATIC);
  while (sqlite3_step(query.get()) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(query.get(), 0);
    if (text == nullptr) continue;
    std::string name(reinterpret_cast<const char*>(text));
    // Registers written by hand may hold paths: files are known by base name.
    const size_t slash = name.find_last_of('/');
    names.insert(slash == std::string::npos ? name : name.substr(slash + 1));
  }
  return names;
}

// Without a station list in the call, a file most of whose trips name
// stations the DC list lacks asks for the list: the database's list is
// missing or out of date, and storing the rest would record the file as
// done.
void refuse_mostly_unlisted(const std::vector<FileReport>& reports) {
  for (const FileReport& file : reports) {
    const long unlisted = file.skipped[kSkipNotInDcList];
    if (unlisted > 0 && 2 * unlisted > file.lines) {
      throw std::runtime_error(
          "`stations` is needed for \"dc\": " + std::to_string(unlisted) +
          " of the " + std::to_string(file.lines) + " data lines of " +
          file.name +
          " name stations that the database's DC station list lacks. Pass "
          "the list as a data frame with columns id, name, lon and lat.");
    }
  }
}

StoreResult store_on(sqlite3* db, const StoreRequest& request,
                     const ImportHooks& hooks) {
  StoreResult result;
  create_schema(db);
  if (request.stations != nullptr) {
    result.stations_added = import_stn_df(db, *request.stations, request.city);
  }

  // Files already recorded, or named twice, are reported and not read.
  const std::set<std::string> stored = stored_names(db, request.city);
  std::set<std::string> taken;
  std::vector<TripInput> todo;
  std::vector<size_t> slot;  // report index of each file read
  result.files.resize(request.files.size());
  for (size_t i = 0; i < request.files.size(); ++i) {
    const TripInput& input = request.files[i];
    result.files[i].name = input.name;
    if (stored.count(input.name) > 0) {
      result.files[i].note = "already stored";
      continue;
    }
    if (!taken.insert(input.name).second) {
      result.files[i].note = "named earlier in the call";
      continue;
    }
    todo.push_back(input);
    slot.push_back(i);
  }

  // Into an empty table, or for a batch large beside the table, the indexes
  // are built after the rows, which is faster than keeping them current row
  // by row; otherwise the table keeps its indexes current, so that a store
  // costs its own rows only.
  const bool build_after =
      request.index && !todo.empty() &&
      (trips_empty(db) || batch_is_large(todo, trip_rows_estimate(db)));
  if (build_after) drop_trip_indexes(db);

  std::vector<FileReport> reports;
  StationValueMap stations;
  import_trip_files(db, todo, request.city, request.quiet, hooks, &reports,
                    &stations, request.threads);
  write_trip_stations(db, request.city, stations);
  if (request.city == "dc" && request.stations == nullptr) {
    refuse_mostly_unlisted(reports);
  }
  for (size_t i = 0; i < reports.size(); ++i) {
    result.files[slot[i]] = std::move(reports[i]);
  }

  std::vector<std::string> names;
  names.reserve(todo.size());
  for (const TripInput& input : todo) names.push_back(input.name);
  record_data_files(db, names, request.city, get_next_file_id(db));

  if (request.index) {
    if (!request.quiet && hooks.progress && build_after) {
      hooks.progress("creating indexes");
    }
    ProgressReporter progress(hooks, request.quiet);
    ProgressStep step;
    step.stage = ProgressStep::Stage::kIndexes;
    create_missing_trip_indexes(
        db, hooks.check_interrupt,
        [&](int done, int total, const std::string& name) {
          step.done = done;
          step.total = total;
          step.steps = static_cast<size_t>(total);
          step.step = static_cast<size_t>(done);
          step.label = name;
          step.finished = name.empty();
          progress.report(step, /* always */ true);
        });
  }
  return result;
}

}  // namespace

ProcessLock get_process_lock(const std::string& path) {
  struct stat file;
  if (stat(path.c_str(), &file) != 0) return ProcessLock::kNone;
  std::ifstream locks("/proc/locks");
  if (!locks) return ProcessLock::kUnknown;
  const long pid = static_cast<long>(getpid());
  const unsigned long major_id = major(file.st_dev);
  const unsigned long minor_id = minor(file.st_dev);
  const unsigned long long inode = file.st_ino;
  std::string line;
  while (std::getline(locks, line)) {
    // "1: POSIX  ADVISORY  READ 1234 08:01:5678 1073741826 1073742335";
    // a waiting request has "->" after the number.
    std::istringstream fields(line);
    std::string number, kind, mode, access, device, start, end;
    long owner = 0;
    fields >> number >> kind;
    if (kind == "->") fields >> kind;
    fields >> mode >> access >> owner >> device >> start >> end;
    if (!fields || owner != pid) continue;
    unsigned long dev_major = 0, dev_minor = 0;
    unsigned long long dev_inode = 0;
    if (std::sscanf(device.c_str(), "%lx:%lx:%llu", &dev_major, &dev_minor,
                    &dev_inode) != 3) {
      continue;
    }
    if (dev_inode != inode || dev_major != major_id || dev_minor != minor_id) {
      continue;
    }
    const uint64_t first = std::stoull(start);
    const uint64_t last = end == "EOF" ? UINT64_MAX : std::stoull(end);
    if (first <= kLastLockByte && last >= kPendingByte)
      return ProcessLock::kHeld;
  }
  return ProcessLock::kNone;
}

void refuse_if_locked_in_process(const std::string& path) {
  if (get_process_lock(path) == ProcessLock::kHeld) {
    throw std::runtime_error(kHeldInProcess);
  }
}

namespace {

StoreResult store_once(const StoreRequest& request, const ImportHooks& hooks) {
  Connection db = open_database(request.path.c_str(), /* create */ true,
                                timeout_ms(request.timeout_seconds));
  StoreResult result;
  try {
    Transaction transaction(db, /* immediate */ true);
    result = store_on(db, request, hooks);
    const auto start = std::chrono::steady_clock::now();
    transaction.commit();
    result.commit_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
  } catch (const std::runtime_error&) {
    if (is_busy(db)) throw busy_error(request.path, request.timeout_seconds);
    throw;
  }
  db.close();
  return result;
}

// After an I/O error (a full disk) the failed connection cannot play its
// journal back; the next connection to read the file does. Reading once now
// finishes the rollback before the call returns and frees the journal.
void finish_rollback(const StoreRequest& request) noexcept {
  try {
    std::error_code failed;
    if (!std::filesystem::exists(request.path + "-journal", failed)) return;
    Connection db = open_database(request.path.c_str(), /* create */ false,
                                  timeout_ms(request.timeout_seconds));
    exec_sql(db, "SELECT COUNT(*) FROM sqlite_master");
  } catch (...) {
    // The next open rolls it back instead.
  }
}

}  // namespace

StoreResult store_trips(const StoreRequest& request, const ImportHooks& hooks) {
  city_of_code(request.city);  // an unknown code is refused before any open
  // Before any descriptor of the file is opened: closing ours would drop
  // the other connection's locks.
  refuse_if_locked_in_process(request.path);
  try {
    return store_once(request, hooks);
  } catch (...) {
    finish_rollback(request);
    throw;
  }
}

StoreStatus get_store_status(const std::string& path, const std::string& city,
                             double timeout_seconds) {
  StoreStatus status;
  struct stat file;
  if (stat(path.c_str(), &file) != 0 || file.st_size == 0) return status;
  refuse_if_locked_in_process(path);
  Connection db = open_database(path.c_str(), /* create */ false,
                                timeout_ms(timeout_seconds));
  try {
    // One read transaction for both answers.
    Transaction transaction(db);
    for (const std::string& name : stored_names(db, city)) {
      status.stored.push_back(name);
    }
    if (table_exists(db, "stations")) {
      Statement query(db, "SELECT COUNT(*) FROM stations WHERE city = 'dc'");
      if (query && sqlite3_step(query.get()) == SQLITE_ROW) {
        status.dc_stations = sqlite3_column_int(query.get(), 0);
      }
    }
    transaction.commit();
  } catch (const std::runtime_error&) {
    if (is_busy(db)) throw busy_error(path, timeout_seconds);
    throw;
  }
  db.close();
  return status;
}

}  // namespace cycledock

#include "database/store.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "database/call_connection.h"
#include "database/database.h"
#include "database/process_locks.h"
#include "skip_reasons.h"
#include "sqlite_handles.h"

namespace cycledock {
namespace {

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

// Bytes of a line, about the shortest of any layout, so that where a file's
// own lines cannot be sampled (an archive) the number of lines is rather
// over- than underestimated.
constexpr long long kBytesPerLine = 100;
// Bytes sampled from the start of a plain file for its line length.
constexpr size_t kSampleBytes = 1 << 16;

// The lines of a plain file, from the length of the lines of its first
// kSampleBytes; by kBytesPerLine when it cannot be sampled.
long long estimated_lines(const std::string& path, long long size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return size / kBytesPerLine;
  std::string sample(kSampleBytes, '\0');
  in.read(&sample[0], static_cast<std::streamsize>(sample.size()));
  sample.resize(static_cast<size_t>(in.gcount()));
  const long long ends = std::count(sample.begin(), sample.end(), '\n');
  if (ends < 2) return size / kBytesPerLine;
  return size * ends / static_cast<long long>(sample.size());
}

// Whether a batch is large beside the table: then dropping the indexes and
// building them after the rows is faster than keeping them current. Measured
// with New York lines and the store's page cache (256 MB): into 2M indexed
// trips, 0.5M lines took 16.1 s kept current and 15.9 s rebuilt, 1M lines
// 34.7 s and 25.2 s, 2M lines 81.0 s and 38.8 s; 3M lines into 20M trips
// took 94-110 s kept current and 185 s rebuilt (a loaded machine: read the
// ratios). Kept current costs about four times more a row than a build, and
// a build costs every row of the table: the two break even near a quarter
// of the table's rows.
bool batch_is_large(const std::vector<TripInput>& files, long long table_rows) {
  // An archive counts once, by its packed size: an estimate on the low side.
  std::set<std::string> sizes_taken;
  long long lines = 0;
  for (const TripInput& input : files) {
    if (!sizes_taken.insert(input.path).second) continue;
    std::error_code failed;
    const auto size = std::filesystem::file_size(input.path, failed);
    if (failed) continue;
    const long long bytes = static_cast<long long>(size);
    lines += input.in_archive() ? bytes / kBytesPerLine
                                : estimated_lines(input.path, bytes);
  }
  return lines >= table_rows / 4;
}

std::set<std::string> stored_names(sqlite3* db, const std::string& city) {
  std::set<std::string> names;
  for (const std::string& name : get_unledgered_names(db, city)) {
    names.insert(name);
  }
  for (const auto& entry : get_ledger(db, city)) names.insert(entry.first);
  return names;
}

std::string content_text(long long size, const std::string& checksum) {
  return std::to_string(size) + " bytes, checksum " + checksum;
}

// Which inputs a store reads: every file but those stored before with the
// same content and those named twice. Files of a stored name with other
// content are refused (or, with `replace`, read to replace the stored
// ones).
struct StorePlan {
  std::vector<TripInput> todo;
  std::vector<FileStamp> stamps;       // of each file read, before reading
  std::vector<size_t> slot;            // report index of each file read
  std::vector<std::string> replacing;  // stored names that are read again
};

StorePlan plan_store(sqlite3* db, const StoreRequest& request,
                     const ImportHooks& hooks, StoreResult* result) {
  const std::string& city = request.city;
  const std::map<std::string, LedgerEntry> ledger = get_ledger(db, city);
  const std::vector<std::string> old = get_unledgered_names(db, city);
  const std::set<std::string> by_name_only(old.begin(), old.end());
  std::set<std::string> taken, same;
  std::vector<std::string> differing, unreplaceable;
  StorePlan plan;
  bool announced = false;
  result->files.resize(request.files.size());
  for (size_t i = 0; i < request.files.size(); ++i) {
    const TripInput& input = request.files[i];
    result->files[i].name = input.name;
    if (by_name_only.count(input.name) > 0) {
      if (request.replace) unreplaceable.push_back(input.name);
      result->files[i].note = "already stored";
      continue;
    }
    if (same.count(input.name) > 0) {
      result->files[i].note = "already stored";
      continue;
    }
    if (taken.count(input.name) > 0) {
      result->files[i].note = "named earlier in the call";
      continue;
    }
    const auto found = ledger.find(input.name);
    if (found != ledger.end()) {
      if (request.replace) {
        plan.replacing.push_back(input.name);
      } else {
        const LedgerEntry& stored = found->second;
        const FileStamp stamp = file_stamp(input);
        if (same_stamp(stored, stamp)) {
          same.insert(input.name);
          result->files[i].note = "already stored";
          continue;
        }
        if (hooks.check_interrupt) hooks.check_interrupt();
        if (!request.quiet && hooks.progress && !announced) {
          hooks.progress("comparing files stored before with their content");
          announced = true;
        }
        const ContentId content = read_content_id(input, hooks.check_interrupt);
        if (content.checksum == stored.checksum &&
            content.size == stored.size) {
          update_stamp(db, stored.file_id, stamp);
          same.insert(input.name);
          result->files[i].note = "already stored";
          continue;
        }
        differing.push_back(input.label() + " (" +
                            content_text(content.size, content.checksum) +
                            ") differs from the file " + stored.name +
                            " stored for \"" + city + "\" on " +
                            stored.stored_at + " UTC (" +
                            content_text(stored.size, stored.checksum) + ")");
        continue;
      }
    }
    taken.insert(input.name);
    plan.todo.push_back(input);
    plan.stamps.push_back(file_stamp(input));
    plan.slot.push_back(i);
  }
  if (!unreplaceable.empty()) {
    std::string names;
    for (const std::string& name : unreplaceable) {
      names.append(names.empty() ? "" : ", ").append(name);
    }
    throw std::runtime_error(
        "Unable to replace " + names + " of \"" + city +
        "\": recorded without the trips they stored (by an earlier version "
        "or a single step), so their trips cannot be told apart");
  }
  if (!differing.empty()) {
    std::string what;
    for (const std::string& line : differing) {
      what.append(what.empty() ? "" : "; ").append(line);
    }
    throw std::runtime_error(
        what +
        ". A file of a stored name with other content is stored only with "
        "replace = TRUE, which removes the stored file and its trips");
  }
  return plan;
}

// Records the files read whose trips are kept; a file that is not recorded
// loses its trips, so that a later store reads it whole. A store's trips of
// one file are contiguous: rows get the next free id, one after another.
void record_files(sqlite3* db, const std::string& city, long long last_id,
                  const std::vector<FileStamp>& stamps,
                  std::vector<FileReport>& reports) {
  long long total = 0;
  for (const FileReport& report : reports) total += report.stored;
  if (trip_rows_estimate(db) != last_id + total) {
    throw std::runtime_error(
        "Unable to record the trips of the files: their ids are not one run");
  }
  long long file_id = get_next_file_id(db);
  long long next = last_id;
  for (size_t i = 0; i < reports.size(); ++i) {
    FileReport& report = reports[i];
    const long long first = next + 1;
    const long long last = next + report.stored;
    next = last;
    const std::string why_not = unrecorded_reason(report);
    if (why_not.empty()) {
      record_stored_file(db, city, report,
                         i < stamps.size() ? stamps[i] : FileStamp(), file_id++,
                         first, last);
      continue;
    }
    if (report.stored > 0) {
      Statement remove(db, "DELETE FROM trips WHERE id BETWEEN ? AND ?");
      if (!remove) throw std::runtime_error(last_error(db));
      sqlite3_bind_int64(remove.get(), 1, first);
      sqlite3_bind_int64(remove.get(), 2, last);
      if (sqlite3_step(remove.get()) != SQLITE_DONE) {
        throw std::runtime_error("Unable to remove the trips of " +
                                 report.name + ": " + last_error(db));
      }
      report.stored = 0;
    }
    report.note = why_not;
  }
}

// SQLite's page cache of `db` at most `mb` MB while in scope, then as it
// was; 0 leaves it alone.
class PageCache {
 public:
  PageCache(sqlite3* db, int mb) : db_(db) {
    if (mb <= 0) return;
    Statement query(db, "PRAGMA cache_size");
    if (!query || sqlite3_step(query.get()) != SQLITE_ROW) return;
    old_ = sqlite3_column_int64(query.get(), 0);
    set(-1024LL * mb);
    changed_ = true;
  }
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;
  ~PageCache() {
    if (changed_) set(old_);
  }

 private:
  void set(long long pages_or_kib) {
    const std::string sql =
        "PRAGMA cache_size = " + std::to_string(pages_or_kib);
    sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3* db_;
  long long old_ = 0;
  bool changed_ = false;
};

StoreResult store_on(sqlite3* db, const StoreRequest& request,
                     const ImportHooks& hooks) {
  StoreResult result;
  create_schema(db);
  create_ledger(db);
  if (request.stations != nullptr) {
    result.stations_added = import_stn_df(db, *request.stations, request.city);
  }

  StorePlan plan = plan_store(db, request, hooks, &result);
  if (!plan.replacing.empty()) {
    result.replaced = remove_ledger_files(db, request.city, plan.replacing);
  }
  const std::vector<TripInput>& todo = plan.todo;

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
  const long long last_id = trip_rows_estimate(db);
  {
    // Rows going into indexes kept current touch pages all over the
    // station-id indexes: a page cache that holds them saves reading and
    // writing each page many times. An index build after the rows sorts
    // faster with SQLite's small default (its sorter works in pieces of
    // the cache's size), so the cache is set for the rows alone.
    const bool keep_current = request.index && !build_after && !todo.empty();
    PageCache cache(db, keep_current ? request.cache_mb : 0);
    import_trip_files(db, todo, request.city, request.quiet, hooks, &reports,
                      &stations, request.threads);
  }
  write_trip_stations(db, stations);
  record_files(db, request.city, last_id, plan.stamps, reports);
  for (size_t i = 0; i < reports.size(); ++i) {
    result.files[plan.slot[i]] = std::move(reports[i]);
  }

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

namespace {

StoreResult store_once(const StoreRequest& request, const ImportHooks& hooks,
                       const InterruptHooks& interrupts) {
  CallWaits waits(request.path, request.timeout_seconds, interrupts);
  Connection db = open_for_call(request.path, /* create */ true, waits);
  StoreResult result;
  try {
    Transaction transaction(db, /* immediate */ true);
    result = store_on(db, request, hooks);
    // The commit point: an interrupt until here rolls everything back;
    // from here on the call completes and returns its report.
    waits.check_interrupt();
    waits.pass_commit_point(db);
    const auto start = std::chrono::steady_clock::now();
    transaction.commit();
    result.commit_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
  } catch (...) {
    waits.rethrow(db);
  }
  result.interrupted_after_commit = interrupts.pending && interrupts.pending();
  // Closing cannot undo the commit; a failure to close is no failure of the
  // call.
  return result;
}

// After an I/O error (a full disk) the failed connection cannot play its
// journal back; the next connection to read the file does. Reading once now
// finishes the rollback before the call returns and frees the journal.
void finish_rollback(const StoreRequest& request) noexcept {
  try {
    std::error_code failed;
    if (!std::filesystem::exists(request.path + "-journal", failed)) return;
    // Without waiting: the call's waiting is spent, and a journal that
    // another connection holds is not ours to play back.
    Connection db = open_database(request.path.c_str(), /* create */ false,
                                  /* busy_timeout_ms */ 0);
    exec_sql(db, "SELECT COUNT(*) FROM sqlite_master");
  } catch (...) {
    // The next open rolls it back instead.
  }
}

}  // namespace

StoreResult store_trips(const StoreRequest& request, const ImportHooks& hooks,
                        const InterruptHooks& interrupts) {
  city_of_code(request.city);  // an unknown code is refused before any open
  // Here, not only when opening: the rollback below opens the file too.
  refuse_if_locked_in_process(request.path);
  try {
    return store_once(request, hooks, interrupts);
  } catch (...) {
    finish_rollback(request);
    throw;
  }
}

RemovedFiles remove_files(const std::string& path, const std::string& city,
                          const std::vector<std::string>& names,
                          double timeout_seconds) {
  city_of_code(city);
  refuse_if_locked_in_process(path);
  struct stat file;
  if (stat(path.c_str(), &file) != 0) {
    throw std::runtime_error("Unable to remove files: no database " + path);
  }
  CallWaits waits(path, timeout_seconds);
  Connection db = open_for_call(path, /* create */ false, waits);
  RemovedFiles removed;
  try {
    Transaction transaction(db, /* immediate */ true);
    removed = remove_ledger_files(db, city, names);
    transaction.commit();
  } catch (...) {
    waits.rethrow(db);
  }
  return removed;
}

StoreStatus get_store_status(const std::string& path, const std::string& city,
                             double timeout_seconds) {
  StoreStatus status;
  struct stat file;
  if (stat(path.c_str(), &file) != 0 || file.st_size == 0) return status;
  CallWaits waits(path, timeout_seconds);
  Connection db = open_for_call(path, /* create */ false, waits);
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
  } catch (...) {
    waits.rethrow(db);
  }
  return status;
}

}  // namespace cycledock

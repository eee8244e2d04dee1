#include "database/store.h"

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "cities/cities.h"
#include "cities/layouts.h"
#include "database/call_connection.h"
#include "database/database.h"
#include "database/process_locks.h"
#include "database/station_store.h"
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
  result->status.assign(request.files.size(), FileStatus::kStored);
  auto pass_over = [&](size_t i, FileStatus status) {
    result->status[i] = status;
    result->files[i].note = status == FileStatus::kAlreadyStored
                                ? "already stored"
                                : "named earlier in the call";
  };
  for (size_t i = 0; i < request.files.size(); ++i) {
    const TripInput& input = request.files[i];
    result->files[i].name = input.name;
    if (by_name_only.count(input.name) > 0) {
      if (request.replace) unreplaceable.push_back(input.name);
      pass_over(i, FileStatus::kAlreadyStored);
      continue;
    }
    if (same.count(input.name) > 0) {
      pass_over(i, FileStatus::kAlreadyStored);
      continue;
    }
    if (taken.count(input.name) > 0) {
      pass_over(i, FileStatus::kNamedEarlier);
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
          pass_over(i, FileStatus::kAlreadyStored);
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
          pass_over(i, FileStatus::kAlreadyStored);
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
                  std::vector<FileReport>& reports,
                  std::vector<FileStatus>& status) {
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
      remove_trip_rows(db, first, last);
      report.stored = 0;
    }
    report.note = why_not;
    if (status[i] == FileStatus::kStored) status[i] = FileStatus::kNotRecorded;
  }
}

long long listed_stations(sqlite3* db, const std::string& city) {
  if (!table_exists(db, "stations")) return 0;
  Statement query(db, "SELECT COUNT(*) FROM stations WHERE city = ?");
  if (!query) throw std::runtime_error(last_error(db));
  sqlite3_bind_text(query.get(), 1, city.data(), static_cast<int>(city.size()),
                    SQLITE_TRANSIENT);
  return sqlite3_step(query.get()) == SQLITE_ROW
             ? sqlite3_column_int64(query.get(), 0)
             : 0;
}

// The layout of each file a store reads, from its header: a file of another
// city's layout is refused before any trip is read. A city whose older
// layouts place stations only through its station list needs that list
// before such a file: without one in the call and in the database, every
// trip would be skipped, so the call stops first. `stations` is the number
// of the city's stations the database holds.
std::vector<FileLayout> checked_layouts(const StoreRequest& request,
                                        const std::vector<TripInput>& files,
                                        long long stations) {
  const City& city = city_of_code(request.city);
  std::vector<FileLayout> layouts = file_layouts(files, city);
  if (!city.needs_station_list || request.stations != nullptr || stations > 0) {
    return layouts;
  }
  for (const FileLayout& file : layouts) {
    if (file.skip || !reads_station_list(*file.layout)) continue;
    std::string upper(city.code);
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    const std::string code = "\"" + std::string(city.code) + "\"";
    throw std::runtime_error(
        "`stations` is needed for " + code + ": the database holds no " +
        upper + " stations, and " + upper +
        " trips are stored only between "
        "stations of the " +
        upper + " station list, so every " + upper +
        " trip would be skipped. Pass stations = dc_station_list(file) with "
        "the city's open-data station list, or a data frame with columns id, "
        "name, lon and lat.");
  }
  return layouts;
}

StoreResult store_on(sqlite3* db, const StoreRequest& request,
                     const ImportHooks& hooks) {
  StoreResult result;
  create_schema(db);
  create_ledger(db);
  remove_orphan_trip_details(db);
  if (request.stations != nullptr) {
    result.stations_added = import_stn_df(db, *request.stations, request.city,
                                          clock_now(request.city));
  }

  StorePlan plan = plan_store(db, request, hooks, &result);
  const std::vector<TripInput>& todo = plan.todo;
  const std::vector<FileLayout> layouts =
      checked_layouts(request, todo, listed_stations(db, request.city));
  for (size_t i = 0; i < layouts.size(); ++i) {
    if (layouts[i].skip) result.status[plan.slot[i]] = FileStatus::kNotRead;
  }
  if (!plan.replacing.empty()) {
    result.replaced = remove_ledger_files(db, request.city, plan.replacing);
  }

  const bool build_after = request.index && build_indexes_after(db, todo);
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
    PageCache cache(db, keep_current ? 1024LL * request.cache_mb : 0);
    import_trip_files(db, todo, request.city, request.quiet, hooks, &reports,
                      &stations, request.threads);
  }
  write_trip_stations(db, stations);
  std::vector<FileStatus> status(reports.size());
  for (size_t i = 0; i < reports.size(); ++i) {
    status[i] = result.status[plan.slot[i]];
  }
  record_files(db, request.city, last_id, plan.stamps, reports, status);
  for (size_t i = 0; i < reports.size(); ++i) {
    result.files[plan.slot[i]] = std::move(reports[i]);
    result.status[plan.slot[i]] = status[i];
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

StoreResult store_once(const StoreRequest& request, const ImportHooks& hooks,
                       const InterruptHooks& interrupts) {
  CallWaits waits(request.path, request.timeout_seconds, interrupts);
  Connection db = open_for_call(request.path, /* create */ true, waits,
                                /* locks_checked */ true);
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

// For a database that does not exist yet, the inputs are checked before
// the file is created, so that a refused call leaves no file behind.
void check_before_creating(const StoreRequest& request) {
  struct stat file;
  if (stat(request.path.c_str(), &file) == 0) return;
  std::set<std::string> taken;
  std::vector<TripInput> todo;
  for (const TripInput& input : request.files) {
    if (taken.insert(input.name).second) todo.push_back(input);
  }
  checked_layouts(request, todo, /* stations */ 0);
}

}  // namespace

const char* file_status_text(FileStatus status) {
  switch (status) {
    case FileStatus::kStored:
      return "stored";
    case FileStatus::kAlreadyStored:
      return "already stored";
    case FileStatus::kNamedEarlier:
      return "named earlier";
    case FileStatus::kNotRecorded:
      return "not recorded";
    case FileStatus::kNotRead:
      return "not read";
  }
  return "";
}

StoreResult store_trips(const StoreRequest& request, const ImportHooks& hooks,
                        const InterruptHooks& interrupts) {
  city_of_code(request.city);  // an unknown code is refused before any open
  // The call's one check of this process's locks, before any descriptor of
  // the file is opened (the rollback below opens one too).
  refuse_if_locked_in_process(request.path);
  check_before_creating(request);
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

}  // namespace cycledock

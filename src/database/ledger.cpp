/*
 * Keeps a SQLite table that ties each stored file to its size, checksum and the range of trip ids
 * it produced. That id range is the only link from a file to its trips, so removal deletes
 * whatever trips lie between the two ids. create_ledger has to run before record_stored_file,
 * whose insert needs every skip reason column to exist, while the readers return an empty result
 * when their table is missing. Nothing here opens a transaction: a failed write throws, and
 * undoing the statements already run is left to the caller's rollback.
 */
#include "database/ledger.h"

#include <sys/stat.h>

#include <set>
#include <stdexcept>
#include <string_view>

#include "database/database.h"
#include "skip_reasons.h"
#include "sqlite_handles.h"
#include "trip_import/line_reader.h"

namespace cycledock {
namespace {

// Column names come from the fixed table of skip reasons, never from input.
std::string quoted(const std::string& column) { return "\"" + column + "\""; }

void run(sqlite3* db, const std::string& sql) {
  const ExecResult result = exec_sql(db, sql);
  if (!result.ok()) {
    throw std::runtime_error("Unable to update the file ledger: " +
                             result.message);
  }
}

// Throws when SQLite rejects the SQL, for example because a table or column is missing, so callers
// can bind and step the result without testing it.
Statement prepare(sqlite3* db, const std::string& sql) {
  Statement statement(db, sql);
  if (!statement) {
    throw std::runtime_error("Unable to read the file ledger: " +
                             last_error(db));
  }
  return statement;
}

// Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text, so a temporary string may
// be bound. The length is passed explicitly because the data is not read up to a terminating zero.
void bind(sqlite3_stmt* statement, int param, const std::string& text) {
  sqlite3_bind_text(statement, param, text.data(),
                    static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Sees tables of the main schema only, since sqlite_master does not list temporary ones.
bool has_table(sqlite3* db, const char* table) {
  Statement query = prepare(
      db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  bind(query.get(), 1, table);
  return sqlite3_step(query.get()) == SQLITE_ROW;
}

// A missing table gives no rows and so an empty set, not an error.
std::set<std::string> ledger_columns(sqlite3* db) {
  std::set<std::string> columns;
  Statement query =
      prepare(db, std::string("SELECT name FROM pragma_table_info('") +
                      kLedgerTable + "')");
  while (sqlite3_step(query.get()) == SQLITE_ROW) {
    columns.insert(column_text(query.get(), 0));
  }
  return columns;
}

// Cuts after the last slash: "2020/may/trips.csv" becomes "trips.csv", and a name without a slash
// is returned whole.
std::string base_name(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string name_list(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) {
    list.append(list.empty() ? "" : ", ").append(name);
  }
  return list;
}

// Counts the rows of the latest finished INSERT, UPDATE or DELETE on the connection, so it must be
// read before another one runs.
long long changes(sqlite3* db) { return sqlite3_changes64(db); }

// For statements that return no rows: a row counts as a failure just as an error does. The reset
// lets a prepared statement be bound and run again, as SQLite refuses to bind one that is still
// stepped. It leaves the old bindings in place, so a reused statement must bind each value that
// changes.
void step_done(sqlite3* db, sqlite3_stmt* statement) {
  if (sqlite3_step(statement) != SQLITE_DONE) {
    throw std::runtime_error("Unable to update the file ledger: " +
                             last_error(db));
  }
  sqlite3_reset(statement);
}

// The station keys the trips of [first, last] name, gathered before the
// trips go.
void gather_station_keys(sqlite3* db, long long first, long long last) {
  // A column name cannot be a bound parameter, so each of the two columns gets its own statement.
  // OR IGNORE absorbs keys that repeat between the columns or between files, and NULL is filtered
  // out because a text primary key in SQLite would accept it.
  for (const char* column : {"start_station_id", "end_station_id"}) {
    Statement insert = prepare(
        db, std::string("INSERT OR IGNORE INTO temp.cycledock_removed_keys "
                        "SELECT ") +
                column + " FROM trips WHERE id BETWEEN ? AND ? AND " + column +
                " IS NOT NULL");
    sqlite3_bind_int64(insert.get(), 1, first);
    sqlite3_bind_int64(insert.get(), 2, last);
    step_done(db, insert.get());
  }
}

// Deletes the city's stations among the gathered keys that no trip names,
// with the names they were published under: those record stored trips.
long long remove_unnamed_stations(sqlite3* db, const std::string& city) {
  // With both station indexes each key is one look-up; without them one
  // pass over the trips collects the keys still named.
  const bool indexed =
      index_exists(db, index_name("trips", "start_station_id")) &&
      index_exists(db, index_name("trips", "end_station_id"));
  // Both forms strike out the keys that a remaining trip still names, leaving the ones to delete.
  // They look at the whole trips table without regard to city. In the second form a NULL station
  // in trips makes IN yield NULL instead of false for an unmatched key, which DELETE also treats
  // as no match, so that key stays in the list.
  const char* still_named =
      indexed ? "DELETE FROM temp.cycledock_removed_keys WHERE "
                "EXISTS (SELECT 1 FROM trips WHERE start_station_id = "
                "stn_id) OR EXISTS (SELECT 1 FROM trips WHERE "
                "end_station_id = stn_id)"
              : "DELETE FROM temp.cycledock_removed_keys WHERE stn_id IN "
                "(SELECT start_station_id FROM trips UNION SELECT "
                "end_station_id FROM trips)";
  run(db, still_named);
  auto remove_keys_from = [&](const char* table) {
    Statement remove =
        prepare(db, std::string("DELETE FROM ") + table +
                        " WHERE city = ? AND stn_id IN (SELECT stn_id FROM "
                        "temp.cycledock_removed_keys)");
    bind(remove.get(), 1, city);
    step_done(db, remove.get());
    return changes(db);
  };
  // The result counts rows of stations only; those deleted from station_names are left out.
  const long long removed = remove_keys_from("stations");
  remove_keys_from("station_names");
  return removed;
}

}  // namespace

void create_ledger(sqlite3* db) {
  std::string sql = std::string("CREATE TABLE IF NOT EXISTS ") + kLedgerTable +
                    " (file_id integer primary key, city text NOT NULL, "
                    "name text NOT NULL, size integer NOT NULL, checksum text "
                    "NOT NULL, first_trip_id integer NOT NULL, last_trip_id "
                    "integer NOT NULL, lines integer NOT NULL, stored integer "
                    "NOT NULL, ";
  // Starts after kStore, which gets no reason column. The loops in record_stored_file cover the
  // same range, so each column they name exists.
  for (int r = kStore + 1; r < kSkipReasonCount; ++r) {
    sql += quoted(skip_reason_column(r)) + " integer NOT NULL DEFAULT 0, ";
  }
  sql +=
      "stored_at text NOT NULL, disk_size integer, mtime_ns integer, "
      "UNIQUE (city, name))";
  run(db, sql);
  // A reason added since the table was made gets its column (0 for the
  // files recorded before it), and a ledger without the stamp columns gets
  // them (NULL: those files are read to be compared).
  const std::set<std::string> columns = ledger_columns(db);
  // For a table just created the set already holds every column, and both loops do nothing. SQLite
  // adds a NOT NULL column only with a default that is not NULL, hence DEFAULT 0 here, while the
  // stamp columns below may stay NULL.
  for (int r = kStore + 1; r < kSkipReasonCount; ++r) {
    const std::string column = skip_reason_column(r);
    if (columns.count(column) > 0) continue;
    run(db, std::string("ALTER TABLE ") + kLedgerTable + " ADD COLUMN " +
                quoted(column) + " integer NOT NULL DEFAULT 0");
  }
  for (const char* column : {"disk_size", "mtime_ns"}) {
    if (columns.count(column) > 0) continue;
    run(db, std::string("ALTER TABLE ") + kLedgerTable + " ADD COLUMN " +
                column + " integer");
  }
}

// A failed stat gives the default stamp, for which known() is false. Otherwise seconds and
// nanoseconds join into one number: 2 s and 5 ns give 2000000005. The seconds are widened before
// the multiplication so that it is done in 64 bits.
FileStamp file_stamp(const TripInput& input) {
  struct stat file;
  if (stat(input.path.c_str(), &file) != 0) return {};
#ifdef __APPLE__
  const struct timespec& modified = file.st_mtimespec;
#else
  const struct timespec& modified = file.st_mtim;
#endif
  return {static_cast<long long>(file.st_size),
          static_cast<long long>(modified.tv_sec) * 1000000000LL +
              modified.tv_nsec};
}

// An entry without a recorded stamp holds -1 and never matches, because a known stamp has a size
// of at least 0.
bool same_stamp(const LedgerEntry& entry, const FileStamp& stamp) {
  return stamp.known() && entry.disk_size == stamp.disk_size &&
         entry.mtime_ns == stamp.mtime_ns;
}

// An unknown stamp leaves the row as it was, so a failed stat does not overwrite a good stamp with
// -1.
void update_stamp(sqlite3* db, long long file_id, const FileStamp& stamp) {
  if (!stamp.known()) return;
  Statement update =
      prepare(db, std::string("UPDATE ") + kLedgerTable +
                      " SET disk_size = ?, mtime_ns = ? WHERE file_id = ?");
  sqlite3_bind_int64(update.get(), 1, stamp.disk_size);
  sqlite3_bind_int64(update.get(), 2, stamp.mtime_ns);
  sqlite3_bind_int64(update.get(), 3, file_id);
  step_done(db, update.get());
}

std::map<std::string, LedgerEntry> get_ledger(sqlite3* db,
                                              const std::string& city) {
  std::map<std::string, LedgerEntry> entries;
  if (!has_table(db, kLedgerTable)) return entries;
  // A ledger of an earlier version, before the store adds its columns.
  const bool stamped = ledger_columns(db).count("mtime_ns") > 0;
  // The two NULL literals stand in for missing stamp columns, so that indexes 7 and 8 below are
  // valid for either form of the table.
  Statement query = prepare(
      db, std::string("SELECT file_id, name, size, checksum, first_trip_id, "
                      "last_trip_id, stored_at, ") +
              (stamped ? "disk_size, mtime_ns" : "NULL, NULL") + " FROM " +
              kLedgerTable + " WHERE city = ?");
  bind(query.get(), 1, city);
  while (sqlite3_step(query.get()) == SQLITE_ROW) {
    LedgerEntry entry;
    entry.file_id = sqlite3_column_int64(query.get(), 0);
    entry.name = column_text(query.get(), 1);
    entry.size = sqlite3_column_int64(query.get(), 2);
    entry.checksum = column_text(query.get(), 3);
    entry.first_trip_id = sqlite3_column_int64(query.get(), 4);
    entry.last_trip_id = sqlite3_column_int64(query.get(), 5);
    entry.stored_at = column_text(query.get(), 6);
    // The stamp is taken only when both halves are present; otherwise both fields keep their
    // default of -1.
    if (sqlite3_column_type(query.get(), 7) != SQLITE_NULL &&
        sqlite3_column_type(query.get(), 8) != SQLITE_NULL) {
      entry.disk_size = sqlite3_column_int64(query.get(), 7);
      entry.mtime_ns = sqlite3_column_int64(query.get(), 8);
    }
    // UNIQUE (city, name) in the table means no entry of the city overwrites another here.
    entries[entry.name] = entry;
  }
  return entries;
}

std::vector<std::string> get_unledgered_names(sqlite3* db,
                                              const std::string& city) {
  std::vector<std::string> names;
  if (!has_table(db, "datafiles")) return names;
  const bool ledger = has_table(db, kLedgerTable);
  // NOT IN would match nothing if the subquery held a NULL, but file_id is an integer primary key
  // and cannot be NULL. Without a ledger table, all of the city's names count as unledgered.
  Statement query = prepare(
      db, ledger ? std::string("SELECT name FROM datafiles WHERE city = ? AND "
                               "id NOT IN (SELECT file_id FROM ") +
                       kLedgerTable + ")"
                 : std::string("SELECT name FROM datafiles WHERE city = ?"));
  bind(query.get(), 1, city);
  while (sqlite3_step(query.get()) == SQLITE_ROW) {
    // Registers written by hand may hold paths: files are known by base name.
    if (sqlite3_column_type(query.get(), 0) == SQLITE_NULL) continue;
    // Two paths that differ only in directory yield the same name twice; remove_ledger_files puts
    // the names in a set.
    names.push_back(base_name(column_text(query.get(), 0)));
  }
  return names;
}

std::string unrecorded_reason(const FileReport& report) {
  const std::int64_t unlisted = report.skipped[kSkipNotInDcList];
  // Strictly more than half: of 10 lines, 5 unlisted ones pass (10 > 10 is false) and 6 do not (12
  // > 10). This is tested before the stored count, so it applies even to a file that stored some
  // trips.
  if (unlisted > 0 && 2 * unlisted > report.lines) {
    return "not recorded, as most of its lines name stations the DC station "
           "list lacks: store it again with the list";
  }
  if (report.stored == 0) {
    // The file's own note, when it has one, takes the place of the general reason.
    if (!report.note.empty()) return report.note;
    return "not recorded, so a later call reads it again";
  }
  return {};
}

void record_stored_file(sqlite3* db, const std::string& city,
                        const FileReport& report, const FileStamp& stamp,
                        long long file_id, long long first_trip_id,
                        long long last_trip_id) {
  Statement datafile =
      prepare(db, "INSERT INTO datafiles (id, city, name) VALUES (?, ?, ?)");
  sqlite3_bind_int64(datafile.get(), 1, file_id);
  bind(datafile.get(), 2, city);
  bind(datafile.get(), 3, report.name);
  step_done(db, datafile.get());

  // The order of these names, of the placeholders and of the bind calls below must agree.
  // stored_at comes last among the fixed columns because its value is computed by SQLite and uses
  // no parameter.
  std::string columns =
      "file_id, city, name, size, checksum, first_trip_id, last_trip_id, "
      "lines, stored, disk_size, mtime_ns, stored_at";
  std::string values =
      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, strftime('%Y-%m-%d %H:%M:%S', 'now')";
  for (int r = kStore + 1; r < kSkipReasonCount; ++r) {
    columns += ", " + quoted(skip_reason_column(r));
    values += ", ?";
  }
  Statement insert =
      prepare(db, std::string("INSERT INTO ") + kLedgerTable + " (" + columns +
                      ") VALUES (" + values + ")");
  sqlite3_stmt* row = insert.get();
  sqlite3_bind_int64(row, 1, file_id);
  bind(row, 2, city);
  bind(row, 3, report.name);
  sqlite3_bind_int64(row, 4, report.size);
  bind(row, 5, report.checksum);
  sqlite3_bind_int64(row, 6, first_trip_id);
  sqlite3_bind_int64(row, 7, last_trip_id);
  sqlite3_bind_int64(row, 8, report.lines);
  sqlite3_bind_int64(row, 9, report.stored);
  if (stamp.known()) {  // unbound parameters are NULL
    sqlite3_bind_int64(row, 10, stamp.disk_size);
    sqlite3_bind_int64(row, 11, stamp.mtime_ns);
  }
  // Eleven parameters precede the reasons, so the first reason is number 12. The loop must run in
  // the same order as the one that built the column list.
  int param = 12;
  for (int r = kStore + 1; r < kSkipReasonCount; ++r) {
    sqlite3_bind_int64(row, param++, report.skipped[r]);
  }
  step_done(db, row);
}

ContentId read_content_id(const TripInput& input,
                          const std::function<void()>& check_interrupt) {
  LineReader reader(input);
  std::string_view line;
  long until_check = kLinesPerInterruptCheck;
  while (reader.next(&line)) {
    // Counts down and starts again, so an input with fewer than kLinesPerInterruptCheck lines
    // never triggers the call.
    if (--until_check == 0) {
      until_check = kLinesPerInterruptCheck;
      if (check_interrupt) check_interrupt();
    }
  }
  // The digest is read only after the loop has consumed the last line, so it stands for the whole
  // content.
  return {reader.digest().size(), reader.digest().hex()};
}

RemovedFiles remove_ledger_files(sqlite3* db, const std::string& city,
                                 const std::vector<std::string>& names) {
  const std::map<std::string, LedgerEntry> ledger = get_ledger(db, city);
  std::vector<const LedgerEntry*> entries;
  std::vector<std::string> unknown, unledgered;
  std::set<std::string> taken;
  const std::vector<std::string> old = get_unledgered_names(db, city);
  const std::set<std::string> old_names(old.begin(), old.end());
  for (const std::string& name : names) {
    // A name given twice is handled once; otherwise its file would be listed again in the result
    // with 0 trips.
    if (!taken.insert(name).second) continue;
    const auto found = ledger.find(name);
    if (found != ledger.end()) {
      // The pointers refer into the local const map, which is not changed and outlives them.
      entries.push_back(&found->second);
    } else if (old_names.count(name) > 0) {
      unledgered.push_back(name);
    } else {
      unknown.push_back(name);
    }
  }
  // Both checks come before the first write, so a single bad name stops the whole request. When
  // both kinds occur, only the unledgered names are reported.
  if (!unledgered.empty()) {
    throw std::runtime_error(
        "Unable to remove files of \"" + city + "\": " + name_list(unledgered) +
        " recorded without the trips they stored (by an earlier version or "
        "a single step), so their trips cannot be told apart");
  }
  if (!unknown.empty()) {
    throw std::runtime_error("Unable to remove files of \"" + city +
                             "\": not stored: " + name_list(unknown));
  }

  RemovedFiles removed;
  // Reached with no entries only when no names were given.
  if (entries.empty()) return removed;
  // DC trips are checked against the DC station list: its stations stay.
  const bool prune_stations = city != "dc";
  if (prune_stations) {
    run(db,
        "CREATE TEMP TABLE IF NOT EXISTS cycledock_removed_keys "
        "(stn_id text PRIMARY KEY)");
    // The temporary table belongs to the connection and may already exist, so keys left in it are
    // cleared before new ones are gathered.
    run(db, "DELETE FROM temp.cycledock_removed_keys");
  }
  Statement datafile = prepare(db, "DELETE FROM datafiles WHERE id = ?");
  Statement entry = prepare(
      db, std::string("DELETE FROM ") + kLedgerTable + " WHERE file_id = ?");
  // For each file the keys are gathered first, since they can no longer be read once its trips are
  // deleted. Both delete statements are prepared once and bound anew for each file.
  for (const LedgerEntry* file : entries) {
    if (prune_stations) {
      gather_station_keys(db, file->first_trip_id, file->last_trip_id);
    }
    removed.files.push_back(
        {file->name,
         remove_trip_rows(db, file->first_trip_id, file->last_trip_id)});
    sqlite3_bind_int64(datafile.get(), 1, file->file_id);
    step_done(db, datafile.get());
    sqlite3_bind_int64(entry.get(), 1, file->file_id);
    step_done(db, entry.get());
  }
  if (prune_stations) {
    // Runs after the last file, when trips holds only what remains, so a station shared by two
    // removed files is found unnamed.
    removed.stations = remove_unnamed_stations(db, city);
    run(db, "DROP TABLE temp.cycledock_removed_keys");
  }
  return removed;
}

// Both ends of the range are included: 101 to 150 covers 50 ids. Trips are deleted last so that
// the returned count is of trips and not of their detail rows.
long long remove_trip_rows(sqlite3* db, long long first, long long last) {
  Statement details =
      prepare(db, "DELETE FROM trip_details WHERE trip_id BETWEEN ? AND ?");
  sqlite3_bind_int64(details.get(), 1, first);
  sqlite3_bind_int64(details.get(), 2, last);
  step_done(db, details.get());
  Statement trips = prepare(db, "DELETE FROM trips WHERE id BETWEEN ? AND ?");
  sqlite3_bind_int64(trips.get(), 1, first);
  sqlite3_bind_int64(trips.get(), 2, last);
  step_done(db, trips.get());
  return changes(db);
}

// With 500 as the highest trip id, details of trip 501 go, while those of a missing trip 300 stay.
// For an empty trips table max(id) is NULL, and coalesce turns it into 0 so that details with
// positive ids are still deleted.
void remove_orphan_trip_details(sqlite3* db) {
  run(db,
      "DELETE FROM trip_details WHERE trip_id > (SELECT coalesce(max(id), 0) "
      "FROM trips)");
}

}  // namespace cycledock

#pragma once
// The store: schema creation, the data-file register, its counting queries
// and the index builder. Plain C++; the R glue lives in rcpp_database.cpp.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "database/call_connection.h"
#include "stations/stations.h"
#include "trip_import/import_driver.h"

namespace cycledock {

// The analysis-ready views beside the tables: durations in seconds, start
// and stop as instants (seconds since 1970 UTC, from each city's rows of
// `zone_offsets`) and the local start date, member 0/1, integers or NULL,
// coordinates as numbers. The tables stay as stored.
inline constexpr const char* kTripsView = "trips_clean";
inline constexpr const char* kStationsView = "stations_clean";
// Pairs of keys of one physical station, both ways.
inline constexpr const char* kStationLinksView = "station_links";
std::string trips_view_sql();
std::string stations_view_sql();
std::string station_links_view_sql();

// The schema version this package writes, kept in `PRAGMA user_version`.
// 0 is a database made before the version was recorded (no `cities`, views
// with the units written in); 1 has no `station_names`, 2 no
// `station_link_pairs`, 3 no `zone_offsets`, 4 no `trip_details`. A change
// of the schema raises it; the step from the version before lives in
// create_schema.
inline constexpr int kSchemaVersion = 5;

// The version a database records (0 for a new, empty file).
int schema_version(sqlite3* db);
// Throws, naming the file, when the database is of a newer version than
// kSchemaVersion: it is never rewritten by an older package.
void refuse_newer_schema(sqlite3* db);

// Creates the file if needed, any table that is missing, the rows of the
// city table in `cities` and the views; tables that exist are left with
// their rows. A database of an older version is migrated (its views
// replaced, its version raised), a newer one refused. Returns 0.
int create_sqlite3_db(const char* path,
                      double timeout_seconds = kDefaultTimeoutSeconds);
// The same on an open connection, inside the caller's transaction if any.
void create_schema(sqlite3* db);

// Records `file_names` in `datafiles` with ids from `first_id` on (with
// `next_free`, from one more than the largest id), in one transaction: an id
// that is taken is an error, and then no name is recorded. Ids are 64-bit;
// a range that would pass INT64_MAX is refused. Returns the id the next row
// would take.
std::int64_t import_to_file_table(
    const std::string& path, const std::vector<std::string>& file_names,
    const std::string& city, std::int64_t first_id, bool next_free,
    double timeout_seconds = kDefaultTimeoutSeconds);

// The same on an open connection, inside the caller's transaction; a taken
// id throws.
std::int64_t record_data_files(sqlite3* db,
                               const std::vector<std::string>& file_names,
                               const std::string& city, std::int64_t first_id);
// One more than the largest id of `datafiles` (1 when it is empty).
std::int64_t get_next_file_id(sqlite3* db);

// The single steps on a database path, each on one connection in one
// transaction that rolls back on any failure or interrupt, all its waiting
// within `timeout_seconds`; a database of a newer schema version is
// refused before anything is written.

// Imports `files` for `city` with the stations they name; returns the
// number of rows stored.
std::int64_t import_to_trip_table(
    const char* path, const std::vector<std::string>& files,
    const std::string& city, bool quiet, const ImportHooks& hooks,
    int threads = 1, const InterruptHooks& interrupts = {},
    double timeout_seconds = kDefaultTimeoutSeconds);

// Adds a station list (see import_stn_df); returns the number of rows the
// `stations` table gained.
int import_station_list(const std::string& path, const StationColumns& columns,
                        const std::string& city,
                        double timeout_seconds = kDefaultTimeoutSeconds);

// "idx_" + table + "_" + column with "(", ")" and " " turned into "_".
std::string index_name(const std::string& table, const std::string& column);

// Creates the missing index of each table/column pair (or with `rebuild`,
// reindexes each), in one transaction; returns how many it created or
// rebuilt. An index that exists is passed over, so a call cut short can be
// run again.
int create_db_indexes(const std::string& path,
                      const std::vector<std::string>& tables,
                      const std::vector<std::string>& columns, bool rebuild,
                      const InterruptHooks& interrupts = {},
                      double timeout_seconds = kDefaultTimeoutSeconds);

// The same for idx_trips_city on trips(city).
int create_city_index(const std::string& path, bool rebuild,
                      const InterruptHooks& interrupts = {},
                      double timeout_seconds = kDefaultTimeoutSeconds);

// The single-column indexes the store keeps on `trips`, by column (named by
// index_name); the store keeps kCountIndex (below) as well.
inline constexpr const char* kTripIndexColumns[] = {
    "start_station_id", "end_station_id", "start_time", "city"};

bool index_exists(sqlite3* db, const std::string& name);

// Rows of `trips`, estimated from the largest id (the engine's row numbers
// grow by one per row): no scan of the table.
long long trip_rows_estimate(sqlite3* db);
// The store's index policy: whether to drop its indexes and build them after
// the rows of `files` rather than keep them current as the rows go in.
bool build_indexes_after(sqlite3* db, const std::vector<TripInput>& files);
// On the caller's connection: drops those of the store's indexes that
// exist, or creates those that are missing (returning how many).
// `built(done, total, name)` is called before each index is created
// (`done` of `total` built so far) and once after the last (`name` empty).
void drop_trip_indexes(sqlite3* db);
using IndexProgress =
    std::function<void(int done, int total, const std::string& name)>;
int create_missing_trip_indexes(sqlite3* db,
                                const std::function<void()>& check_interrupt,
                                const IndexProgress& built = nullptr);

// The index that counts by station pair read alone: city and both stations
// in group order, the start time for their time filters. It also covers the
// counts by city and clock time. The store keeps it with the indexes above.
inline constexpr const char* kCountIndex = "idx_trips_city_stations_time";
std::string count_index_sql();

}  // namespace cycledock

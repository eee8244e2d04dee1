// Station lists handed over from R, written in multi-row statements so that
// hundreds of stations cost only a few executions. A list names each
// station once: a key stored before is updated to the list's name and
// position, and the names a key had are kept in `station_names`.

#include <algorithm>
#include <stdexcept>

#include "sqlite_handles.h"
#include "stations/stations.h"
#include "text_utils.h"

namespace cycledock {
namespace {

constexpr size_t kFirstBatch = 101;
constexpr size_t kLaterBatch = 100;

// The texts are bound, so no name can ever be read as SQL; the coordinates
// are written as numeric literals (checked to be plain decimals first) so
// the database converts them to the column's text exactly as it converts a
// number.
std::string batch_sql(const StationColumns& columns, size_t begin, size_t end) {
  std::string sql =
      "INSERT OR REPLACE INTO temp.cycledock_station_list (city, stn_id, "
      "name, longitude, latitude) VALUES ";
  for (size_t i = begin; i < end; ++i) {
    if (i > begin) sql.push_back(',');
    sql.append("(?,?,?,").append(columns.lon[i]).push_back(',');
    sql.append(columns.lat[i]).push_back(')');
  }
  sql.push_back(';');
  return sql;
}

bool has_plain_coordinates(const StationColumns& columns, size_t begin,
                           size_t end) {
  for (size_t i = begin; i < end; ++i) {
    if (!is_plain_decimal(columns.lon[i]) ||
        !is_plain_decimal(columns.lat[i])) {
      return false;
    }
  }
  return true;
}

void bind_text(sqlite3_stmt* statement, int param, const std::string& text) {
  sqlite3_bind_text(statement, param, text.data(),
                    static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Rows [begin, end) in one statement; false when it is refused or would
// carry a coordinate that is no plain decimal number.
bool insert_batch(sqlite3* db, const StationColumns& columns,
                  const std::string& city, size_t begin, size_t end) {
  if (!has_plain_coordinates(columns, begin, end)) return false;
  Statement insert(db, batch_sql(columns, begin, end));
  if (!insert) return false;
  int param = 1;
  std::string key;
  for (size_t i = begin; i < end; ++i) {
    key.assign(city).append(columns.id[i]);
    bind_text(insert.get(), param++, city);
    bind_text(insert.get(), param++, key);
    bind_text(insert.get(), param++, columns.name[i]);
  }
  return sqlite3_step(insert.get()) == SQLITE_DONE;
}

void run(sqlite3* db, const std::string& sql, const std::string& error) {
  const ExecResult result = exec_sql(db, sql);
  if (!result.ok()) throw std::runtime_error(error);
}

// Returns the number of rows the statement changed.
int run_for_city(sqlite3* db, const char* sql, const std::string& city,
                 const std::string& error) {
  Statement statement(db, sql);
  if (!statement) throw std::runtime_error(error);
  const int params = sqlite3_bind_parameter_count(statement.get());
  for (int p = 1; p <= params; ++p) bind_text(statement.get(), p, city);
  if (sqlite3_step(statement.get()) != SQLITE_DONE) {
    throw std::runtime_error(error);
  }
  return sqlite3_changes(db);
}

// The list's rows, one per key (the last wins), against what `stations`
// holds: every name goes to `station_names`, a key's other rows go, its one
// row takes the list's name and position, and new keys are added in list
// order. Returns the number of keys added.
int merge_list(sqlite3* db, const std::string& city, const std::string& error) {
  run(db,
      "CREATE TABLE IF NOT EXISTS station_names (city text, stn_id text, "
      "name text, UNIQUE (city, stn_id, name))",
      error);
  run_for_city(db,
               "INSERT OR IGNORE INTO station_names (city, stn_id, name) "
               "SELECT city, stn_id, name FROM stations WHERE city = ?1 AND "
               "stn_id IN (SELECT stn_id FROM temp.cycledock_station_list) "
               "ORDER BY id",
               city, error);
  run(db,
      "INSERT OR IGNORE INTO station_names (city, stn_id, name) SELECT city, "
      "stn_id, name FROM temp.cycledock_station_list ORDER BY rowid",
      error);
  run_for_city(db,
               "DELETE FROM stations WHERE city = ?1 AND stn_id IN (SELECT "
               "stn_id FROM temp.cycledock_station_list) AND id NOT IN "
               "(SELECT MIN(id) FROM stations WHERE city = ?1 GROUP BY stn_id)",
               city, error);
  run_for_city(db,
               "UPDATE stations SET name = list.name, longitude = "
               "list.longitude, latitude = list.latitude FROM "
               "temp.cycledock_station_list AS list WHERE stations.city = ?1 "
               "AND stations.stn_id = list.stn_id",
               city, error);
  return run_for_city(
      db,
      "INSERT INTO stations (city, stn_id, name, longitude, latitude) "
      "SELECT city, stn_id, name, longitude, latitude FROM "
      "temp.cycledock_station_list AS list WHERE NOT EXISTS (SELECT "
      "1 FROM stations WHERE city = ?1 AND stn_id = list.stn_id) "
      "ORDER BY rowid",
      city, error);
}

}  // namespace

int import_stn_df(sqlite3* db, const StationColumns& columns,
                  const std::string& city) {
  const size_t rows = columns.id.size();
  if (columns.name.size() != rows || columns.lon.size() != rows ||
      columns.lat.size() != rows) {
    throw std::invalid_argument(
        "Station columns id, name, lon and lat differ in length");
  }
  const std::string error = "Unable to insert stations for " + city;
  // The temporary table's columns have the text affinity of `stations`, so
  // the coordinates become the same texts there as they did directly.
  run(db,
      "CREATE TEMP TABLE IF NOT EXISTS cycledock_station_list (city text, "
      "stn_id text PRIMARY KEY, name text, longitude text, latitude text)",
      error);
  run(db, "DELETE FROM temp.cycledock_station_list", error);
  size_t begin = 0;
  size_t batch = kFirstBatch;
  while (begin < rows) {
    size_t end = std::min(rows, begin + batch);
    if (!insert_batch(db, columns, city, begin, end)) {
      throw std::runtime_error(error);
    }
    begin = end;
    batch = kLaterBatch;
  }
  const int added = merge_list(db, city, error);
  run(db, "DROP TABLE temp.cycledock_station_list", error);
  return added;
}

int import_stn_df(const char* path, const StationColumns& columns,
                  const std::string& city) {
  Connection db = open_database(path);
  int added;
  try {
    // The list is stored whole or not at all.
    Transaction transaction(db, /* immediate */ true);
    added = import_stn_df(db.get(), columns, city);
    transaction.commit();
  } catch (const std::runtime_error&) {
    throw std::runtime_error("Unable to insert stations for " + city);
  }
  db.close();
  return added;
}

}  // namespace cycledock

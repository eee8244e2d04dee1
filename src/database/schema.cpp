#include <charconv>
#include <stdexcept>
#include <string>

#include "cities/cities.h"
#include "database/call_connection.h"
#include "database/database.h"
#include "sqlite_handles.h"

namespace cycledock {
namespace {

struct TableDefinition {
  const char* name;
  const char* create;
};

constexpr TableDefinition kTables[] = {
    {"trips",
     "CREATE TABLE trips (id integer primary key,city text,trip_duration "
     "numeric,start_time timestamp without time zone,stop_time timestamp "
     "without time zone,start_station_id text,end_station_id text,bike_id "
     "text,user_type text,birth_year text,gender text);"},
    {"stations",
     "CREATE TABLE stations (    id integer primary key,    city text,    "
     "stn_id text,    name text,    longitude text,    latitude text,    "
     "UNIQUE (stn_id, name));"},
    {"datafiles",
     "CREATE TABLE datafiles (    id integer primary key,    city text,    "
     "name text);"},
};

// Asking the catalogue also proves the file is an SQLite database.
bool table_exists(sqlite3* db, const char* table) {
  Statement query(db,
                  "SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                  "name = ?");
  if (!query) {
    throw std::runtime_error("Unable to create the database schema: " +
                             last_error(db));
  }
  sqlite3_bind_text(query.get(), 1, table, -1, SQLITE_STATIC);
  int rc = sqlite3_step(query.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw std::runtime_error("Unable to create the database schema: " +
                           last_error(db));
}

// The shortest text that reads back as `value`.
std::string number_text(double value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// The integer a text column holds ("1992", "1992.0"), else NULL: "",
// "NULL", "\N" and other words carry no number.
std::string integer_or_null(const std::string& column) {
  return "CASE WHEN " + column + " GLOB '*[0-9]*' AND " + column +
         " NOT GLOB '*[^0-9.]*' AND " + column + " NOT GLOB '*.*.*' AND CAST(" +
         column + " AS REAL) = CAST(" + column + " AS INTEGER) THEN CAST(" +
         column + " AS INTEGER) END";
}

// A plain decimal number as REAL, else NULL.
std::string real_or_null(const std::string& column) {
  return "CASE WHEN " + column + " GLOB '*[0-9]*' AND " + column +
         " NOT GLOB '*[^0-9.eE+-]*' THEN CAST(" + column + " AS REAL) END";
}

}  // namespace

std::string trips_view_sql() {
  std::string unit = "CASE city";
  for (const City& city : kCities) {
    unit += " WHEN '" + std::string(city.code) + "' THEN " +
            number_text(city.seconds_per_unit);
  }
  unit += " END";
  return "CREATE VIEW IF NOT EXISTS " + std::string(kTripsView) +
         " AS SELECT id, city, CASE WHEN typeof(trip_duration) IN "
         "('integer', 'real') THEN CAST(trip_duration AS REAL) * (" +
         unit +
         ") END AS duration_s, start_time, stop_time, start_station_id, "
         "end_station_id, NULLIF(bike_id, '') AS bike_id, CASE user_type "
         "WHEN '1' THEN 1 WHEN '0' THEN 0 END AS member, " +
         integer_or_null("birth_year") + " AS birth_year, " +
         integer_or_null("gender") + " AS gender FROM trips;";
}

std::string stations_view_sql() {
  return "CREATE VIEW IF NOT EXISTS " + std::string(kStationsView) +
         " AS SELECT id, city, stn_id, name, " + real_or_null("longitude") +
         " AS longitude, " + real_or_null("latitude") +
         " AS latitude FROM stations;";
}

void create_schema(sqlite3* db) {
  for (const TableDefinition& table : kTables) {
    if (table_exists(db, table.name)) continue;
    ExecResult created = exec_sql(db, table.create);
    if (!created.ok()) {
      throw std::runtime_error("Unable to create the database schema: " +
                               created.message);
    }
  }
  for (const std::string& view : {trips_view_sql(), stations_view_sql()}) {
    ExecResult created = exec_sql(db, view);
    if (!created.ok()) {
      throw std::runtime_error("Unable to create the database schema: " +
                               created.message);
    }
  }
}

int create_sqlite3_db(const char* path) {
  CallWaits waits(path, kDefaultTimeoutSeconds);
  Connection db = open_for_call(path, /* create */ true, waits);
  // Succeeds only where a spatial extension is loaded; harmless otherwise.
  exec_sql(db, "SELECT InitSpatialMetadata(1);");
  try {
    // One transaction: a killed call leaves all tables or none of them.
    Transaction transaction(db, /* immediate */ true);
    create_schema(db);
    transaction.commit();
  } catch (...) {
    waits.rethrow(db);
  }
  return 0;
}

}  // namespace cycledock

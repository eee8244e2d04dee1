#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cities/cities.h"
#include "cities/time_zones.h"
#include "database/call_connection.h"
#include "database/database.h"
#include "sqlite_handles.h"
#include "trip_row.h"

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
    {"station_names",
     "CREATE TABLE station_names (city text, stn_id text, name text, "
     "first_seen text, last_seen text, UNIQUE (city, stn_id, name));"},
    {"station_link_pairs",
     "CREATE TABLE station_link_pairs (city text, stn_id text, linked_stn_id "
     "text, distance_m real, same_name integer, UNIQUE (city, stn_id, "
     "linked_stn_id));"},
    {"cities",
     "CREATE TABLE cities (code text primary key, name text not null, "
     "time_zone text not null, seconds_per_unit real not null);"},
    {"zone_offsets",
     "CREATE TABLE zone_offsets (city text not null, local_from text not "
     "null, kind text not null, utc_offset_s integer not null, utc_until "
     "integer not null, later_offset_s integer, PRIMARY KEY (city, "
     "local_from)) WITHOUT ROWID;"},
    {"trip_details", kTripDetailsTableSql},
};

[[noreturn]] void schema_error(sqlite3* db) {
  throw std::runtime_error("Unable to create the database schema: " +
                           last_error(db));
}

void run_schema_sql(sqlite3* db, const std::string& sql) {
  ExecResult done = exec_sql(db, sql);
  if (!done.ok()) {
    throw std::runtime_error("Unable to create the database schema: " +
                             done.message);
  }
}

// The rows of the city table the database lacks or holds otherwise; rows
// of cities this version does not know are left as they are.
void write_city_rows(sqlite3* db) {
  Statement upsert(
      db,
      "INSERT INTO cities (code, name, time_zone, seconds_per_unit) VALUES "
      "(?, ?, ?, ?) ON CONFLICT (code) DO UPDATE SET name = excluded.name, "
      "time_zone = excluded.time_zone, seconds_per_unit = "
      "excluded.seconds_per_unit WHERE name IS NOT excluded.name OR "
      "time_zone IS NOT excluded.time_zone OR seconds_per_unit IS NOT "
      "excluded.seconds_per_unit");
  if (!upsert) schema_error(db);
  auto bind_text = [&](int column, std::string_view text) {
    sqlite3_bind_text(upsert.get(), column, text.data(),
                      static_cast<int>(text.size()), SQLITE_STATIC);
  };
  for (const City& city : kCities) {
    bind_text(1, city.code);
    bind_text(2, city.name);
    bind_text(3, city.time_zone);
    sqlite3_bind_double(upsert.get(), 4, city.seconds_per_unit);
    if (sqlite3_step(upsert.get()) != SQLITE_DONE) schema_error(db);
    sqlite3_reset(upsert.get());
  }
}

std::string clock_text(int64_t local_seconds) {
  const cctz::civil_second clock =
      cctz::civil_second(1970, 1, 1, 0, 0, 0) + local_seconds;
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d",
                static_cast<long long>(clock.year()), clock.month(),
                clock.day(), clock.hour(), clock.minute(), clock.second());
  return text;
}

const char* kind_text(ClockSpan::Kind kind) {
  switch (kind) {
    case ClockSpan::Kind::kGap:
      return "gap";
    case ClockSpan::Kind::kRepeated:
      return "repeated";
    case ClockSpan::Kind::kUnique:
      break;
  }
  return "unique";
}

// One row of zone_offsets, as text, for comparing with what is stored.
std::vector<std::string> span_row(const ClockSpan& span) {
  return {clock_text(span.local_from), kind_text(span.kind),
          std::to_string(span.offset_s), std::to_string(span.utc_until),
          span.kind == ClockSpan::Kind::kRepeated
              ? std::to_string(span.later_offset_s)
              : std::string()};
}

using SpanRows = std::vector<std::vector<std::string>>;

SpanRows stored_spans(sqlite3* db, const std::string& city) {
  Statement query(db,
                  "SELECT local_from, kind, utc_offset_s, utc_until, "
                  "later_offset_s FROM zone_offsets WHERE city = ? "
                  "ORDER BY local_from");
  if (!query) schema_error(db);
  sqlite3_bind_text(query.get(), 1, city.c_str(), -1, SQLITE_STATIC);
  SpanRows rows;
  int rc;
  while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < 5; ++i) {
      const unsigned char* text = sqlite3_column_text(query.get(), i);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) schema_error(db);
  return rows;
}

// The clock spans of each city's zone, from the system's zone data: the
// views turn clock times into instants with them, keyed by city so that
// they need no other table. A city's rows are rewritten only when they
// differ (new zone data, another zone); cities this version does not know
// are left as they are.
void write_zone_offsets(sqlite3* db) {
  std::map<std::string_view, SpanRows> zones;
  for (const City& city : kCities) {
    SpanRows& rows = zones[city.time_zone];
    if (rows.empty()) {
      for (const ClockSpan& span : clock_spans(time_zone_of(city))) {
        rows.push_back(span_row(span));
      }
    }
    const std::string code(city.code);
    if (rows == stored_spans(db, code)) continue;
    Statement remove(db, "DELETE FROM zone_offsets WHERE city = ?");
    Statement insert(db,
                     "INSERT INTO zone_offsets (city, local_from, kind, "
                     "utc_offset_s, utc_until, later_offset_s) VALUES (?, ?, "
                     "?, ?, ?, NULLIF(?, ''))");
    if (!remove || !insert) schema_error(db);
    sqlite3_bind_text(remove.get(), 1, code.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(remove.get()) != SQLITE_DONE) schema_error(db);
    sqlite3_bind_text(insert.get(), 1, code.c_str(), -1, SQLITE_STATIC);
    for (const std::vector<std::string>& row : rows) {
      for (int i = 0; i < 5; ++i) {
        sqlite3_bind_text(insert.get(), i + 2, row[i].c_str(), -1,
                          SQLITE_STATIC);
      }
      if (sqlite3_step(insert.get()) != SQLITE_DONE) schema_error(db);
      sqlite3_reset(insert.get());
    }
  }
}

std::string database_name(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  return file != nullptr && *file != '\0' ? file : "in memory";
}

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

// A column of the trip's row of `cities`. A subquery rather than a join, so
// that a query that reads none of the columns needing it (a count by
// station, read from an index alone) pays nothing for it.
std::string city_value(const std::string& column) {
  return "(SELECT c." + column + " FROM cities AS c WHERE c.code = t.city)";
}

// The zone_offsets row of the clock time `column` in the trip's city's
// zone: `value` over `o`, one search of the table's key. The text
// comparison keeps the key usable (the column's numeric affinity would
// otherwise apply to local_from).
std::string offset_lookup(const std::string& value, const std::string& column) {
  return "(SELECT " + value +
         " FROM zone_offsets AS o WHERE o.city = t.city AND o.local_from <= "
         "CAST(" +
         column + " AS TEXT) ORDER BY o.local_from DESC LIMIT 1)";
}

// The instant of a clock time in its span (gap times become the change).
std::string span_instant(const std::string& column) {
  return "min(unixepoch(" + column + ") - o.utc_offset_s, o.utc_until)";
}

// Instants are whole seconds since 1970 UTC: they compare and subtract as
// numbers across cities, and need no text formatted per row.
std::string start_utc_sql() {
  return offset_lookup(span_instant("t.start_time"), "t.start_time");
}

// A stop in the repeated hour is its first occurrence not before the start;
// only there is the start looked up as well.
std::string stop_utc_sql() {
  return offset_lookup(
      "CASE WHEN o.kind <> 'repeated' THEN " + span_instant("t.stop_time") +
          " ELSE (SELECT CASE WHEN s IS NULL OR f >= s OR l < s THEN f ELSE l "
          "END FROM (SELECT " +
          start_utc_sql() +
          " AS s, unixepoch(t.stop_time) - o.utc_offset_s AS f, "
          "unixepoch(t.stop_time) - o.later_offset_s AS l)) END",
      "t.stop_time");
}

// A value of the trip's side row, NULL without one. A subquery rather than
// a join: a query that names no side column (a count by station) then
// reads no side row, where SQLite keeps a join in an aggregate query.
std::string side_value(const std::string& expression) {
  return "(SELECT " + expression +
         " FROM trip_details AS d WHERE d.trip_id = t.id)";
}

}  // namespace

std::string trips_view_sql() {
  // Each city's unit from the database's own `cities` and its clock from
  // `zone_offsets`, so that a city a later version adds needs rows there,
  // not a new view.
  return "CREATE VIEW IF NOT EXISTS " + std::string(kTripsView) +
         " AS SELECT t.id AS id, t.city AS city, CASE WHEN "
         "typeof(t.trip_duration) IN ('integer', 'real') THEN "
         "CAST(t.trip_duration AS REAL) * " +
         city_value("seconds_per_unit") +
         " END AS "
         "duration_s, t.start_time AS start_time, t.stop_time AS stop_time, " +
         start_utc_sql() + " AS start_utc, " + stop_utc_sql() +
         " AS stop_utc, date(t.start_time) AS start_date, "
         "t.start_station_id AS start_station_id, t.end_station_id AS "
         "end_station_id, NULLIF(t.bike_id, '') AS bike_id, CASE t.user_type "
         "WHEN '1' THEN 1 WHEN '0' THEN 0 END AS member, " +
         integer_or_null("t.birth_year") + " AS birth_year, " +
         integer_or_null("t.gender") + " AS gender, " + side_value("ride_id") +
         " AS ride_id, " + side_value("rideable_type") + " AS rideable_type, " +
         side_value(real_or_null("start_lat")) + " AS start_lat, " +
         side_value(real_or_null("start_lng")) + " AS start_lng, " +
         side_value(real_or_null("end_lat")) + " AS end_lat, " +
         side_value(real_or_null("end_lng")) + " AS end_lng FROM trips AS t;";
}

std::string stations_view_sql() {
  // One row per key: a key stored under several names by an earlier
  // version shows the row of the name seen last (then the row stored
  // last). A position is a place on the globe, and not the 0, 0 some
  // cities publish for depots and test stations.
  const std::string placed =
      "lon BETWEEN -180 AND 180 AND lat BETWEEN -90 AND 90 AND NOT (lon = 0 "
      "AND lat = 0)";
  return "CREATE VIEW IF NOT EXISTS " + std::string(kStationsView) +
         " AS SELECT id, city, stn_id, name, CASE WHEN " + placed +
         " THEN lon END AS longitude, CASE WHEN " + placed +
         " THEN lat END AS latitude FROM (SELECT s.id AS id, s.city AS city, "
         "s.stn_id AS stn_id, s.name AS name, " +
         real_or_null("s.longitude") + " AS lon, " +
         real_or_null("s.latitude") +
         " AS lat FROM stations AS s WHERE s.id = (SELECT o.id FROM stations "
         "AS o LEFT JOIN station_names AS n ON n.city = o.city AND n.stn_id = "
         "o.stn_id AND n.name = o.name WHERE o.stn_id = s.stn_id ORDER BY "
         "n.last_seen DESC, o.id DESC LIMIT 1));";
}

std::string station_links_view_sql() {
  // Links of keys a removal took away go with them.
  return "CREATE VIEW IF NOT EXISTS " + std::string(kStationLinksView) +
         " AS SELECT l.city AS city, l.stn_id AS stn_id, l.linked_stn_id AS "
         "linked_stn_id, l.distance_m AS distance_m, l.same_name AS same_name "
         "FROM station_link_pairs AS l WHERE EXISTS (SELECT 1 FROM stations "
         "WHERE stn_id = l.stn_id) AND EXISTS (SELECT 1 FROM stations WHERE "
         "stn_id = l.linked_stn_id);";
}

int schema_version(sqlite3* db) {
  Statement query(db, "PRAGMA user_version");
  if (!query || sqlite3_step(query.get()) != SQLITE_ROW) {
    throw std::runtime_error("Unable to read the database schema version: " +
                             last_error(db));
  }
  return sqlite3_column_int(query.get(), 0);
}

void refuse_newer_schema(sqlite3* db) {
  const int version = schema_version(db);
  if (version <= kSchemaVersion) return;
  throw std::runtime_error(
      "Database " + database_name(db) + " has schema version " +
      std::to_string(version) + ", made by a newer version of cycledock " +
      "than this one (which knows versions up to " +
      std::to_string(kSchemaVersion) +
      "): update cycledock to use it. The database is left unchanged.");
}

void create_schema(sqlite3* db) {
  refuse_newer_schema(db);
  const int version = schema_version(db);
  for (const TableDefinition& table : kTables) {
    if (!table_exists(db, table.name)) run_schema_sql(db, table.create);
  }
  write_city_rows(db);
  write_zone_offsets(db);
  // Views of an older version are replaced by this version's; they hold no
  // data of their own.
  if (version < kSchemaVersion) {
    // An older station_names lacks the times; every stored name is one.
    ensure_station_names(db);
    run_schema_sql(db, "DROP VIEW IF EXISTS " + std::string(kTripsView));
    run_schema_sql(db, "DROP VIEW IF EXISTS " + std::string(kStationsView));
    run_schema_sql(db, "DROP VIEW IF EXISTS " + std::string(kStationLinksView));
  }
  for (const std::string& view :
       {trips_view_sql(), stations_view_sql(), station_links_view_sql()}) {
    run_schema_sql(db, view);
  }
  if (version != kSchemaVersion) {
    run_schema_sql(db,
                   "PRAGMA user_version = " + std::to_string(kSchemaVersion));
  }
}

int create_sqlite3_db(const char* path, double timeout_seconds) {
  CallWaits waits(path, timeout_seconds);
  Connection db = open_for_call(path, /* create */ true, waits);
  // Succeeds only where a spatial extension is loaded; harmless otherwise.
  exec_sql(db, "SELECT InitSpatialMetadata(1);");
  create_schema_for_call(db, waits);
  return 0;
}

}  // namespace cycledock

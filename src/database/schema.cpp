#include <stdexcept>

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

}  // namespace

void create_schema(sqlite3* db) {
  for (const TableDefinition& table : kTables) {
    if (table_exists(db, table.name)) continue;
    ExecResult created = exec_sql(db, table.create);
    if (!created.ok()) {
      throw std::runtime_error("Unable to create the database schema: " +
                               created.message);
    }
  }
}

int create_sqlite3_db(const char* path) {
  Connection db = open_database(path, /* create */ true);
  // Succeeds only where a spatial extension is loaded; harmless otherwise.
  exec_sql(db, "SELECT InitSpatialMetadata(1);");
  // One transaction: a killed call leaves all tables or none of them. On a
  // failure the connection's close rolls it back.
  auto run = [&db](const char* sql) {
    ExecResult done = exec_sql(db, sql);
    if (!done.ok()) {
      throw std::runtime_error("Unable to create the database schema: " +
                               done.message);
    }
  };
  run("BEGIN IMMEDIATE");
  create_schema(db);
  run("COMMIT");
  db.close();
  return 0;
}

}  // namespace cycledock

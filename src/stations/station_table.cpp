#include <stdexcept>

#include "sqlite_handles.h"
#include "stations/stations.h"
#include "text_utils.h"

namespace cycledock {

void append_sql_literal(std::string& out, std::string_view text) {
  out.push_back('\'');
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
}

bool add_station(StationValueMap* stations, std::string_view key,
                 std::string_view city, std::string_view name,
                 std::string_view latitude, std::string_view longitude) {
  // A known station is the common case on every line: ask for it first.
  if (stations->contains(key)) return false;
  if (!is_plain_decimal(latitude) || !is_plain_decimal(longitude)) return false;
  auto at = stations->lower_bound(key);
  std::string value = "(";
  append_sql_literal(value, city);
  value.push_back(',');
  append_sql_literal(value, key);
  value.push_back(',');
  append_sql_literal(value, name);
  value.push_back(',');
  value.append(latitude);
  value.push_back(',');
  value.append(longitude);
  value.push_back(')');
  stations->emplace_hint(at, std::string(key), std::move(value));
  return true;
}

int import_to_station_table(sqlite3* db, const StationValueMap& stations) {
  if (stations.empty()) return 0;
  std::string sql =
      "INSERT OR IGNORE INTO stations (city, stn_id, name, latitude, "
      "longitude) VALUES ";
  bool first = true;
  for (const auto& entry : stations) {
    if (!first) sql += ", ";
    sql += entry.second;
    first = false;
  }
  sql += ";";
  if (!exec_sql(db, sql).ok()) {
    throw std::runtime_error("Unable to insert stations into station table");
  }
  // Only meaningful where a spatial extension is loaded; failures are ignored.
  exec_sql(
      db, "SELECT AddGeometryColumn('stations', 'geom', 4326, 'POINT', 'XY');");
  return exec_sql(
             db,
             "UPDATE stations SET geom = MakePoint(longitude, latitude, 4326);")
      .code;
}

}  // namespace cycledock

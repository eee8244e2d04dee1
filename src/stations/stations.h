#pragma once
// Stations: the map readers fill during a trip import, its writer, and the
// import of station lists handed over from R.

#include <sqlite3.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cycledock {

// Station key (city code + source id) to the text of one SQL row value
// "('city','key','name',lat,lon)". Keys order as plain bytes; std::less<>
// lets readers look up a view without building a string.
using StationValueMap = std::map<std::string, std::string, std::less<>>;

// Appends `text` as an SQL string literal, single quotes doubled.
void append_sql_literal(std::string& out, std::string_view text);

// Adds the station under `key` unless the key is present or a coordinate is
// not a plain decimal number. Returns whether an entry was added.
bool add_station(StationValueMap* stations, std::string_view key,
                 std::string_view city, std::string_view name,
                 std::string_view latitude, std::string_view longitude);

// Writes all stations of the map with one statement, then asks for the
// spatial column. Returns the code of the geometry update; an empty map
// executes nothing and returns 0.
int import_to_station_table(sqlite3* db, const StationValueMap& stations);

// Station columns as texts, one element per row.
struct StationColumns {
  std::vector<std::string> id, name, lon, lat;
};

// Writes the station list into `stations` in batches of 101, then 100 rows.
// Returns the number of rows the table gained.
int import_stn_df(const char* path, const StationColumns& columns,
                  const std::string& city);

}  // namespace cycledock

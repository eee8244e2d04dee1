#pragma once
// Stations: the map readers fill during a trip import, its writer, and the
// import of station lists handed over from R.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace cycledock {

// Station key (city code + source id) to the text of one SQL row value
// "('city','key','name',lat,lon)". Keys order as plain bytes (the order the
// writer lists them in); std::less<> lets readers look up a view without
// building a string.
//
// Readers ask on every line whether a station is known; contains() answers
// from a hash set of the keys found so far rather than walking the tree. The
// set holds views of the map's own keys, which stay in place while their
// entries live: entries are never removed (erase and clear are withheld), and
// a copy starts with an empty set.
class StationValueMap : public std::map<std::string, std::string, std::less<>> {
 public:
  using Map = std::map<std::string, std::string, std::less<>>;
  using Map::Map;
  StationValueMap() = default;
  StationValueMap(const StationValueMap& other) : Map(other) {}
  StationValueMap& operator=(const StationValueMap& other) {
    Map::operator=(other);
    known_.clear();
    return *this;
  }

  bool contains(std::string_view key) const {
    if (known_.find(key) != known_.end()) return true;
    auto at = Map::find(key);
    if (at == Map::end()) return false;
    known_.insert(at->first);
    return true;
  }

 private:
  using Map::clear;
  using Map::erase;
  using Map::extract;
  using Map::swap;

  // FNV-1a: keys are a few bytes, too short to pay for a stronger hash.
  struct KeyHash {
    size_t operator()(std::string_view key) const noexcept {
      uint64_t hash = 14695981039346656037ull;
      for (char c : key) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
      }
      return static_cast<size_t>(hash);
    }
  };
  mutable std::unordered_set<std::string_view, KeyHash> known_;
};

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

#pragma once
// Stations: the map readers fill during a trip import, its writer, and the
// import of station lists handed over from R.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cycledock {

// Station key (city code + source id) to the text of one SQL row value
// "('city','key','name',lat,lon)". Keys order as plain bytes (the order the
// writer lists them in); std::less<> lets readers look up a view without
// building a string.
//
// Readers ask on every line whether a station is known; contains() answers
// from a small open-addressing table of the keys found so far rather than
// walking the tree. The table holds views of the map's own keys, which stay
// in place while their entries live: entries are never removed (erase and
// clear are withheld), and a copy starts with an empty table.
class StationValueMap : public std::map<std::string, std::string, std::less<>> {
 public:
  using Map = std::map<std::string, std::string, std::less<>>;
  using Map::Map;
  StationValueMap() = default;
  StationValueMap(const StationValueMap& other) : Map(other) {}
  StationValueMap& operator=(const StationValueMap& other) {
    Map::operator=(other);
    slots_.clear();
    used_ = 0;
    return *this;
  }

  bool contains(std::string_view key) const {
    const size_t mask = slots_.size() - 1;
    if (!slots_.empty()) {
      for (size_t i = hash(key) & mask; slots_[i].data() != nullptr;
           i = (i + 1) & mask) {
        if (slots_[i] == key) return true;
      }
    }
    auto at = Map::find(key);
    if (at == Map::end()) return false;
    remember(at->first);
    return true;
  }

 private:
  using Map::clear;
  using Map::erase;
  using Map::extract;
  using Map::swap;

  // FNV-1a with its high bits folded in, as the table uses the low ones.
  static size_t hash(std::string_view key) {
    uint64_t hash = 14695981039346656037ull;
    for (char c : key) {
      hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return static_cast<size_t>(hash ^ (hash >> 32));
  }

  // Keeps the table at most half full; its size is a power of two.
  void remember(std::string_view key) const {
    if (2 * (used_ + 1) > slots_.size()) {
      std::vector<std::string_view> old(slots_.empty() ? 64
                                                       : 2 * slots_.size());
      old.swap(slots_);
      used_ = 0;
      for (std::string_view kept : old) {
        if (kept.data() != nullptr) remember(kept);
      }
    }
    const size_t mask = slots_.size() - 1;
    size_t i = hash(key) & mask;
    while (slots_[i].data() != nullptr) i = (i + 1) & mask;
    slots_[i] = key;
    ++used_;
  }

  mutable std::vector<std::string_view> slots_;  // empty slot: null data
  mutable size_t used_ = 0;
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

// The rows of `stations`; 0 when it cannot be counted.
int get_stn_table_size(sqlite3* db);

// Station columns as texts, one element per row.
struct StationColumns {
  std::vector<std::string> id, name, lon, lat;
};

// Merges the station list into `stations`, one row per key: a key stored
// before takes the list's name and position (its earlier names are kept in
// `station_names`, which the DC register reads too), a new key is added.
// Returns the number of keys added. The path form is one transaction.
int import_stn_df(const char* path, const StationColumns& columns,
                  const std::string& city);
// The same on an open connection, inside the caller's transaction if any.
int import_stn_df(sqlite3* db, const StationColumns& columns,
                  const std::string& city);

}  // namespace cycledock

#pragma once
// What several cities' readers bind alike: a city-prefixed station recorded
// in the station map, a customer's rider fields, and quoted lines whose
// missing values are written "\N".

#include <string>
#include <string_view>

#include "stations/stations.h"
#include "text_utils.h"
#include "trip_row.h"

namespace cycledock {

// One station as a trip line gives it.
struct StationFields {
  std::string_view id, name, latitude, longitude;
};

// Binds the station id `city` + `station.id` to `param`. When `record`, a
// station the map does not hold yet is added (add_station keeps numeric
// coordinates only); `bare_name` drops the name's apostrophes first, which
// costs a copy only for a new station. Two run on every line of four
// layouts: inline in the reader, as each reader's own copy was.
[[gnu::always_inline]] inline void bind_station(TripRow& row, int param,
                                                StationValueMap* stations,
                                                std::string_view city,
                                                const StationFields& station,
                                                bool record, bool bare_name) {
  row.bind_prefixed(param, city, station.id);
  if (!record) return;
  const std::string& key = row.buffer(param);
  if (stations->contains(key)) return;
  if (!bare_name) {
    add_station(stations, key, city, station.name, station.latitude,
                station.longitude);
    return;
  }
  std::string name;
  remove_apostrophes(station.name, &name);
  add_station(stations, key, city, name, station.latitude, station.longitude);
}

// A customer's rider fields: user type "0", birth year and gender the empty
// text ("" rather than an empty view: a null pointer would bind SQL NULL).
inline void bind_customer(TripRow& row) {
  row.bind_view(kUserType, std::string_view("0"));
  row.bind_view(kBirthYear, std::string_view(""));
  row.bind_view(kGender, std::string_view(""));
}

// The line with every "\N" written as an empty quoted field, so quoted
// splitting sees a missing value as an empty field; copies only when needed.
inline std::string_view missing_as_empty_fields(TripRow& row,
                                                std::string_view line) {
  return replace_all_copy(line, kMissingMarker, "\"\"", &row.line_copy());
}

}  // namespace cycledock

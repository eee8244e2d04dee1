#pragma once
// The seven cities and what the rest of the package needs to know of each:
// one row per city, asked by the import, the store, the views and R.

#include <array>
#include <string_view>

namespace cycledock {

struct City {
  std::string_view code;       // "ny"
  std::string_view name;       // "New York", as error messages name it
  bool writes_stations;        // its trip files carry station coordinates
  double seconds_per_unit;     // the unit of its stored trip_duration
  std::string_view time_zone;  // the zone of its published clock times
};

inline constexpr std::array<City, 7> kCities = {{
    {"ny", "New York", true, 1.0, "America/New_York"},
    {"bo", "Boston", true, 1.0, "America/New_York"},
    {"ch", "Chicago", false, 1.0, "America/Chicago"},
    {"dc", "Washington DC", false, 0.001, "America/New_York"},
    {"lo", "London", false, 1.0, "Europe/London"},
    {"la", "Los Angeles", true, 60.0, "America/Los_Angeles"},
    {"ph", "Philadelphia", true, 60.0, "America/New_York"},
}};

// The city of `code`, or nullptr for an unknown code.
inline const City* find_city(std::string_view code) {
  for (const City& city : kCities) {
    if (city.code == code) return &city;
  }
  return nullptr;
}

}  // namespace cycledock

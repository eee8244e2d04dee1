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
  // Where the city lists its published files: an S3 bucket listing or an
  // HTML page of links. Only R reads it; an option can override it.
  std::string_view listing_url;
};

inline constexpr std::array<City, 7> kCities = {{
    {"ny", "New York", true, 1.0, "America/New_York",
     "https://s3.amazonaws.com/tripdata/"},
    {"bo", "Boston", true, 1.0, "America/New_York",
     "https://s3.amazonaws.com/hubway-data/"},
    {"ch", "Chicago", false, 1.0, "America/Chicago",
     "https://divvy-tripdata.s3.amazonaws.com/"},
    {"dc", "Washington DC", false, 0.001, "America/New_York",
     "https://s3.amazonaws.com/capitalbikeshare-data/"},
    {"lo", "London", false, 1.0, "Europe/London",
     "https://cycling.data.tfl.gov.uk/"},
    {"la", "Los Angeles", true, 60.0, "America/Los_Angeles",
     "https://bikeshare.metro.net/about/data/"},
    {"ph", "Philadelphia", true, 60.0, "America/New_York",
     "https://www.rideindego.com/about/data/"},
}};

// The city of `code`, or nullptr for an unknown code.
inline const City* find_city(std::string_view code) {
  for (const City& city : kCities) {
    if (city.code == code) return &city;
  }
  return nullptr;
}

}  // namespace cycledock

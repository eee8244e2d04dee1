#pragma once
// The seven cities and what the rest of the package needs to know of each:
// one row per city, asked by the import, the store, the views and R.

#include <array>
#include <string_view>

namespace cycledock {

// Bounds in degrees around all of a city's service area, generous so that
// new stations stay inside; no two cities' boxes overlap.
struct Box {
  double south, west, north, east;
  bool holds(double latitude, double longitude) const {
    return latitude >= south && latitude <= north && longitude >= west &&
           longitude <= east;
  }
};

struct City {
  std::string_view code;       // "ny"
  std::string_view name;       // "New York", as error messages name it
  bool writes_stations;        // its trip files carry station coordinates
  double seconds_per_unit;     // the unit of its stored trip_duration
  std::string_view time_zone;  // the zone of its published clock times
  // Where the city lists its published files: an S3 bucket listing or an
  // HTML page of links. Only R reads it; an option can override it.
  std::string_view listing_url;
  Box box;  // where its trips start: tells another city's file
};

inline constexpr std::array<City, 7> kCities = {{
    {"ny", "New York", true, 1.0, "America/New_York",
     "https://s3.amazonaws.com/tripdata/", Box{40.45, -74.35, 41.05, -73.65}},
    {"bo", "Boston", true, 1.0, "America/New_York",
     "https://s3.amazonaws.com/hubway-data/",
     Box{42.10, -71.40, 42.65, -70.80}},
    {"ch", "Chicago", false, 1.0, "America/Chicago",
     "https://divvy-tripdata.s3.amazonaws.com/",
     Box{41.55, -88.05, 42.20, -87.40}},
    {"dc", "Washington DC", false, 0.001, "America/New_York",
     "https://s3.amazonaws.com/capitalbikeshare-data/",
     Box{38.65, -77.55, 39.25, -76.75}},
    {"lo", "London", false, 1.0, "Europe/London",
     "https://cycling.data.tfl.gov.uk/", Box{51.35, -0.40, 51.70, 0.15}},
    {"la", "Los Angeles", true, 60.0, "America/Los_Angeles",
     "https://bikeshare.metro.net/about/data/",
     Box{33.60, -118.70, 34.35, -117.95}},
    {"ph", "Philadelphia", true, 60.0, "America/New_York",
     "https://www.rideindego.com/about/data/",
     Box{39.85, -75.35, 40.15, -75.00}},
}};

// The city of `code`, or nullptr for an unknown code.
inline const City* find_city(std::string_view code) {
  for (const City& city : kCities) {
    if (city.code == code) return &city;
  }
  return nullptr;
}

}  // namespace cycledock

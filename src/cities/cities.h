#pragma once
// The cities: one row each, holding everything the import, the store, the
// views, the docs and R need to know of a city. Everything else loops over
// this table; adding a city is adding its row (and its layouts).

#include <iterator>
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
  std::string_view name;       // "New York", as messages name it
  std::string_view time_zone;  // the zone of its published clock times
  double seconds_per_unit;     // the unit of its stored trip_duration
  // Some of its files name stations only, placed by the city's station
  // list, which a store must load before reading them.
  bool needs_station_list;
  // Its files may give stations for the `stations` table.
  bool gives_stations;
  // The layout that reads a header no layout row knows, by column position.
  std::string_view positional_layout;
  // Where the city lists its published files: an S3 bucket listing or an
  // HTML page of links. Only R reads it; an option can override it.
  std::string_view listing_url;
  Box box;  // where its trips start: tells another city's file
};

inline constexpr City kCities[] = {
    {"ny", "New York", "America/New_York", 1.0, false, true, "ny-by-position",
     "https://s3.amazonaws.com/tripdata/", Box{40.45, -74.35, 41.05, -73.65}},
    {"bo", "Boston", "America/New_York", 1.0, false, true, "bo-by-position",
     "https://s3.amazonaws.com/hubway-data/",
     Box{42.10, -71.40, 42.65, -70.80}},
    {"ch", "Chicago", "America/Chicago", 1.0, false, true, "ch-by-position",
     "https://divvy-tripdata.s3.amazonaws.com/",
     Box{41.55, -88.05, 42.20, -87.40}},
    {"dc", "Washington DC", "America/New_York", 0.001, true, true,
     "dc-by-position", "https://s3.amazonaws.com/capitalbikeshare-data/",
     Box{38.65, -77.55, 39.25, -76.75}},
    {"lo", "London", "Europe/London", 1.0, false, true, "lo-by-position",
     "https://cycling.data.tfl.gov.uk/", Box{51.35, -0.40, 51.70, 0.15}},
    {"la", "Los Angeles", "America/Los_Angeles", 60.0, false, true,
     "la-by-position", "https://bikeshare.metro.net/about/data/",
     Box{33.60, -118.70, 34.35, -117.95}},
    {"ph", "Philadelphia", "America/New_York", 60.0, false, true,
     "ph-by-position", "https://www.rideindego.com/about/data/",
     Box{39.85, -75.35, 40.15, -75.00}},
};

inline constexpr size_t kCityCount = std::size(kCities);

// The city of `code`, or nullptr for an unknown code.
inline const City* find_city(std::string_view code) {
  for (const City& city : kCities) {
    if (city.code == code) return &city;
  }
  return nullptr;
}

// The row's place in the table, for per-city caches.
inline size_t city_index(const City& city) {
  return static_cast<size_t>(&city - kCities);
}

}  // namespace cycledock

#pragma once
// Station lists as a store: one transaction that creates what is missing of
// the schema, merges the list into `stations` and `station_names`, and
// renews the city's links between keys of one physical station.

#include <sqlite3.h>

#include <string>

#include "stations/stations.h"

namespace cycledock {

// The city's clock time now, "YYYY-MM-DD HH:MM:SS": when a station list
// without a time of its own was seen.
std::string clock_now(const std::string& city);

// The city's clock time of an instant (seconds since 1970 UTC).
std::string clock_time_of(const std::string& city, long long utc_seconds);

// Stores the list for `city` as seen at `seen` (clock_now() when empty),
// waiting up to `timeout_seconds` for a database another connection
// holds; creates the database when missing. Returns the number of keys
// added.
int store_station_list(const std::string& path, const StationColumns& columns,
                       const std::string& city, const std::string& seen,
                       double timeout_seconds);

}  // namespace cycledock

// Station lists handed over from R. A list is a sighting of each of its
// stations at one time: a key stored before takes the list's name and
// position unless trips saw it later, and every name a key had is kept in
// `station_names`, which the DC register reads too.

#include <stdexcept>
#include <string>
#include <vector>

#include "sqlite_handles.h"
#include "stations/stations.h"
#include "text_utils.h"

namespace cycledock {
namespace {

// Both coordinates plain decimals, or both empty (no position).
bool coordinates_readable(const std::string& lon, const std::string& lat) {
  if (lon.empty() && lat.empty()) return true;
  return is_plain_decimal(lon) && is_plain_decimal(lat);
}

}  // namespace

int import_stn_df(sqlite3* db, const StationColumns& columns,
                  const std::string& city, const std::string& seen) {
  const size_t rows = columns.id.size();
  if (columns.name.size() != rows || columns.lon.size() != rows ||
      columns.lat.size() != rows) {
    throw std::invalid_argument(
        "Station columns id, name, lon and lat differ in length");
  }
  const std::string error = "Unable to insert stations for " + city;
  StationValueMap list;
  std::vector<std::string> order;  // new keys take ids in list order
  std::string key;
  for (size_t i = 0; i < rows; ++i) {
    if (!coordinates_readable(columns.lon[i], columns.lat[i])) {
      throw std::runtime_error(error);
    }
    key.assign(city).append(columns.id[i]);
    if (list.contains(key)) {
      add_station(&list, key, city, columns.name[i], columns.lat[i],
                  columns.lon[i], seen);
      continue;
    }
    order.push_back(key);
    // A row without name or position still makes its key a station.
    if (!add_station(&list, key, city, columns.name[i], columns.lat[i],
                     columns.lon[i], seen)) {
      list.emplace(key,
                   StationEntry{city, {StationName{"", seen, seen, {}, {}}}});
    }
  }
  try {
    return write_stations(db, list, &order);
  } catch (const std::runtime_error&) {
    throw std::runtime_error(error);
  }
}

int import_stn_df(const char* path, const StationColumns& columns,
                  const std::string& city, const std::string& seen) {
  Connection db = open_database(path);
  int added;
  try {
    // The list is stored whole or not at all.
    Transaction transaction(db, /* immediate */ true);
    added = import_stn_df(db.get(), columns, city, seen);
    transaction.commit();
  } catch (const std::runtime_error&) {
    throw std::runtime_error("Unable to insert stations for " + city);
  }
  db.close();
  return added;
}

}  // namespace cycledock

// Links between the keys of one physical station: a city that changed its
// station ids (New York's in 2021) publishes one station under two keys.
// Two keys of a city are linked when their positions lie within
// kNearMetres, or when they share a name and lie within kSameNameMetres
// (or either has no position, as London's and older Chicago's have not).

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sqlite_handles.h"
#include "stations/stations.h"

namespace cycledock {
namespace {

constexpr double kNearMetres = 25;
constexpr double kSameNameMetres = 500;
constexpr double kEarthRadiusMetres = 6371008.8;
constexpr double kPi = 3.14159265358979323846;

struct Place {
  std::string key;
  bool placed = false;
  double latitude = 0, longitude = 0;
};

struct Link {
  double metres = -1;  // -1: a key has no position
  bool same_name = false;
};

[[noreturn]] void link_failed() {
  throw std::runtime_error("Unable to link stations: " +
                           std::string("the station tables cannot be read"));
}

double radians(double degrees) { return degrees * kPi / 180; }

double metres_between(const Place& a, const Place& b) {
  const double dlat = radians(b.latitude - a.latitude);
  const double dlon = radians(b.longitude - a.longitude);
  const double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
                   std::cos(radians(a.latitude)) *
                       std::cos(radians(b.latitude)) * std::sin(dlon / 2) *
                       std::sin(dlon / 2);
  return 2 * kEarthRadiusMetres * std::asin(std::min(1.0, std::sqrt(h)));
}

// The city's keys with their positions, as stations_clean shows them.
std::vector<Place> places_of(sqlite3* db, const std::string& city) {
  Statement query(db,
                  "SELECT stn_id, latitude, longitude FROM stations_clean "
                  "WHERE city = ?1 ORDER BY stn_id");
  if (!query) link_failed();
  sqlite3_bind_text(query.get(), 1, city.data(), static_cast<int>(city.size()),
                    SQLITE_TRANSIENT);
  std::vector<Place> places;
  while (sqlite3_step(query.get()) == SQLITE_ROW) {
    Place place;
    place.key = column_text(query.get(), 0);
    place.placed = sqlite3_column_type(query.get(), 1) != SQLITE_NULL &&
                   sqlite3_column_type(query.get(), 2) != SQLITE_NULL;
    place.latitude = sqlite3_column_double(query.get(), 1);
    place.longitude = sqlite3_column_double(query.get(), 2);
    places.push_back(std::move(place));
  }
  return places;
}

// Name to the city's keys that had it.
std::map<std::string, std::vector<std::string>> keys_by_name(
    sqlite3* db, const std::string& city) {
  Statement query(db,
                  "SELECT DISTINCT name, stn_id FROM station_names WHERE city "
                  "= ?1 AND name <> '' ORDER BY name, stn_id");
  if (!query) link_failed();
  sqlite3_bind_text(query.get(), 1, city.data(), static_cast<int>(city.size()),
                    SQLITE_TRANSIENT);
  std::map<std::string, std::vector<std::string>> keys;
  while (sqlite3_step(query.get()) == SQLITE_ROW) {
    keys[column_text(query.get(), 0)].push_back(column_text(query.get(), 1));
  }
  return keys;
}

std::map<std::pair<std::string, std::string>, Link> find_links(
    sqlite3* db, const std::string& city) {
  std::vector<Place> places = places_of(db, city);
  std::map<std::string, const Place*> by_key;
  for (const Place& place : places) by_key[place.key] = &place;
  std::map<std::pair<std::string, std::string>, Link> links;

  // Near: a sweep over the placed keys in order of latitude.
  std::vector<const Place*> placed;
  for (const Place& place : places) {
    if (place.placed) placed.push_back(&place);
  }
  std::sort(placed.begin(), placed.end(), [](const Place* a, const Place* b) {
    return a->latitude < b->latitude;
  });
  const double degrees_near = kNearMetres / kEarthRadiusMetres * 180 / kPi;
  for (size_t i = 0; i < placed.size(); ++i) {
    for (size_t j = i + 1;
         j < placed.size() &&
         placed[j]->latitude - placed[i]->latitude <= degrees_near;
         ++j) {
      const double metres = metres_between(*placed[i], *placed[j]);
      if (metres > kNearMetres) continue;
      const auto& [a, b] = std::minmax(placed[i]->key, placed[j]->key);
      links[{a, b}].metres = metres;
    }
  }

  // Same name: every pair of keys that had it, unless far apart.
  for (const auto& [name, keys] : keys_by_name(db, city)) {
    for (size_t i = 0; i < keys.size(); ++i) {
      for (size_t j = i + 1; j < keys.size(); ++j) {
        auto a = by_key.find(keys[i]);
        auto b = by_key.find(keys[j]);
        if (a == by_key.end() || b == by_key.end() || keys[i] == keys[j]) {
          continue;
        }
        Link link;
        link.same_name = true;
        if (a->second->placed && b->second->placed) {
          link.metres = metres_between(*a->second, *b->second);
          if (link.metres > kSameNameMetres) continue;
        }
        links[std::minmax(keys[i], keys[j])] = link;
      }
    }
  }
  return links;
}

}  // namespace

void link_stations(sqlite3* db, const std::string& city) {
  // A database an earlier version made gains the view with its next store.
  if (!Statement(db, "SELECT 1 FROM stations_clean LIMIT 0")) return;
  const auto links = find_links(db, city);
  Statement clear(db, "DELETE FROM station_link_pairs WHERE city = ?1");
  Statement insert(db,
                   "INSERT INTO station_link_pairs (city, stn_id, "
                   "linked_stn_id, distance_m, same_name) VALUES (?1, ?2, ?3, "
                   "?4, ?5)");
  if (!clear || !insert) link_failed();
  sqlite3_bind_text(clear.get(), 1, city.data(), static_cast<int>(city.size()),
                    SQLITE_TRANSIENT);
  if (sqlite3_step(clear.get()) != SQLITE_DONE) link_failed();
  auto write = [&](const std::string& from, const std::string& to,
                   const Link& link) {
    sqlite3_bind_text(insert.get(), 1, city.data(),
                      static_cast<int>(city.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert.get(), 2, from.data(),
                      static_cast<int>(from.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert.get(), 3, to.data(), static_cast<int>(to.size()),
                      SQLITE_TRANSIENT);
    if (link.metres < 0) {
      sqlite3_bind_null(insert.get(), 4);
    } else {
      // To the centimetre: what a position in degrees can tell.
      sqlite3_bind_double(insert.get(), 4, std::round(link.metres * 100) / 100);
    }
    sqlite3_bind_int(insert.get(), 5, link.same_name ? 1 : 0);
    const int rc = sqlite3_step(insert.get());
    sqlite3_reset(insert.get());
    if (rc != SQLITE_DONE) link_failed();
  };
  for (const auto& [pair, link] : links) {
    write(pair.first, pair.second, link);
    write(pair.second, pair.first, link);
  }
}

}  // namespace cycledock

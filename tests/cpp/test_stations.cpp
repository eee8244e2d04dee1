#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "stations/stations.h"
#include "test_support.h"

using cycledock::add_station;
using cycledock::import_to_station_table;
using cycledock::StationValueMap;
using cycledock::testing::memory_db;
using cycledock::testing::query;
using cycledock::testing::Row;

namespace {

std::vector<Row> stored_stations(sqlite3* db) {
  return query(
      db,
      "SELECT id, city, stn_id, name, longitude, latitude FROM stations "
      "ORDER BY id");
}

// Counts the statements a connection runs while it is being traced.
int count_statements(unsigned, void* counter, void*, void*) {
  ++*static_cast<int*>(counter);
  return 0;
}

}  // namespace

TEST(AddStation, KeepsEveryNameWithItsTimesAndTheLatestPosition) {
  StationValueMap map;
  EXPECT_TRUE(add_station(&map, "bo1", "bo", "First", "42.1", "-71.1",
                          "2015-03-01 10:00:00"));
  // Later in time, renamed and moved; an earlier line of the first name
  // widens its times but places nothing.
  EXPECT_FALSE(add_station(&map, "bo1", "bo", "Second", "42.2", "-71.2",
                           "2016-05-01 09:00:00"));
  EXPECT_FALSE(add_station(&map, "bo1", "bo", "First", "42.0", "-71.0",
                           "2014-01-01 00:00:00"));
  // Again under the name of the last sighting: earlier still, and a second
  // after its last time (the times' last characters differ).
  EXPECT_FALSE(
      add_station(&map, "bo1", "bo", "First", "", "", "2013-06-01 00:00:00"));
  EXPECT_FALSE(
      add_station(&map, "bo1", "bo", "First", "", "", "2015-03-01 10:00:01"));
  const cycledock::StationEntry& entry = map.at("bo1");
  ASSERT_EQ(entry.names.size(), 2u);
  EXPECT_EQ(entry.names[0].name, "First");
  EXPECT_EQ(entry.names[0].first_seen, "2013-06-01 00:00:00");
  EXPECT_EQ(entry.names[0].last_seen, "2015-03-01 10:00:01");
  EXPECT_EQ(entry.latest_name().name, "Second");
  ASSERT_NE(entry.position(), nullptr);
  EXPECT_EQ(entry.position()->latitude, "42.2");
  EXPECT_EQ(entry.position()->longitude, "-71.2");
}

// Keys and names are compared a word at a time, short ones by a few bytes
// read twice: texts of every length that differ in one byte anywhere stay
// apart, and each finds its own entry again.
TEST(AddStation, TellsKeysAndNamesOfEveryLengthApart) {
  StationValueMap map;
  std::vector<std::string> keys;
  for (size_t n = 1; n <= 25; ++n) {
    const std::string base(n, 'k');
    keys.push_back(base);
    for (size_t at = 0; at < n; ++at) {
      std::string key = base;
      key[at] = 'x';
      keys.push_back(key);
    }
  }
  for (const std::string& key : keys) {
    EXPECT_TRUE(
        add_station(&map, key, "ny", key, "", "", "2020-01-01 00:00:00"))
        << key;
  }
  ASSERT_EQ(map.size(), keys.size());
  for (const std::string& key : keys) {
    // A later sighting under another name of the same length is a new name.
    std::string other = key;
    other.back() = other.back() == 'k' ? 'y' : 'k';
    EXPECT_FALSE(
        add_station(&map, key, "ny", key, "", "", "2020-01-01 00:00:01"));
    EXPECT_FALSE(
        add_station(&map, key, "ny", other, "", "", "2020-01-01 00:00:02"));
    const cycledock::StationEntry* entry = map.find_entry(key);
    ASSERT_NE(entry, nullptr) << key;
    ASSERT_EQ(entry->names.size(), 2u) << key;
    EXPECT_EQ(entry->names[0].name, key);
    EXPECT_EQ(entry->names[0].last_seen, "2020-01-01 00:00:01");
    EXPECT_EQ(entry->names[1].name, other);
  }
  EXPECT_EQ(map.find_entry("kkkkkkkkkkkkkkkkkkkkkkkkkk"), nullptr);
  EXPECT_EQ(map.find_entry("kxx"), nullptr);
}

namespace {

// Everything an entry holds, as one text.
std::string dump(const cycledock::StationEntry& entry) {
  std::string out = entry.city + " current " + std::to_string(entry.current) +
                    " latest " + std::to_string(entry.latest);
  for (const cycledock::StationName& name : entry.names) {
    out += " [" + name.name + "|" + name.first_seen + "|" + name.last_seen +
           "|" + name.latitude + "|" + name.longitude + "]";
  }
  return out;
}

std::map<std::string, std::string> dump(const StationValueMap& map) {
  std::map<std::string, std::string> out;
  for (const auto& [key, entry] : map) out[key] = dump(entry);
  return out;
}

}  // namespace

// Most sightings are answered from the lookup table's copy of the key's
// current name; a map copied before every sighting has no table, so each
// of its sightings takes the entries' own path. Both must end alike, and
// the copy must be written back wherever the entries are read, for keys,
// names and positions of every size, times in and out of order and of
// other forms, renames and coordinates that are no numbers.
TEST(AddStation, TheLookupTablesCopyEndsAsTheEntriesOwnPath) {
  const std::vector<std::string> keys = {"ny72", "ny5905.14", "chTA1307000039",
                                         "ny-a-key-longer-than-sixteen"};
  // The two long names fit the slot with short coordinates or none.
  const std::vector<std::string> names = {"W 52 St & 11 Ave",
                                          "Frederick Douglass Blvd & W 108 St",
                                          "",
                                          "Caf\xe9 Sq",
                                          std::string(50, 'n'),
                                          std::string(82, 'n')};
  const std::vector<std::pair<std::string, std::string>> places = {
      {"40.76727216", "-73.99392888"},
      {"40.74572011698037", "-73.94114687805298"},
      {"40.745720116980370000", "-73.941146878052980000"},
      {"", ""},
      {"NA", "-73.9"},
      {"40.7", "NA"},
      {"40.7", "-74e0"}};
  std::mt19937 random(20);
  auto pick = [&random](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  int second = 0;
  auto time = [&]() -> std::string {
    const size_t roll = pick(400);
    if (roll == 0) return "";
    if (roll == 1) return "2020-01-01 00:00:00.5";
    if (roll < 40) {
      second = std::max(0, second - 500);  // out of order
    } else {
      second += static_cast<int>(pick(90));
    }
    char text[32];
    std::snprintf(text, sizeof text, "2020-01-%02d %02d:%02d:%02d",
                  1 + second / 86400 % 28, second / 3600 % 24, second / 60 % 60,
                  second % 60);
    return text;
  };

  StationValueMap fast, plain;
  for (int i = 0; i < 20000; ++i) {
    const std::string& key = keys[pick(keys.size())];
    // Mostly the name seen last, as trip files are; each name in turn.
    const size_t usual = i / 2000 % names.size();
    const std::string& name = names[pick(16) == 0 ? pick(names.size()) : usual];
    const auto& place = places[pick(3) == 0 ? pick(places.size()) : 0];
    const std::string seen = time();
    plain = StationValueMap(plain);
    ASSERT_EQ(add_station(&fast, key, key.substr(0, 2), name, place.first,
                          place.second, seen),
              add_station(&plain, key, key.substr(0, 2), name, place.first,
                          place.second, seen))
        << i;
    if (pick(200) == 0) ASSERT_EQ(dump(fast), dump(plain)) << i;
    if (pick(20) == 0) {
      const cycledock::StationEntry* entry = fast.find_entry(key);
      ASSERT_NE(entry, nullptr);
      ASSERT_EQ(dump(*entry), dump(plain.at(key))) << i;
    }
  }
  EXPECT_EQ(StationValueMap(fast).size(), keys.size());
  EXPECT_EQ(dump(StationValueMap(fast)), dump(plain));
  EXPECT_EQ(dump(fast), dump(plain));
}

TEST(AddStation, CoordinatesThatAreNoNumbersPlaceNothing) {
  StationValueMap map;
  for (const char* bad : {"", "NA", "42.1);DROP TABLE stations;--", " 42.1"}) {
    add_station(&map, "bo2", "bo", "B", bad, "-71.1");
    add_station(&map, "bo2", "bo", "B", "42.1", bad);
  }
  EXPECT_FALSE(map.at("bo2").placed());
  // Neither name nor position: nothing to record.
  EXPECT_FALSE(add_station(&map, "bo3", "bo", "", "", ""));
  EXPECT_EQ(map.size(), 1u);
}

// Bound values store the text a SQL literal of the same station stored:
// quotes kept, coordinates read as number literals are; names that are not
// UTF-8 read as Windows-1252.
TEST(ImportToStationTable, StoresWhatTheLiteralRowStored) {
  struct Case {
    const char *key, *name, *lat, *lon, *stored_name;
  };
  const std::vector<Case> cases = {
      {"la3005", "7th & Flower", "34.0485", "-118.2585", "7th & Flower"},
      {"ny'1", "O'Neil's 'Corner'", "40.7", "-74e0", "O'Neil's 'Corner'"},
      {"ny2", "Caf\xe9 \x93Sq\x94", "40", "-73.96900000",
       "Caf\xc3\xa9 \xe2\x80\x9cSq\xe2\x80\x9d"},
      {"ny3", "x,y) '", "-0.0", "1E2", "x,y) '"},
  };
  auto bound = memory_db();
  auto literal = memory_db();
  StationValueMap map;
  for (const Case& c : cases) {
    EXPECT_TRUE(add_station(&map, c.key, "ny", c.name, c.lat, c.lon));
    std::string row =
        "INSERT INTO stations (city, stn_id, name, latitude, "
        "longitude) VALUES ('ny',";
    cycledock::append_sql_literal(row, c.key);
    row += ",";
    cycledock::append_sql_literal(row, c.stored_name);
    row += std::string(",") + c.lat + "," + c.lon + ")";
    ASSERT_EQ(sqlite3_exec(literal, row.c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK)
        << row;
  }
  import_to_station_table(bound, map);
  const std::string sql =
      "SELECT city, stn_id, name, latitude, longitude, typeof(latitude) "
      "FROM stations ORDER BY stn_id";
  EXPECT_EQ(query(bound, sql), query(literal, sql));
  EXPECT_EQ(query(bound, sql).size(), cases.size());
}

TEST(ImportToStationTable, WritesEveryEntryInKeyOrder) {
  auto db = memory_db();
  StationValueMap map;
  add_station(&map, "la9", "la", "Nine", "34.9", "-118.9");
  add_station(&map, "la10", "la", "Ten", "34.1", "-118.1");
  EXPECT_NE(import_to_station_table(db, map), 0) << "no spatial functions here";
  // la10 sorts before la9; the fourth value lands in latitude.
  EXPECT_EQ(stored_stations(db),
            (std::vector<Row>{{"1", "la", "la10", "Ten", "-118.1", "34.1"},
                              {"2", "la", "la9", "Nine", "-118.9", "34.9"}}));
  EXPECT_TRUE(query(db,
                    "SELECT 1 FROM pragma_table_info('stations') "
                    "WHERE name = 'geom'")
                  .empty());
}

// One row per key whatever the batches: the name seen last wins, every name
// is kept with its times, and an older batch stored later changes neither.
TEST(ImportToStationTable, OneRowPerKeyAndEveryNameWithItsTimes) {
  auto db = memory_db();
  StationValueMap later;
  add_station(&later, "ph3004", "ph", "Municipal Services Bldg", "39.91",
              "-75.11", "2018-02-01 08:00:00");
  import_to_station_table(db, later);
  StationValueMap earlier;
  add_station(&earlier, "ph3004", "ph", "Municipal Services", "39.9", "-75.1",
              "2017-01-01 08:00:00");
  add_station(&earlier, "ph3004", "ph", "Municipal Services", "39.9", "-75.1",
              "2017-06-30 18:00:00");
  import_to_station_table(db, earlier);
  import_to_station_table(db, earlier);  // again: nothing changes
  EXPECT_EQ(stored_stations(db),
            (std::vector<Row>{{"1", "ph", "ph3004", "Municipal Services Bldg",
                               "-75.11", "39.91"}}));
  EXPECT_EQ(query(db,
                  "SELECT name, first_seen, last_seen FROM station_names "
                  "ORDER BY first_seen"),
            (std::vector<Row>{{"Municipal Services", "2017-01-01 08:00:00",
                               "2017-06-30 18:00:00"},
                              {"Municipal Services Bldg", "2018-02-01 08:00:00",
                               "2018-02-01 08:00:00"}}));

  // A later batch takes over; a name without position keeps the stored one.
  StationValueMap newest;
  add_station(&newest, "ph3004", "ph", "MSB Plaza", "", "",
              "2019-01-01 00:00:00");
  import_to_station_table(db, newest);
  EXPECT_EQ(stored_stations(db),
            (std::vector<Row>{
                {"1", "ph", "ph3004", "MSB Plaza", "-75.11", "39.91"}}));
}

// A key an earlier version stored under two names: the view shows one row,
// and the next write keeps one.
TEST(ImportToStationTable, KeysStoredTwiceBeforeBecomeOneRow) {
  auto db = memory_db();
  cycledock::exec_sql(db,
                      "INSERT INTO stations (city, stn_id, name, longitude, "
                      "latitude) VALUES ('ny', 'ny1', 'Old', '-73.9', "
                      "'40.7'), ('ny', 'ny1', 'New', '-73.8', '40.8')");
  const std::string clean =
      "SELECT stn_id, name, longitude, latitude FROM stations_clean";
  EXPECT_EQ(query(db, clean),
            (std::vector<Row>{{"ny1", "New", "-73.8", "40.8"}}));
  StationValueMap map;
  add_station(&map, "ny1", "ny", "Old", "40.7", "-73.9", "2013-07-01 00:00:00");
  import_to_station_table(db, map);
  EXPECT_EQ(query(db, clean),
            (std::vector<Row>{{"ny1", "Old", "-73.9", "40.7"}}));
  EXPECT_EQ(stored_stations(db).size(), 1u);
  EXPECT_EQ(query(db, "SELECT name FROM station_names ORDER BY name"),
            (std::vector<Row>{{"New"}, {"Old"}}));
}

TEST(ImportToStationTable, EmptyMapExecutesNothing) {
  auto db = memory_db();
  int statements = 0;
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, count_statements, &statements);
  EXPECT_EQ(import_to_station_table(db, StationValueMap()), 0);
  sqlite3_trace_v2(db, 0, nullptr, nullptr);
  EXPECT_EQ(statements, 0);
}

TEST(ImportToStationTable, FailedInsertIsAnError) {
  auto connection = cycledock::open_database(":memory:", true);  // no tables
  StationValueMap map;
  add_station(&map, "ny72", "ny", "W 52 St", "40.76", "-73.99");
  try {
    import_to_station_table(connection, map);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unable to insert stations into station table");
  }
}

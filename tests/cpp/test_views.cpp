#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cities/cities.h"
#include "database/database.h"
#include "test_support.h"

using cycledock::testing::memory_db;
using cycledock::testing::query;
using cycledock::testing::Row;
using cycledock::testing::Value;

namespace {

// Stores one trip with the given texts (NULL where nullopt) and reads its
// analysis-ready columns back.
Row clean_trip(const std::string& city, const Value& duration,
               const Value& user_type, const Value& birth_year,
               const Value& gender, const Value& bike_id = "b1") {
  cycledock::Connection db = memory_db();
  cycledock::Statement insert(
      db,
      "INSERT INTO trips (city, trip_duration, start_time, stop_time, "
      "bike_id, user_type, birth_year, gender) VALUES (?, ?, "
      "'2020-01-01 00:00:00', '2020-01-01 00:10:00', ?, ?, ?, ?)");
  const Value values[] = {city,      duration,   bike_id,
                          user_type, birth_year, gender};
  for (int i = 0; i < 6; ++i) {
    if (values[i]) {
      sqlite3_bind_text(insert.get(), i + 1, values[i]->c_str(), -1,
                        SQLITE_TRANSIENT);
    }
  }
  EXPECT_EQ(sqlite3_step(insert.get()), SQLITE_DONE);
  auto rows = query(db,
                    "SELECT duration_s, typeof(duration_s), member, "
                    "birth_year, typeof(birth_year), gender, bike_id FROM "
                    "trips_clean");
  return rows.empty() ? Row() : rows[0];
}

}  // namespace

TEST(TripsView, DurationInSecondsFromEachCitysUnit) {
  struct Case {
    const char* city;
    const char* stored;
    const char* seconds;
  };
  const Case cases[] = {{"ny", "665", "665.0"}, {"dc", "675000", "675.0"},
                        {"la", "10", "600.0"},  {"ph", "11", "660.0"},
                        {"lo", "671", "671.0"}, {"ch", "626.5", "626.5"}};
  for (const Case& c : cases) {
    Row row = clean_trip(c.city, c.stored, "1", "", "");
    EXPECT_EQ(row[0], Value(c.seconds)) << c.city;
    EXPECT_EQ(row[1], Value("real")) << c.city;
  }
  // Text that is no number, and a city without a unit, give NULL.
  EXPECT_EQ(clean_trip("ny", "", "1", "", "")[0], std::nullopt);
  EXPECT_EQ(clean_trip("xx", "600", "1", "", "")[0], std::nullopt);
}

TEST(TripsView, MemberBirthYearGenderAndBikeId) {
  struct Case {
    Value user_type, birth_year, gender, bike_id;
    Value member, year, year_type, gender_code, bike;
  };
  const Case cases[] = {
      {"1", "1992", "1", "17", "1", "1992", "integer", "1", "17"},
      {"0", "1992.0", "2", "", "0", "1992", "integer", "2", std::nullopt},
      {"", "", "", std::nullopt, std::nullopt, std::nullopt, "null",
       std::nullopt, std::nullopt},
      {std::nullopt, "NULL", "NULL", "x", std::nullopt, std::nullopt, "null",
       std::nullopt, "x"},
      {"1", "\\N", "0", "x", "1", std::nullopt, "null", "0", "x"},
      {"1", "1992.5", "1.0", "x", "1", std::nullopt, "null", "1", "x"},
      {"1", "19a2", " 1", "x", "1", std::nullopt, "null", std::nullopt, "x"},
      {"1", "1.9.9", ".", "x", "1", std::nullopt, "null", std::nullopt, "x"},
  };
  for (const Case& c : cases) {
    Row row =
        clean_trip("ny", "600", c.user_type, c.birth_year, c.gender, c.bike_id);
    SCOPED_TRACE(c.birth_year.value_or("NULL"));
    EXPECT_EQ(row[2], c.member);
    EXPECT_EQ(row[3], c.year);
    EXPECT_EQ(row[4], c.year_type);
    EXPECT_EQ(row[5], c.gender_code);
    EXPECT_EQ(row[6], c.bike);
  }
}

// A position is two numbers on the globe, and not the 0, 0 of depots.
TEST(StationsView, PositionsAsNumbersOrNull) {
  cycledock::Connection db = memory_db();
  cycledock::exec_sql(
      db,
      "INSERT INTO stations (city, stn_id, name, longitude, "
      "latitude) VALUES ('ny', 'ny1', 'a', '-73.99', "
      "'40.7'), ('ny', 'ny2', 'b', '', 'NULL'), ('ny', "
      "'ny3', 'c', '-7.4e1', 'n/a'), ('ny', 'ny4', 'd', '-7.4e1', "
      "'4.07e1'), ('ny', 'ny5', 'e', '0', '0.0'), ('ny', "
      "'ny6', 'f', '-200', '40')");
  auto rows = query(db,
                    "SELECT longitude, typeof(longitude), latitude FROM "
                    "stations_clean ORDER BY id");
  const Row none{std::nullopt, "null", std::nullopt};
  EXPECT_EQ(rows, (std::vector<Row>{{"-73.99", "real", "40.7"},
                                    none,
                                    none,
                                    {"-74.0", "real", "40.7"},
                                    none,
                                    none}));
}

TEST(Views, CreatedOnceAndKeptWithTheTables) {
  cycledock::Connection db = memory_db();
  cycledock::create_schema(db);  // a second time: nothing changes
  auto rows = query(db,
                    "SELECT type, name FROM sqlite_master WHERE type IN "
                    "('table', 'view') ORDER BY type, name");
  EXPECT_EQ(rows, (std::vector<Row>{{"table", "cities"},
                                    {"table", "datafiles"},
                                    {"table", "station_link_pairs"},
                                    {"table", "station_names"},
                                    {"table", "stations"},
                                    {"table", "trips"},
                                    {"view", "station_links"},
                                    {"view", "stations_clean"},
                                    {"view", "trips_clean"}}));
}

TEST(Views, SchemaVersionRecordedAndNewerRefused) {
  cycledock::Connection db = memory_db();
  EXPECT_EQ(cycledock::schema_version(db), cycledock::kSchemaVersion);
  EXPECT_EQ(
      query(db, "SELECT COUNT(*) FROM cities"),
      (std::vector<Row>{{std::to_string(std::size(cycledock::kCities))}}));
  cycledock::exec_sql(db, "PRAGMA user_version = " +
                              std::to_string(cycledock::kSchemaVersion + 1));
  try {
    cycledock::create_schema(db);
    FAIL() << "a newer schema was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("made by a newer version"),
              std::string::npos)
        << e.what();
  }
}

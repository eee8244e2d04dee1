/*
 * Checks the database schema and the views that turn stored text into typed, analysis-ready
 * columns. The tests work on in-memory databases that already have the schema: they insert raw
 * rows, read them back through trips_clean or stations_clean and compare the results as text, with
 * nullopt for NULL. The instants that trips_clean works out in SQL from zone_offsets are held
 * against the C++ time zone code, so the two must change together. Running create_schema again
 * must leave a sound database as it is, mend changed offsets and refuse a newer schema version.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cities/cities.h"
#include "cities/time_zones.h"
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
  // A new database for each call, so the trip just stored is the only row the view can return.
  cycledock::Connection db = memory_db();
  cycledock::Statement insert(
      db,
      "INSERT INTO trips (city, trip_duration, start_time, stop_time, "
      "bike_id, user_type, birth_year, gender) VALUES (?, ?, "
      "'2020-01-01 00:00:00', '2020-01-01 00:10:00', ?, ?, ?, ?)");
  // In the order of the placeholders, where bike_id comes third, not in the order of this
  // function's parameters.
  const Value values[] = {city,      duration,   bike_id,
                          user_type, birth_year, gender};
  for (int i = 0; i < 6; ++i) {
    // A parameter that is never bound is NULL in SQLite, so skipping the call is how nullopt gets
    // stored.
    if (values[i]) {
      sqlite3_bind_text(insert.get(), i + 1, values[i]->c_str(), -1,
                        SQLITE_TRANSIENT);
    }
  }
  // EXPECT rather than ASSERT, because a fatal GoogleTest assertion returns without a value and
  // cannot be used in a function that returns a Row.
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
  // The stored unit depends on the city: dc is divided by 1000 (675000 gives 675.0), la and ph are
  // multiplied by 60 (10 gives 600.0), and the others are already seconds.
  const Case cases[] = {{"ny", "665", "665.0"}, {"dc", "675000", "675.0"},
                        {"la", "10", "600.0"},  {"ph", "11", "660.0"},
                        {"lo", "671", "671.0"}, {"ch", "626.5", "626.5"}};
  for (const Case& c : cases) {
    Row row = clean_trip(c.city, c.stored, "1", "", "");
    EXPECT_EQ(row[0], Value(c.seconds)) << c.city;
    // The type is checked as well, so whole seconds must come out as real too, not as integers.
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
  // Four stored texts, then the five expected columns. A whole number written as a decimal is
  // accepted, so 1992.0 becomes the integer 1992, while 1992.5, 19a2 and 1.9.9 give NULL. A gender
  // of 1.0 reads as 1, but a leading space makes it NULL. An empty bike id also becomes NULL.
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
    // Columns 0 and 1 are the duration and its type, so the member column is at index 2.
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
  // Only ny1 and ny4 are usable. The others have empty or NULL text, a latitude that is no number,
  // the 0, 0 position, and a longitude of -200, which is off the globe.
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
  // One bad coordinate clears both: ny3 has a readable longitude of -7.4e1 but loses it because
  // its latitude is n/a.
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
  // The full list is compared, so a table or view added to the schema must be added here too.
  // Sorting by type puts the tables before the views.
  auto rows = query(db,
                    "SELECT type, name FROM sqlite_master WHERE type IN "
                    "('table', 'view') ORDER BY type, name");
  EXPECT_EQ(rows, (std::vector<Row>{{"table", "cities"},
                                    {"table", "datafiles"},
                                    {"table", "station_link_pairs"},
                                    {"table", "station_names"},
                                    {"table", "stations"},
                                    {"table", "trip_details"},
                                    {"table", "trips"},
                                    {"table", "zone_offsets"},
                                    {"view", "station_links"},
                                    {"view", "stations_clean"},
                                    {"view", "trips_clean"}}));
}

TEST(Views, SchemaVersionRecordedAndNewerRefused) {
  cycledock::Connection db = memory_db();
  EXPECT_EQ(cycledock::schema_version(db), cycledock::kSchemaVersion);
  // Creating the schema also fills cities, with one row for each entry of kCities.
  EXPECT_EQ(
      query(db, "SELECT COUNT(*) FROM cities"),
      (std::vector<Row>{{std::to_string(std::size(cycledock::kCities))}}));
  // Raises the stored version by one, to look like a database from a later schema.
  cycledock::exec_sql(db, "PRAGMA user_version = " +
                              std::to_string(cycledock::kSchemaVersion + 1));
  try {
    cycledock::create_schema(db);
    // FAIL records the failure and returns instead of throwing, so the handler below does not
    // swallow it.
    FAIL() << "a newer schema was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("made by a newer version"),
              std::string::npos)
        << e.what();
  }
}

namespace {

std::string clock_text(int64_t local_seconds) {
  // Plain calendar arithmetic without a zone: 3600 gives 1970-01-01 01:00:00, and -1 gives
  // 1969-12-31 23:59:59.
  const cctz::civil_second clock =
      cctz::civil_second(1970, 1, 1, 0, 0, 0) + local_seconds;
  char text[32];
  // The year is cast because cctz holds it in a type wider than the int that %d expects. A
  // four-digit year makes 19 characters, well within the buffer.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d",
                static_cast<int>(clock.year()), clock.month(), clock.day(),
                clock.hour(), clock.minute(), clock.second());
  return text;
}

}  // namespace

// The view's instants against the core's conversion, around every clock
// change of 1970-2035 in each city's zone: starts every ten minutes of the
// hours either side and at the seconds next to each change, stops 20 minutes
// later and 40 minutes earlier on the clock (in the repeated hour, the
// stop's later occurrence).
TEST(TripsView, InstantsFollowTheCoresRuleAtEveryClockChange) {
  cycledock::Connection db = memory_db();
  cycledock::Statement insert(db,
                              "INSERT INTO trips (city, start_time, "
                              "stop_time) VALUES (?, ?, ?)");
  struct Expected {
    int64_t start, stop;
  };
  std::vector<Expected> expected;
  std::set<std::string_view> zones;
  for (const cycledock::City& city : cycledock::kCities) {
    // Cities that share a zone would repeat the same changes, so just the first city of each zone
    // is tested.
    if (!zones.insert(city.time_zone).second) continue;
    const cycledock::TimeZone& zone = cycledock::time_zone_of(city);
    const std::string code(city.code);
    for (const cycledock::ClockSpan& span : cycledock::clock_spans(zone)) {
      if (span.local_from < 0 || span.local_from > 2051222400) continue;
      std::vector<int64_t> starts = {span.local_from - 1, span.local_from,
                                     span.local_from + 1};
      // 25 starts at ten-minute steps join the three above; with two stops each, that makes 56
      // trips for each change. The change itself is in the list twice, which does no harm as rows
      // are compared by position.
      for (int64_t t = -7200; t <= 7200; t += 600) {
        starts.push_back(span.local_from + t);
      }
      for (int64_t start : starts) {
        // In a repeated hour, a start at 01:50 and a stop at 01:10 make a ride of 20 minutes, not
        // minus 40, as the stop belongs to the second pass through the hour.
        for (int64_t stop : {start + 1200, start - 2400}) {
          const std::string start_text = clock_text(start);
          const std::string stop_text = clock_text(stop);
          // SQLITE_STATIC makes SQLite use the caller's buffer without a copy, so code has to stay
          // alive and unchanged through every step that reads it.
          sqlite3_bind_text(insert.get(), 1, code.c_str(), -1, SQLITE_STATIC);
          sqlite3_bind_text(insert.get(), 2, start_text.c_str(), -1,
                            SQLITE_TRANSIENT);
          sqlite3_bind_text(insert.get(), 3, stop_text.c_str(), -1,
                            SQLITE_TRANSIENT);
          ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE);
          // A statement that has been stepped must be reset before its parameters can be bound
          // again.
          sqlite3_reset(insert.get());
          const int64_t start_utc = zone.utc_from_local(start);
          // Kept in insertion order, which the ORDER BY id below reproduces, so row i belongs to
          // expected[i].
          expected.push_back({start_utc, zone.stop_utc(start_utc, stop)});
        }
      }
    }
  }
  auto rows = query(db,
                    "SELECT city, start_time, stop_time, start_utc, stop_utc, "
                    "start_date FROM trips_clean ORDER BY id");
  ASSERT_EQ(rows.size(), expected.size());
  // Keeps the test from passing on next to nothing, should the zones yield few or no changes.
  ASSERT_GT(rows.size(), 10000u);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(*rows[i][0] + " " + *rows[i][1] + " to " + *rows[i][2]);
    ASSERT_EQ(rows[i][3], Value(std::to_string(expected[i].start)));
    ASSERT_EQ(rows[i][4], Value(std::to_string(expected[i].stop)));
    // The date is the one on the local clock, taken from the start text, not the date of the UTC
    // instant.
    ASSERT_EQ(rows[i][5], Value(rows[i][1]->substr(0, 10)));
  }
}

// Each instant is one search of zone_offsets' key, whatever the trip.
TEST(TripsView, InstantsSearchTheOffsetsByKey) {
  cycledock::Connection db = memory_db();
  auto plan = query(db,
                    "EXPLAIN QUERY PLAN SELECT start_utc, stop_utc FROM "
                    "trips_clean");
  int searches = 0;
  for (const Row& row : plan) {
    // The last column of EXPLAIN QUERY PLAN holds the readable description of the step.
    const std::string& detail = *row.back();
    // Finding the prefix at position 0 means the text starts with it. Scans are let through as
    // well, so that a full scan of the offsets fails the comparison below instead of being
    // skipped.
    if (detail.rfind("SEARCH o ", 0) != 0 && detail.rfind("SCAN o", 0) != 0) {
      continue;
    }
    // The city is matched exactly and local_from is a range on the same key, so the cost does not
    // grow with a walk through all of a city's offsets.
    EXPECT_EQ(detail, "SEARCH o USING PRIMARY KEY (city=? AND local_from<?)");
    ++searches;
  }
  EXPECT_EQ(searches, 3);  // start, stop, and the start for a repeated stop
}

// Invalid or missing clock times, and trips of a city without a row, have
// no instants.
TEST(TripsView, NoInstantWithoutAClockTimeOrAZone) {
  cycledock::Connection db = memory_db();
  // The first two trips have empty, NULL or invalid times, including a month 13. The third has
  // valid times, but its city has no offsets to apply.
  cycledock::exec_sql(db,
                      "INSERT INTO trips (city, start_time, stop_time) VALUES "
                      "('ny', '', NULL), ('ny', 'x', '2020-13-01 00:00:00'), "
                      "('xx', '2020-01-01 00:00:00', '2020-01-01 00:10:00')");
  auto rows =
      query(db, "SELECT start_utc, stop_utc FROM trips_clean ORDER BY id");
  EXPECT_EQ(rows, (std::vector<Row>(3, Row{std::nullopt, std::nullopt})));
}

// The offsets are rewritten only when the zone data tells otherwise.
TEST(ZoneOffsets, KeptAsWrittenAndMendedWhenChanged) {
  cycledock::Connection db = memory_db();
  // The row count and the sum of the offsets serve as a fingerprint: deleted rows lower the count,
  // and zeroed summer offsets change the sum.
  const std::string count =
      "SELECT COUNT(*), SUM(utc_offset_s) FROM zone_offsets";
  const auto before = query(db, count);
  // local_from is text that starts with the year, so comparing it with a bare year selects by
  // date.
  cycledock::exec_sql(db,
                      "UPDATE zone_offsets SET utc_offset_s = 0 WHERE city = "
                      "'lo' AND local_from > '2000'");
  cycledock::exec_sql(db,
                      "DELETE FROM zone_offsets WHERE city = 'ch' AND "
                      "local_from > '2020'");
  cycledock::exec_sql(db,
                      "INSERT INTO zone_offsets VALUES ('xx', '2000-01-01 "
                      "00:00:00', 'unique', 0, 0, NULL)");
  cycledock::create_schema(db);
  // The damage to lo and ch must be undone, while the row of xx, which is none of the known
  // cities, must survive the mending. It is left out here because the fingerprint was taken before
  // it was added.
  EXPECT_EQ(query(db, count + " WHERE city <> 'xx'"), before);
  EXPECT_EQ(query(db, "SELECT COUNT(*) FROM zone_offsets WHERE city = 'xx'"),
            (std::vector<Row>{{"1"}}));
}

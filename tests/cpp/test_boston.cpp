/*
 * Feeds trip lines of the city "bo" through the "bo-mixed" layout and checks the ten-value row
 * each line becomes, from city to gender. The station map is passed by pointer and filled on the
 * way, so a test can look at the stations of one line or see what a second line changes in them.
 * Lines that cannot become a trip must return a skip reason and leave no row. Both ways of quoting
 * are covered: lines with every field in quotes, and lines where text alone is quoted.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "test_support.h"

using cycledock::StationValueMap;
using cycledock::TripRow;
using cycledock::testing::LayoutReader;
using cycledock::testing::ReaderHarness;
using cycledock::testing::Row;
using cycledock::testing::station_rows;
using cycledock::testing::StationRows;

namespace {

// Builds a new context for the call but takes the station map from the caller, so stations add up
// over calls that share a map. The reader's own result is passed on unchanged: 0 for a stored
// trip, otherwise the skip reason.
cycledock::SkipReason read_one_line_boston(TripRow& row, std::string_view line,
                                           StationValueMap* stations) {
  cycledock::ReadContext context;
  context.city = cycledock::find_city("bo");
  context.stations = stations;
  return cycledock::testing::read_by_layout(row, line, "bo-mixed", context);
}

// The harness is new for each call, so last_trip() can only be this line's row. A nonzero result
// is reported but does not stop the test, and the row is still asked for afterwards.
Row read_bo(const std::string& line, StationValueMap* stations) {
  ReaderHarness h;
  EXPECT_EQ(h.run("bo", line,
                  [&](TripRow& r, std::string_view l) {
                    return read_one_line_boston(r, l, stations);
                  }),
            0);
  return h.last_trip();
}

// A quoted trip from station 10 to 20 up to its bike id, then `tail`.
std::string bo_line(const std::string& tail) {
  // Twelve fields come before the tail. An empty tail adds no comma either, so the line really
  // ends at the bike id instead of holding an empty thirteenth field.
  return "\"600\",\"2015-07-01 08:00:00\",\"2015-07-01 08:10:00\",\"10\",\"Elm "
         "St\",\"42.36\",\"-71.05\",\"20\",\"Oak St\",\"42.35\",\"-71.05\","
         "\"300\"" +
         (tail.empty() ? "" : "," + tail);
}

}  // namespace

TEST(ReadOneLineBoston, WorkedExampleAndItsStations) {
  const std::string line =
      "\"600\",\"2015-07-01 08:00:00\",\"2015-07-01 08:10:00\",\"10\",\"Elm St "
      "& Main St\",\"42.3601\",\"-71.0589\",\"20\",\"O'Neil "
      "Sq\",\"42.3500\",\"-71.0500\",\"300\",\"Subscriber\",\"1984\",\"1\"";
  StationValueMap stations;
  // Station numbers gain the city code, so 10 becomes bo10, and "Subscriber" becomes 1. Birth year
  // and gender pass through as given.
  EXPECT_EQ(read_bo(line, &stations),
            (Row{"bo", "600", "2015-07-01 08:00:00", "2015-07-01 08:10:00",
                 "bo10", "bo20", "300", "1", "1984", "1"}));
  // Names are kept as published, apostrophes included.
  EXPECT_EQ(station_rows(stations),
            (StationRows{
                {"bo10", "('bo','bo10','Elm St & Main St',42.3601,-71.0589)"},
                {"bo20", "('bo','bo20','O''Neil Sq',42.3500,-71.0500)"},
            }));

  std::string customer = line;
  // The 10 is the length of "Subscriber". The birth year 1984 and gender 1 stay in the line, so
  // their absence from the row below shows that a customer's are dropped.
  customer.replace(customer.find("Subscriber"), 10, "Customer");
  EXPECT_EQ(read_bo(customer, &stations),
            (Row{"bo", "600", "2015-07-01 08:00:00", "2015-07-01 08:10:00",
                 "bo10", "bo20", "300", "0", "", ""}));
}

// A station without numeric coordinates keeps its name, unplaced; a later
// sighting renames and places it.
TEST(ReadOneLineBoston, StationsWithoutNumericCoordinatesKeepTheirNames) {
  // Both calls share this map, because the second line has to meet bo20 as the first one left it.
  StationValueMap stations;
  // Station 10 lacks just its latitude, and station 20 comes with 0.0 for both values.
  read_bo(
      "\"1\",\"2015-07-01 08:00\",\"2015-07-01 "
      "08:10\",\"10\",\"Elm\",\"\",\"-71.05\",\"20\",\"Oak\","
      "\"0.0\",\"0.0\",\"300\",\"Customer\",\"\",\"\"",
      &stations);
  // One unusable coordinate is enough to lose the pair: "north" with -71.05 leaves bo30 with NULL
  // twice. Station 20 now takes 1.0 and 2.0.
  read_bo(
      "\"1\",\"2015-07-01 08:00\",\"2015-07-01 "
      "08:10\",\"20\",\"Renamed\",\"1.0\",\"2.0\",\"30\","
      "\"Ash\",\"north\",\"-71.05\",\"300\",\"Customer\",\"\",\"\"",
      &stations);
  EXPECT_EQ(station_rows(stations),
            (StationRows{
                {"bo10", "('bo','bo10','Elm',NULL,NULL)"},
                {"bo20", "('bo','bo20','Renamed',1.0,2.0)"},
                {"bo30", "('bo','bo30','Ash',NULL,NULL)"},
            }));
  // The entry keeps two names after two sightings, although its row shows only the later one.
  EXPECT_EQ(stations.at("bo20").names.size(), 2u);
}

TEST(ReadOneLineBoston, UserTypeBirthYearAndGender) {
  struct Case {
    std::string tail;
    Row last;  // user type, birth year, gender
  } cases[] = {
      {"\"Subscriber\",\"1984\",\"2\"", {"1", "1984", "2"}},
      {"\"Subscriber\",\\N,\"1\"", {"1", "", "1"}},
      {"\"Subscriber\",\"1984\",\"2\"", {"1", "1984", "2"}},
      // A rider type the table does not list tells no membership.
      {"\"subscriber\",\"1984\",\"2\"", {std::nullopt, "", ""}},
      {"\"\",\"1984\",\"2\"", {std::nullopt, "", ""}},
      {"\\N,\"1984\",\"2\"", {std::nullopt, "", ""}},
      // Subscriber lines that end early keep the empty text.
      {"\"Subscriber\",\"1984\"", {"1", "1984", ""}},
      {"\"Subscriber\"", {"1", "", ""}},
      {"\"Customer\"", {"0", "", ""}},
  };
  for (const Case& c : cases) {
    StationValueMap stations;
    Row row = read_bo(bo_line(c.tail), &stations);
    // The first seven values, city to bike id, come from the fixed head of the line, so the
    // comparison starts at index 7, the user type.
    EXPECT_EQ(Row(row.begin() + 7, row.end()), c.last) << c.tail;
  }
}

// With an empty tail the line has twelve fields and no user type, which is the least a trip needs
// beyond its bike id.
TEST(ReadOneLineBoston, LinesEndingBeforeTheUserTypeAreSkipped) {
  for (const std::string line : {bo_line("")}) {
    ReaderHarness h;
    StationValueMap stations;
    EXPECT_EQ(h.run("bo", line,
                    [&](TripRow& r, std::string_view l) {
                      return read_one_line_boston(r, l, &stations);
                    }),
              cycledock::kSkipTooFewFields)
        << line;
    // The skip reason alone is not enough: nothing may have been stored before the reader gave up.
    EXPECT_TRUE(h.trips().empty());
  }
}

TEST(ReadOneLineBostonMixed, BostonRulesOnTextQuotedLines) {
  const std::string example =
      "471,\"2019-01-01 01:54:26\",\"2019-01-01 02:02:17\",178,\"MIT Pacific "
      "St at Purrington St\",42.35957320109044,-71.10129475593567,107,\"Ames "
      "St at Main St\",42.3625,-71.08822,3695,\"Subscriber\",1994,1";
  struct Case {
    std::string line;
    Row row;
  } cases[] = {
      {example,
       {"bo", "471", "2019-01-01 01:54:26", "2019-01-01 02:02:17", "bo178",
        "bo107", "3695", "1", "1994", "1"}},
      // A trailing postal code is not read.
      {example + ",\"02139\"",
       {"bo", "471", "2019-01-01 01:54:26", "2019-01-01 02:02:17", "bo178",
        "bo107", "3695", "1", "1994", "1"}},
      {"5,\"2020-01-01 00:04:50.1920\",\"2020-01-01 00:08:37.0370\",1,\"A, "
       "B\",1,2,2,\"O'Neil\",3,4,9,\"Customer\",1969,0",
       {"bo", "5", "2020-01-01 00:04:50", "2020-01-01 00:08:37", "bo1", "bo2",
        "9", "0", "", ""}},
      {"5,\"2015-07-01 08:00\",\"2015-07-01 08:10\",1,\"A\",1,2,2,\"B\",3,4,9,"
       "\"Subscriber\",\\N,\\N",
       {"bo", "5", "2015-07-01 08:00:00", "2015-07-01 08:10:00", "bo1", "bo2",
        "9", "1", "", ""}},
  };
  // Each case gets its own reader, and the ASSERT ends the test before last_trip() is asked for a
  // trip that was not stored.
  for (const Case& c : cases) {
    LayoutReader r;
    ASSERT_EQ(r.run("bo", "bo-mixed", c.line), 0) << c.line;
    EXPECT_EQ(r.h.last_trip(), c.row) << c.line;
  }

  LayoutReader r;
  // Picks the third case by position, the one with a comma and an apostrophe in its station names.
  // A case inserted above it would change which line is read here.
  r.run("bo", "bo-mixed", cases[2].line);
  EXPECT_EQ(station_rows(r.stations),
            (StationRows{{"bo1", "('bo','bo1','A, B',1,2)"},
                         {"bo2", "('bo','bo2','O''Neil',3,4)"}}));
  // A line may end after the user type: what is missing is the empty text.
  ASSERT_EQ(
      r.run("bo", "bo-mixed",
            "5,\"2015-07-01 08:00\",\"2015-07-01 08:10\",1,\"A\",1,2,2,\"B\",3,"
            "4,9,\"Subscriber\",1969"),
      0);
  // The line has fourteen fields: 1969 is read as the birth year, and only the gender is missing.
  EXPECT_EQ(r.h.last_trip(),
            (Row{"bo", "5", "2015-07-01 08:00:00", "2015-07-01 08:10:00", "bo1",
                 "bo2", "9", "1", "1969", ""}));
}
TEST(ReadOneLineBostonMixed, FullyQuotedLinesKeepTheirReader) {
  LayoutReader r;
  // Fully quoted lines: "\N" empty, customers without birth year.
  ASSERT_EQ(
      r.run("bo", "bo-mixed",
            "\"542\",\"2015-01-01 00:21:44.5\",\"2015-01-01 "
            "00:30:47\",\"115\",\"Elm\",\"42.3\",\"-71.1\",\"96\",\"Oak\","
            "\"42.4\",\"-71.2\",\"277\",\"Subscriber\",\\N,\"1\""),
      0);
  // The start time 00:21:44.5 loses its fraction and is not rounded up, and the unquoted \N among
  // quoted fields gives an empty birth year.
  EXPECT_EQ(r.h.last_trip(),
            (Row{"bo", "542", "2015-01-01 00:21:44", "2015-01-01 00:30:47",
                 "bo115", "bo96", "277", "1", "", "1"}));
  // Such a line that ends early is skipped like any other.
  EXPECT_EQ(r.run("bo", "bo-mixed", "\"542\",\"x\""),
            cycledock::kSkipTooFewFields);
}

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

using cycledock::StationValueMap;
using cycledock::TimeForm;
using cycledock::TripRow;
using cycledock::testing::ReaderHarness;
using cycledock::testing::Row;
using cycledock::testing::station_rows;
using cycledock::testing::StationRows;

namespace {

constexpr const char* kQuoted = "\",\"";

// Reads `line` as a New York file would (the separator names the file's
// quoting, which each line shows itself); returns the stored columns
// city .. gender.
Row read_ny(const std::string& line, StationValueMap* stations,
            const std::string& separator = ",") {
  (void)separator;
  ReaderHarness h;
  cycledock::ReadContext context;
  context.city = cycledock::find_city("ny");
  context.stations = stations;
  EXPECT_EQ(h.run("ny", line,
                  [&](TripRow& r, std::string_view l) {
                    return cycledock::testing::read_by_layout(
                        r, l, "ny-lower-case", context);
                  }),
            0);
  return h.last_trip();
}

// An unquoted trip from station 101 to 202 with the given last fields.
std::string ny_line(const std::string& user_type, const std::string& year,
                    const std::string& gender) {
  return "650,2013-07-01 00:00:00,2013-07-01 00:10:50,101,Main St & 1 Ave,"
         "40.7501,-73.9690,202,Park Pl & 2 Ave,40.7222,-73.9914,16950," +
         user_type + "," + year + "," + gender;
}

}  // namespace

TEST(ConvertDatetimeNy, NormalisesSlashFormsAndPassesDashForms) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"9/1/2014 00:00:25", "2014-09-01 00:00:25"},
      {"1/1/2015 0:01", "2015-01-01 00:01:00"},
      {"12/31/2015 23:59:59", "2015-12-31 23:59:59"},
      {"10/1/2015 7:5:3",
       "<unreadable>"},  // minutes and seconds have two digits
      {"2013-07-01 00:00:00", "2013-07-01 00:00:00"},
      {"2020-01-01 00:04:50.1920", "2020-01-01 00:04:50"},  // fraction dropped
      {"", "<unreadable>"},
      {"hello", "<unreadable>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cycledock::testing::normalised(TimeForm::kMonthFirst, c.in),
              c.out)
        << c.in;
  }
}

TEST(ReadOneLineNyc, WorkedExamplesOfTheThreeStyles) {
  struct Case {
    const char* separator;
    const char* line;
    Row row;
    std::vector<std::string> station_keys;
  } cases[] = {
      {",",
       "650,2013-07-01 00:00:00,2013-07-01 00:10:50,101,Main St & 1 Ave,"
       "40.7501,-73.9690,202,Park Pl & 2 Ave,40.7222,-73.9914,16950,"
       "Customer,,0",
       {"ny", "650", "2013-07-01 00:00:00", "2013-07-01 00:10:50", "ny101",
        "ny202", "16950", "0", "NULL", "0"},
       {"ny101", "ny202"}},
      {kQuoted,
       "\"900\",\"1/1/2015 0:01\",\"1/1/2015 0:16\",\"101\",\"Main St & 1 "
       "Ave\",\"40.7501\",\"-73.9690\",\"202\",\"Park Pl & 2 "
       "Ave\",\"0.0\",\"0.0\",\"17000\",\"Subscriber\",\"1980\",\"2\"",
       {"ny", "900", "2015-01-01 00:01:00", "2015-01-01 00:16:00", "ny101",
        "ny202", "17000", "1", "1980", "2"},
       {"ny101"}},
      {kQuoted,
       "900,\"2016-10-01 00:00:06\",\"2016-10-01 00:15:06\",101,\"Main St & "
       "1 Ave\",40.7501,-73.9690,202,\"Park Pl & 2 "
       "Ave\",40.7222,-73.9914,17000,\"Subscriber\",1980,1",
       {"ny", "900", "2016-10-01 00:00:06", "2016-10-01 00:15:06", "ny101",
        "ny202", "17000", "1", "1980", "1"},
       {"ny101", "ny202"}},
  };
  for (const Case& c : cases) {
    StationValueMap stations;
    EXPECT_EQ(read_ny(c.line, &stations, c.separator), c.row) << c.line;
    std::vector<std::string> keys;
    for (const auto& entry : stations) keys.push_back(entry.first);
    EXPECT_EQ(keys, c.station_keys) << c.line;
  }
}

TEST(ReadOneLineNyc, StationEntriesSkipZeroAndNonNumericCoordinates) {
  StationValueMap stations;
  // Fully quoted: the end station at "0.0" gets no entry yet.
  read_ny(
      "\"900\",\"1/1/2015 0:01\",\"1/1/2015 0:16\",\"101\",\"O'Neil "
      "Sq\",\"40.7501\",\"-73.9690\",\"202\",\"Park Pl\",\"0.0\",\"0.0\","
      "\"17000\",\"Subscriber\",\"1980\",\"2\"",
      &stations, kQuoted);
  EXPECT_EQ(station_rows(stations),
            (StationRows{
                {"ny101", "('ny','ny101','O''Neil Sq',40.7501,-73.9690)"},
            }));
  // Later sightings: 101 is renamed and moved, 202 gets an entry now, 303
  // has an empty coordinate, 404 is at zero like 202 before.
  read_ny(
      "1,2016-01-01 00:00:00,2016-01-01 00:01:00,202,Park Pl,40.72,-73.99,"
      "101,Renamed,1.0,2.0,5,Customer,,0",
      &stations);
  read_ny(
      "1,2016-01-01 00:00:00,2016-01-01 00:01:00,303,Elm,,-73.99,"
      "404,Oak,0,0.000,5,Customer,,0",
      &stations);
  EXPECT_EQ(station_rows(stations),
            (StationRows{
                {"ny101", "('ny','ny101','Renamed',1.0,2.0)"},
                {"ny202", "('ny','ny202','Park Pl',40.72,-73.99)"},
            }));
  const cycledock::StationEntry& renamed = stations.at("ny101");
  ASSERT_EQ(renamed.names.size(), 2u);
  EXPECT_EQ(renamed.names[0].last_seen, "2015-01-01 00:01:00");
  EXPECT_EQ(renamed.names[1].first_seen, "2016-01-01 00:00:00");
}

TEST(ReadOneLineNyc, UserTypeBirthYearAndGender) {
  struct Case {
    std::string user, year, gender;
    std::optional<std::string> user_type;
    const char* birth_year;
    const char* stored_gender;
  } cases[] = {
      {"Subscriber", "1980", "1", "1", "1980", "1"},
      {"subscriber", "1980", "2", std::nullopt, "1980", "2"},
      {"", "", "", std::nullopt, "NULL", "NULL"},
      {"Customer", "\\N", "\\N", "0", "NULL", "NULL"},
      {"Customer", "1980", "1\n", "0", "1980", "1\n"},  // as published
      {"Customer", "1980", "abc", "0", "1980", "abc"},
  };
  for (const Case& c : cases) {
    StationValueMap stations;
    Row row = read_ny(ny_line(c.user, c.year, c.gender), &stations);
    EXPECT_EQ(row[7], c.user_type) << c.user;
    EXPECT_EQ(row[8], c.birth_year) << c.year;
    EXPECT_EQ(row[9], c.stored_gender) << c.gender;
  }
}

TEST(ReadOneLineNyc, MissingMarkersAndClosingQuoteInQuotedStyles) {
  struct Case {
    const char* line;
    const char* birth_year;
    const char* gender;
  } cases[] = {
      // Fully quoted: "\N" unquoted, an empty gender, a two-digit gender.
      {"\"9\",\"7/1/2015 08:00\",\"7/1/2015 "
       "08:10\",\"1\",\"n\",\"1\",\"2\",\"3\",\"m\",\"1\",\"2\","
       "\"4\",\"Customer\",\\N,\"0\"",
       "NULL", "0"},
      {"\"9\",\"7/1/2015 08:00\",\"7/1/2015 "
       "08:10\",\"1\",\"n\",\"1\",\"2\",\"3\",\"m\",\"1\",\"2\","
       "\"4\",\"Subscriber\",\"1980\",\\N",
       "1980", "NULL"},
      {"\"9\",\"7/1/2015 08:00\",\"7/1/2015 "
       "08:10\",\"1\",\"n\",\"1\",\"2\",\"3\",\"m\",\"1\",\"2\","
       "\"4\",\"Subscriber\",\"\",\"\"",
       "NULL", "NULL"},
      {"\"9\",\"7/1/2015 08:00\",\"7/1/2015 "
       "08:10\",\"1\",\"n\",\"1\",\"2\",\"3\",\"m\",\"1\",\"2\","
       "\"4\",\"Subscriber\",\"1980\",\"12\"",
       "1980", "12"},
      // Mixed: "\N" for birth year and gender.
      {"9,\"7/1/2015 08:00\",\"7/1/2015 "
       "08:10\",1,\"n\",1,2,3,\"m\",1,2,4,\"Customer\",\\N,\\N",
       "NULL", "NULL"},
  };
  for (const Case& c : cases) {
    StationValueMap stations;
    Row row = read_ny(c.line, &stations, kQuoted);
    EXPECT_EQ(row[8], c.birth_year) << c.line;
    EXPECT_EQ(row[9], c.gender) << c.line;
  }
}

TEST(ReadOneLineNyc, ShortLinesAreSkippedInEveryStyle) {
  struct Case {
    const char* separator;
    const char* line;
  } cases[] = {
      {",",
       "650,2013-07-01 00:00:00,2013-07-01 00:10:50,101,Main St,1,2,202,"
       "Park Pl,1,2,16950,Customer,1980"},
      {kQuoted, "\"650\",\"2013-07-01 00:00:00\",\"x\",\"101\""},
      {kQuoted, "650,\"2013-07-01 00:00:00\",\"x\",101,\"Main St\",1,2"},
      {kQuoted, "650,2013-07-01 00:00:00"},  // unquoted line, quoted header
  };
  for (const Case& c : cases) {
    ReaderHarness h;
    StationValueMap stations;
    cycledock::ReadContext context;
    context.city = cycledock::find_city("ny");
    context.stations = &stations;
    EXPECT_EQ(h.run("ny", c.line,
                    [&](TripRow& r, std::string_view l) {
                      return cycledock::testing::read_by_layout(
                          r, l, "ny-lower-case", context);
                    }),
              cycledock::kSkipTooFewFields)
        << c.line;
    EXPECT_TRUE(h.trips().empty());
  }
}

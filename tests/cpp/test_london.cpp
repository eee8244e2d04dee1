#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

using cycledock::TripRow;
using cycledock::testing::LayoutReader;
using cycledock::testing::ReaderHarness;
using cycledock::testing::Row;
using cycledock::testing::station_rows;
using cycledock::testing::StationRows;
using cycledock::testing::Value;

namespace {

int read_london(ReaderHarness& h, const std::string& line) {
  cycledock::StationValueMap stations;
  cycledock::ReadContext context;
  context.city = cycledock::find_city("lo");
  context.stations = &stations;
  return h.run("lo", line, [&](TripRow& row, std::string_view l) {
    return cycledock::testing::read_by_layout(row, l, "lo-rental-id", context);
  });
}

}  // namespace

TEST(ConvertDatetimeLo, PadsPartsAndRefusesPlaceholderYears) {
  struct Case {
    const char* text;
    const char* normalised;
  } cases[] = {
      {"05/01/2015 09:00", "2015-01-05 09:00:00"},
      {"05/01/2015 09:00:15", "2015-01-05 09:00:15"},
      {"5/1/2015 9:00", "2015-01-05 09:00:00"},
      {"31/12/2014 23:59", "2014-12-31 23:59:00"},
      {"01/01/1900 00:00", ""},
      {"31/12/1901 23:59", ""},
      {"01/01/1902 00:00", "1902-01-01 00:00:00"},
      {"", ""},
      {"05/01/ 09:00", ""},
      // Texts of no real date and time are refused.
      {"05/01/2015", ""},
      {"05/01/2015 09", ""},
      {"05/01/2015 09:00:15:99", ""},
      {"30/02/2015 09:00", ""},
      {"29/02/2016 09:00", "2016-02-29 09:00:00"},
  };
  for (const Case& c : cases) {
    const std::string out =
        cycledock::testing::normalised(cycledock::TimeForm::kDayFirst, c.text);
    EXPECT_EQ(out == "<unreadable>" ? "" : out, c.normalised) << c.text;
  }
}

TEST(ReadOneLineLondon, WorkedExample) {
  ReaderHarness h;
  EXPECT_EQ(read_london(h,
                        "40001,720,8123,05/01/2015 09:12,217,\"Sample Road, "
                        "North Side\",05/01/2015 09:00,301,Sample Street"),
            0);
  EXPECT_EQ(h.last_trip(), (Row{"lo", "720", "2015-01-05 09:00:00",
                                "2015-01-05 09:12:00", "lo301", "lo217", "8123",
                                std::nullopt, std::nullopt, std::nullopt}));
}

TEST(ReadOneLineLondon, EndStationNameFormsGiveTheSameRow) {
  const Row expected{
      "lo",  "60", "2016-02-03 10:00:00", "2016-02-03 10:05:00", "lo7",
      "lo9", "55", std::nullopt,          std::nullopt,          std::nullopt};
  for (const char* name :
       {"Plain Name", "\"Quoted, With, Commas\"", "\"\"",
        "\"Quote \"\" inside\"", "", "\"Ends with comma,\""}) {
    ReaderHarness h;
    std::string line = std::string("1,60,55,03/02/2016 10:05,9,") + name +
                       ",03/02/2016 10:00,7,\"Start, Name\"";
    EXPECT_EQ(read_london(h, line), 0) << line;
    EXPECT_EQ(h.last_trip(), expected) << line;
  }
}

TEST(ReadOneLineLondon, QuotedFieldsLoseTheirQuotesAndField8IsIgnored) {
  ReaderHarness h;
  EXPECT_EQ(read_london(h,
                        "\"1\",\"60\",\"55\",03/02/2016 10:05,\"9\",N,"
                        "03/02/2016 10:00,\"7\""),
            0);
  Row row = h.last_trip();
  EXPECT_EQ(row[1], "60");
  EXPECT_EQ(row[4], "lo7");  // eight fields: no start station name
  EXPECT_EQ(row[5], "lo9");
  EXPECT_EQ(row[6], "55");
}

TEST(ReadOneLineLondon, SkipsLinesWithoutUsableDates) {
  for (const char* line : {
           "1,60,55,,9,N,03/02/2016 10:00,7,S",  // no end date
           "1,60,55,03/02/2016 10:05,9,N,,7,S",  // no start date
           "1,60,55,01/01/1900 00:00,9,N,03/02/2016 10:00,7,S",
           "1,60,55,03/02/2016 10:05,9,N,31/12/1901 23:59,7,S",
       }) {
    ReaderHarness h;
    EXPECT_EQ(read_london(h, line), cycledock::kSkipNoTime) << line;
    EXPECT_TRUE(h.trips().empty()) << line;
  }
}

TEST(ReadOneLineLondon, SkipsShortAndBrokenLinesWithoutThrowing) {
  for (const char* line : {
           "x",
           "1,60,55,03/02/2016 10:05,9",   // ends at the end station
           "1,60,55,03/02/2016 10:05,9,",  // nothing after the end station
           "1,60,55,03/02/2016 10:05,9,N,03/02/2016 10:00",  // seven fields
       }) {
    ReaderHarness h;
    int result = -1;
    EXPECT_NO_THROW(result = read_london(h, line)) << line;
    EXPECT_EQ(result, cycledock::kSkipTooFewFields) << line;
    EXPECT_TRUE(h.trips().empty()) << line;
  }
}

// A quoted name that never closes leaves the record open for the next line;
// a quoted name may hold a comma.
TEST(ReadOneLineLondon, QuotedNamesFollowRfc4180) {
  for (const char* line :
       {"1,60,55,03/02/2016 10:05,9,\"Open, name,03/02/2016 10:00,7,S",
        "1,60,55,03/02/2016 10:05,9,\",03/02/2016 10:00,7,S"}) {
    ReaderHarness h;
    EXPECT_EQ(read_london(h, line), cycledock::kReadOn) << line;
  }
  ReaderHarness h;
  EXPECT_EQ(read_london(h,
                        "1,60,55,03/02/2016 10:05,9,\",x\",03/02/2016 "
                        "10:00,7,S"),
            0);
  EXPECT_EQ(h.last_trip()[4], "lo7");
}

TEST(ReadOneLineLondon, EachRowHoldsOnlyItsOwnValues) {
  ReaderHarness h;
  EXPECT_EQ(read_london(h, "1,60,55,03/02/2016 10:05,9,N,03/02/2016 10:00,7,S"),
            0);
  EXPECT_EQ(
      read_london(h, "2,1,,04/02/2016 11:05,10,\"M, N\",04/02/2016 11:00,,T"),
      0);
  auto rows = h.trips();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1],
            (Row{"lo", "1", "2016-02-04 11:00:00", "2016-02-04 11:05:00", "lo",
                 "lo10", "", std::nullopt, std::nullopt, std::nullopt}));
}

TEST(ReadOneLineLondonTotalMs, NumberedStationsAndRoundedSeconds) {
  auto line = [](const char* ms) {
    return std::string(
               "10001,2022-09-01 08:05,001234,\"Sample Road, North Side\","
               "2022-09-01 08:20,300002,Sample Street,59826,CLASSIC,15m 3s,") +
           ms;
  };
  struct Case {
    const char* ms;
    Value duration;
  } cases[] = {{"903456", "903"}, {"903500", "904"},  {"499", "0"},
               {"1500", "2"},     {"", std::nullopt}, {"15m", std::nullopt}};
  for (const Case& c : cases) {
    LayoutReader r;
    ASSERT_EQ(r.run("lo", "lo-total-ms", line(c.ms)), 0) << c.ms;
    EXPECT_EQ(r.h.last_trip(),
              (Row{"lo", c.duration, "2022-09-01 08:05:00",
                   "2022-09-01 08:20:00", "lo001234", "lo300002", "59826",
                   std::nullopt, std::nullopt, std::nullopt}))
        << c.ms;
    // London publishes names, no coordinates.
    EXPECT_EQ(station_rows(r.stations),
              (StationRows{
                  {"lo001234",
                   "('lo','lo001234','Sample Road, North Side',NULL,NULL)"},
                  {"lo300002", "('lo','lo300002','Sample Street',NULL,NULL)"},
              }))
        << c.ms;
  }
  LayoutReader r;
  EXPECT_EQ(r.run("lo", "lo-total-ms",
                  "1,2022-09-01 08:05,1,A,2022-09-01 08:20,2,B,3,CLASSIC,1m"),
            cycledock::kSkipTooFewFields);
  EXPECT_EQ(r.run("lo", "lo-total-ms",
                  "1,01/09/2022 08:05,1,A,2022-09-01 08:20,2,B,3,CLASSIC,1m,1"),
            cycledock::kSkipNoTime);
  EXPECT_TRUE(r.h.trips().empty());
}

/*
 * Checks how lines of the city "ch" are read through the "ch-trip-id" layout, with and without
 * quotes around the fields. The month-first time form is tested alone first, since the row's start
 * and end times depend on it. The other tests send a line through a harness and compare the stored
 * row, or the skip reason when the line stops before the user type. Stations are collected only
 * because the context takes a map for them; no test here looks at them.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "test_support.h"

using cycledock::TripRow;
using cycledock::testing::ReaderHarness;
using cycledock::testing::Row;

namespace {

// The cases below hold references to these two strings, which live as long as the program.
const std::string kComma = ",";
const std::string kQuoted = "\",\"";

// The separator names the file's quoting, which each line shows itself.
cycledock::SkipReason read_one_line_chicago(TripRow& row, std::string_view line,
                                            const std::string& separator) {
  (void)separator;
  // The map lives only for this call. The context points to it, so neither may be kept once the
  // reader has returned.
  cycledock::StationValueMap stations;
  cycledock::ReadContext context;
  context.city = cycledock::find_city("ch");
  context.stations = &stations;
  return cycledock::testing::read_by_layout(row, line, "ch-trip-id", context);
}

// Stores one line as the driver would and returns city .. gender.
Row read_chicago(const std::string& line, const std::string& separator) {
  ReaderHarness h;
  int result = h.run("ch", line, [&](TripRow& r, std::string_view l) {
    return read_one_line_chicago(r, l, separator);
  });
  // Prints the line on failure but carries on, so the caller still gets whatever last_trip()
  // gives.
  EXPECT_EQ(result, 0) << line;
  return h.last_trip();
}

}  // namespace

// Slash dates are read as month, day, year and dash dates as year, month, day; single digits are
// padded and missing seconds become 00. 2/30/2016 has the right shape but names no real day, so it
// is refused like plain text.
TEST(ConvertDatetimeCh, NormalisesBothFormsAndRefusesOthers) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2013-06-27 12:11", "2013-06-27 12:11:00"},
      {"2018-01-01 00:12:00", "2018-01-01 00:12:00"},  // seconds kept as is
      {"2016-7-7 4:05", "2016-07-07 04:05:00"},        // dash parts padded
      {"6/30/2014 23:57", "2014-06-30 23:57:00"},
      {"7/1/2014 0:07", "2014-07-01 00:07:00"},
      {"3/31/2016 23:53:43", "2016-03-31 23:53:43"},
      {"12/31/2016 23:57:52", "2016-12-31 23:57:52"},
      {"1/1/2017 00:06:44", "2017-01-01 00:06:44"},
      {"", "<unreadable>"},
      {"docked_bike", "<unreadable>"},
      {"2/30/2016 10:00", "<unreadable>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        cycledock::testing::normalised(cycledock::TimeForm::kMonthFirst, c.in),
        c.out)
        << c.in;
  }
}

TEST(ReadOneLineChicago, WorkedExamples) {
  // The columns are not in row order: the bike 2006 stands before the duration 600 in the line but
  // after the stations in the row. "Male" becomes 1.
  EXPECT_EQ(read_chicago("1001,6/30/2014 23:57,7/1/2014 0:07,2006,600,131,"
                         "Lincoln Ave & Oak St,303,Park Ave & Elm St,"
                         "Subscriber,Male,1980",
                         kComma),
            (Row{"ch", "600", "2014-06-30 23:57:00", "2014-07-01 00:07:00",
                 "ch131", "ch303", "2006", "1", "1980", "1"}));
  EXPECT_EQ(read_chicago("\"1002\",\"2013-06-27 12:11\",\"2013-06-27 12:20\","
                         "\"2007\",\"540\",\"131\",\"Lincoln Ave & Oak St\","
                         "\"303\",\"Park Ave & Elm St\",\"Customer\",\"\",\"\"",
                         kQuoted),
            (Row{"ch", "540", "2013-06-27 12:11:00", "2013-06-27 12:20:00",
                 "ch131", "ch303", "2007", "0", "", ""}));
}

TEST(ReadOneLineChicago, UserTypeGenderAndBirthYear) {
  // Nine fields, so whatever a case appends begins with the user type as the tenth.
  const std::string head =
      "1,2018-01-01 00:12:00,2018-01-01 00:20:00,9,480,"
      "5,A St,6,B St,";
  // The comma in "A, St" would push the user type one column along if the line were split at each
  // comma.
  const std::string qhead =
      "\"1\",\"2018-01-01 00:12:00\",\"2018-01-01 "
      "00:20:00\",\"9\",\"480\",\"5\",\"A, St\",\"6\","
      "\"B St\",";
  struct Case {
    std::string line;
    const std::string& separator;
    // No value at all is different from empty text here: an unknown rider type gives the first,
    // while the birth year and gender beside it become the second.
    std::optional<std::string> user_type;
    const char* birth_year;
    const char* gender;
  } cases[] = {
      {head + "Subscriber,Female,1975", kComma, "1", "1975", "2"},
      {head + "Subscriber,female,1975", kComma, "1", "1975", "0"},
      {head + "Subscriber,,", kComma, "1", "", "0"},
      {head + "Subscriber,Male", kComma, "1", "", "1"},
      {head + "Subscriber", kComma, "1", "", ""},
      {head + "Customer,Male,1975", kComma, "0", "", ""},
      {head + "Customer", kComma, "0", "", ""},
      // Undefined by the city: no membership, so no member's facts.
      {head + "Dependent,Male,1975", kComma, std::nullopt, "", ""},
      // The closing quote (and any line feed) leaves the birth year.
      {qhead + "\"Subscriber\",\"Male\",\"1975\"", kQuoted, "1", "1975", "1"},
      {qhead + "\"Subscriber\",\"Male\",\"1975\"", kQuoted, "1", "1975", "1"},
      {qhead + "\"Customer\"", kQuoted, "0", "", ""},
      // A quoted subscriber line that stops early is still a subscriber's.
      {qhead + "\"Subscriber\"", kQuoted, "1", "", ""},
      {qhead + "\"Subscriber\",\"Female\"", kQuoted, "1", "", "2"},
  };
  // For a subscriber, an exact "Male" gives 1 and "Female" gives 2, while "female" or an empty
  // field gives 0. A gender column that is absent altogether gives empty text instead.
  for (const Case& c : cases) {
    Row row = read_chicago(c.line, c.separator);
    // Must stop the test on a short row, because the next lines index up to 9 without a check.
    ASSERT_EQ(row.size(), 10u) << c.line;
    EXPECT_EQ(row[7], c.user_type) << c.line;
    EXPECT_EQ(row[8], c.birth_year) << c.line;
    EXPECT_EQ(row[9], c.gender) << c.line;
  }
}

TEST(ReadOneLineChicago, CommasInsideQuotedNamesKeepTheFields) {
  // "Wood St, North, End" holds two commas and still counts as one field, so the user type, gender
  // and birth year after it stay in their columns.
  EXPECT_EQ(read_chicago("\"7\",\"9/30/2016 23:59:58\",\"10/1/2016 00:04:03\","
                         "\"4959\",\"245\",\"69\",\"Damen, Ave\",\"17\","
                         "\"Wood St, North, End\",\"Subscriber\",\"Male\","
                         "\"1988\"",
                         kQuoted),
            (Row{"ch", "245", "2016-09-30 23:59:58", "2016-10-01 00:04:03",
                 "ch69", "ch17", "4959", "1", "1988", "1"}));
}

// The first line has all nine fields up to the second station's name and lacks only the user type;
// the others stop after one field or hold none. All give the same reason.
TEST(ReadOneLineChicago, LineEndingBeforeTheUserTypeIsSkipped) {
  struct Case {
    const char* line;
    const std::string& separator;
  } cases[] = {
      {"1,2018-01-01 00:12:00,2018-01-01 00:20:00,9,480,5,A St,6,B St", kComma},
      {"1", kComma},
      {"", kComma},
  };
  for (const Case& c : cases) {
    ReaderHarness h;
    EXPECT_EQ(h.run("ch", c.line,
                    [&](TripRow& r, std::string_view l) {
                      return read_one_line_chicago(r, l, c.separator);
                    }),
              cycledock::kSkipTooFewFields)
        << c.line;
    // A new harness per case means that an empty list here speaks for this line alone.
    EXPECT_TRUE(h.trips().empty());
  }
}

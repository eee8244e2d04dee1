/*
 * Tests the CSV splitter and the timestamp reader on their own, then the line readers built on
 * such input. Those readers are fetched by layout name, given a context and run on a single line,
 * after which the stored row, the skip reason or the stations are compared. A CurrentReader keeps
 * its trips and stations from one run to the next. Some tests rely on that to see lines affect
 * each other, and others make a new one per case to keep them apart.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "cities/current_layouts.h"
#include "cities/layouts.h"
#include "test_support.h"
#include "text_utils.h"
#include "trip_import/import_driver.h"

using cycledock::DcStationIds;
using cycledock::read_timestamp;
using cycledock::ReadContext;
using cycledock::ReadLine;
using cycledock::SkipReason;
using cycledock::split_csv;
using cycledock::StationValueMap;
using cycledock::TripRow;
using cycledock::testing::ReaderHarness;
using cycledock::testing::Row;
using cycledock::testing::Value;

namespace {

// Copies the fields into strings before returning, since the views may point into the local
// buffer, which ends with this function.
std::vector<std::string> split_all(const std::string& line, size_t capacity) {
  // Starts with old text in the buffer, so a splitter that failed to clear or overwrite it would
  // show up in the fields.
  std::string buffer = "stale";
  std::vector<std::string_view> fields(capacity);
  size_t n = split_csv(line, &buffer, fields.data(), capacity);
  // Only the first n views were filled; the rest of the array is left out.
  return std::vector<std::string>(fields.begin(), fields.begin() + n);
}

// Runs one line through the reader of `layout`, as the driver does.
struct CurrentReader {
  // The harness, the map and the list below serve every run on the same object, so trips and
  // stations add up until a new CurrentReader is made.
  ReaderHarness h;
  StationValueMap stations;
  // The DC stations the context offers as known. 31999 is left out on purpose of the lists, and
  // tests below use it as the unknown one.
  DcStationIds dc_ids = {"dc31117", "dc31228"};

  // Through the table row's reader, as the driver calls it.
  int run(const std::string& city, std::string_view layout,
          const std::string& line) {
    // Holds pointers to this object's members, and is itself used only while run() is active.
    ReadContext context;
    context.city = cycledock::find_city(city);
    context.stations = &stations;
    context.dc_ids = &dc_ids;
    // The name must be one the layout table holds, as the result is dereferenced at once.
    const ReadLine read = cycledock::layout_named(layout)->read;
    return h.run(city, line, [&](TripRow& row, std::string_view l) {
      return read(row, l, context);
    });
  }
};

}  // namespace

// A line always has one field more than it has separating commas, so an empty line gives one empty
// field and "," gives two. Inside quotes a doubled quote stands for one: four quotes in a row are
// a field holding a single quote.
TEST(SplitCsv, QuotesCommasEscapesAndEmptyFields) {
  struct Case {
    const char* line;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"", {""}},
      {",", {"", ""}},
      {"a,,c,", {"a", "", "c", ""}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"\",x,\"\"", {"", "x", ""}},
      {"\"say \"\"hi\"\"\",2", {"say \"hi\"", "2"}},
      {"\"\"\"\"", {"\""}},
      {"\"a\"\"\",\"b,\"\"c\"\"\",d", {"a\"", "b,\"c\"", "d"}},
      // Unquoted fields keep any quote they hold.
      {"ab\"c,d\"", {"ab\"c", "d\""}},
      // Text after a closing quote stays with its field.
      {"\"ab\"cd,e", {"abcd", "e"}},
      // An unterminated quote takes the rest of the line, commas included.
      {"1,\"open, never closed", {"1", "open, never closed"}},
      {"\"", {""}},
  };
  // Room for eight fields is more than any case needs, so none of these results is cut short by
  // the capacity.
  for (const Case& c : cases) {
    EXPECT_EQ(split_all(c.line, 8), c.fields) << c.line;
  }
  // Fields past the capacity are left unsplit.
  EXPECT_EQ(split_all("a,b,c,d", 2), (std::vector<std::string>{"a", "b"}));
}

// The views handed out for early fields must still be good after the later ones are written. If
// the buffer grew and moved halfway through, the earlier views would point at freed memory.
TEST(SplitCsv, RewrittenFieldsStayValidTogether) {
  // Every field needs the buffer; none may move when a later one is added.
  std::string line;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    // Every field holds a doubled quote, so none can be a plain slice of the line. Field 0 is
    // written as "x""0" and must come out as x"0.
    line += (i ? "," : "") + std::string("\"x\"\"") + std::to_string(i) + "\"";
    expected.push_back("x\"" + std::to_string(i));
  }
  std::string buffer;  // starts without capacity
  std::string_view fields[40];
  ASSERT_EQ(split_csv(line, &buffer, fields, 40), 40u);
  // Reads the fields only after the whole line is split, when any move of the buffer would already
  // have done its damage.
  EXPECT_EQ(std::vector<std::string>(fields, fields + 40), expected);
}

// Seconds are counted from 1970-01-01 00:00:00 with no zone applied: 2022-09-01 08:05 gives
// 1662019500. A fraction is cut, not rounded, so 33.533 counts as 33. A dot with no digits after
// it, a trailing space, month 13 and hour 24 are all refused.
TEST(ReadTimestamp, NormalisesAndCountsSeconds) {
  struct Case {
    const char* text;
    const char* out;  // nullptr: not a timestamp
    int64_t seconds;
  } cases[] = {
      {"1970-01-01 00:00:00", "1970-01-01 00:00:00", 0},
      {"2023-06-11 06:54:21", "2023-06-11 06:54:21", 1686466461},
      {"2024-01-24 09:03:33.533", "2024-01-24 09:03:33", 1706087013},
      {"2020-01-01 00:04:50.1920", "2020-01-01 00:04:50", 1577837090},
      {"2022-09-01 08:05", "2022-09-01 08:05:00", 1662019500},
      {"2024-2-29 7:05:09", "2024-02-29 07:05:09", 1709190309},
      {"", nullptr, 0},
      {"2023-06-11", nullptr, 0},
      {"2023-06-11 06:54:21.", nullptr, 0},
      {"2023-06-11 06:54:21 ", nullptr, 0},
      {"6/11/2023 06:54", nullptr, 0},
      {"2023-13-01 00:00:00", nullptr, 0},
      {"2023-06-11 24:00:00", nullptr, 0},
  };
  for (const Case& c : cases) {
    std::string out;
    // Starts at -1 because 0 is a real answer, that of the first case; a call that never wrote the
    // value would otherwise pass.
    int64_t seconds = -1;
    ASSERT_EQ(read_timestamp(c.text, &out, &seconds), c.out != nullptr)
        << c.text;
    // Nothing is expected of the outputs after a refusal, and c.out is null here, so it must not
    // reach the string comparison.
    if (c.out == nullptr) continue;
    EXPECT_EQ(out, c.out) << c.text;
    EXPECT_EQ(seconds, c.seconds) << c.text;
  }
}

// These lines carry no duration, so it is worked out from the two times: 06:54:21 to 07:12:28 is
// 18 minutes 7 seconds, or 1087. They have no bike id, birth year or gender either; the first
// becomes empty text and the other two no value.
TEST(ReadOneLineRideId, ExampleLinesOfEachCity) {
  const std::string quoted_ny =
      "\"984F50BCBC76DD9A\",\"classic_bike\",\"2023-06-11 "
      "06:54:21\",\"2023-06-11 07:12:28\",\"W 84 St & Columbus "
      "Ave\",\"7382.04\",\"Amsterdam Ave & W 125 "
      "St\",\"7800.03\",40.78499979,-73.97283406,40.813358,-73.956461,"
      "\"member\"";
  const std::string unquoted_ch =
      "A847FADBBC638E45,docked_bike,2020-04-26 17:45:14,2020-04-26 "
      "18:12:03,Eckhart Park,86,Lincoln Ave & Diversey "
      "Pkwy,152,41.8964,-87.661,41.9322,-87.6586,member";
  // One reader serves three cities. The city code in front of each station id keeps their entries
  // apart in the shared map.
  CurrentReader r;
  ASSERT_EQ(r.run("ny", "ride-id", quoted_ny), 0);
  EXPECT_EQ(
      r.h.last_trip(),
      (Row{"ny", "1087", "2023-06-11 06:54:21", "2023-06-11 07:12:28",
           "ny7382.04", "ny7800.03", "", "1", std::nullopt, std::nullopt}));
  ASSERT_EQ(r.run("ch", "ride-id", unquoted_ch), 0);
  EXPECT_EQ(r.h.last_trip(),
            (Row{"ch", "1609", "2020-04-26 17:45:14", "2020-04-26 18:12:03",
                 "ch86", "ch152", "", "1", std::nullopt, std::nullopt}));
  // Compared before the DC line runs, so the map must hold exactly the two stations of each of the
  // first two trips.
  EXPECT_EQ(
      r.stations,
      (StationValueMap{
          {"ch152",
           "('ch','ch152','Lincoln Ave & Diversey Pkwy',41.9322,-87.6586)"},
          {"ch86", "('ch','ch86','Eckhart Park',41.8964,-87.661)"},
          {"ny7382.04",
           "('ny','ny7382.04','W 84 St & Columbus "
           "Ave',40.78499979,-73.97283406)"},
          {"ny7800.03",
           "('ny','ny7800.03','Amsterdam Ave & W 125 "
           "St',40.813358,-73.956461)"},
      }));

  // DC counts milliseconds; fractions are dropped before the difference.
  ASSERT_EQ(r.run("dc", "ride-id",
                  "X,electric_bike,2024-01-24 23:59:59.900,2024-01-25 "
                  "00:00:01.100,\"Sample Sq, East\",31117,O'Neil "
                  "Pl,31999,38.9,-77.0,38.91,-77.01,casual"),
            0);
  // The real gap is 1.2 seconds, but 23:59:59 to 00:00:01 is 2 seconds once the fractions are
  // gone, hence 2000. Station 31999 is not in dc_ids, yet the trip is stored: this layout does not
  // turn trips away by that list.
  EXPECT_EQ(r.h.last_trip(),
            (Row{"dc", "2000", "2024-01-24 23:59:59", "2024-01-25 00:00:01",
                 "dc31117", "dc31999", "", "0", std::nullopt, std::nullopt}));
  EXPECT_EQ(r.stations.at("dc31117"),
            "('dc','dc31117','Sample Sq, East',38.9,-77.0)");
  // The apostrophe is doubled because the entry is written as a quoted SQL value.
  EXPECT_EQ(r.stations.at("dc31999"),
            "('dc','dc31999','O''Neil Pl',38.91,-77.01)");
}

TEST(ReadOneLineRideId, SkipsDocklessShortAndUntimedTrips) {
  // Shared by all the cases, so the single check after the loop covers every one of them.
  CurrentReader r;
  const struct {
    const char* line;
    SkipReason why;
  } kSkipped[] = {
      // no stations at either end, or at one end
      {"\"21A\",\"electric_bike\",\"2026-07-12 22:05:11.820\",\"2026-07-12 "
       "22:05:39.379\",,,,,41.83,-87.67,41.83,-87.67,\"casual\"",
       cycledock::kSkipNoStation},
      {"A,e,2026-07-12 22:05:11,2026-07-12 22:05:39,Eckhart Park,86,,,41.8,"
       "-87.6,41.8,-87.6,member",
       cycledock::kSkipNoStation},
      {"A,e,2026-07-12 22:05:11,2026-07-12 22:05:39,,,Eckhart Park,86,41.8,"
       "-87.6,41.8,-87.6,member",
       cycledock::kSkipNoStation},
      // a field short
      {"A,e,2026-07-12 22:05:11,2026-07-12 22:05:39,P,86,Q,152,41.8,-87.6,"
       "41.8,-87.6",
       cycledock::kSkipTooFewFields},
      {"", cycledock::kSkipTooFewFields},
      // times that are not times
      {"A,e,,2026-07-12 22:05:39,P,86,Q,152,41.8,-87.6,41.8,-87.6,member",
       cycledock::kSkipNoTime},
      {"A,e,2026-07-12 22:05:11,7/12/2026 22:05,P,86,Q,152,1,2,3,4,member",
       cycledock::kSkipNoTime},
  };
  for (const auto& c : kSkipped) {
    EXPECT_EQ(r.run("ch", "ride-id", c.line), c.why) << c.line;
  }
  // Had any of the lines above been stored along with its skip reason, the trip would still be
  // here.
  EXPECT_TRUE(r.h.trips().empty());
}

TEST(ReadOneLineRideId, StationsTakeTheFirstNumericCoordinates) {
  CurrentReader r;
  // Both ends are station 86 with the same latitude, so one line shows the station twice. The end
  // time lies ten seconds before the start.
  auto line = [](const char* name, const char* lat, const char* user) {
    return std::string("A,e,2020-01-01 00:00:00,2019-12-31 23:59:50,") + name +
           ",86," + name + ",86," + lat + ",-87.6," + lat + ",-87.6," + user;
  };
  ASSERT_EQ(r.run("ch", "ride-id", line("First", "", "Member")), 0);
  // With no numeric latitude the station gets no entry at all, so the name "First" is not kept,
  // though the trip itself is stored.
  EXPECT_TRUE(r.stations.empty());
  ASSERT_EQ(r.run("ch", "ride-id", line("Second", "41.8", "casual")), 0);
  // Another name and latitude for a station already placed must change nothing; the entry stays as
  // "Second" at 41.8.
  ASSERT_EQ(r.run("ch", "ride-id", line("Third", "41.9", "member")), 0);
  EXPECT_EQ(r.stations,
            (StationValueMap{{"ch86", "('ch','ch86','Second',41.8,-87.6)"}}));
  // Durations may be negative; only the exact "member" is a member.
  const std::vector<Row> trips = r.h.trips();
  // Guards the indexing below, where trips are taken in the order they were run.
  ASSERT_EQ(trips.size(), 3u);
  // From 00:00:00 back to 23:59:50 the day before is -10 seconds, stored as it is and not refused
  // or set to zero.
  EXPECT_EQ(trips[0][1], Value("-10"));
  // The first line says "Member" with a capital, which counts as no member.
  EXPECT_EQ(trips[0][7], Value("0"));
  EXPECT_EQ(trips[1][7], Value("0"));
  EXPECT_EQ(trips[2][7], Value("1"));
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
      {"5,\"t\",\"u\",1,\"A\",1,2,2,\"B\",3,4,9,\"Subscriber\",\\N,\\N",
       {"bo", "5", "t", "u", "bo1", "bo2", "9", "1", "", ""}},
  };
  // A new reader per case, with an ASSERT so that last_trip() is not asked for when the line was
  // skipped.
  for (const Case& c : cases) {
    CurrentReader r;
    ASSERT_EQ(r.run("bo", "bo-mixed", c.line), 0) << c.line;
    EXPECT_EQ(r.h.last_trip(), c.row) << c.line;
  }

  CurrentReader r;
  r.run("bo", "bo-mixed", cases[2].line);
  EXPECT_EQ(r.stations, (StationValueMap{{"bo1", "('bo','bo1','A, B',1,2)"},
                                         {"bo2", "('bo','bo2','ONeil',3,4)"}}));
  EXPECT_EQ(
      r.run("bo", "bo-mixed",
            "5,\"t\",\"u\",1,\"A\",1,2,2,\"B\",3,4,9,\"Subscriber\",1969"),
      cycledock::kSkipTooFewFields);
}

TEST(ReadOneLineBostonMixed, FullyQuotedLinesKeepTheirReader) {
  CurrentReader r;
  // The older reader's result: "\N" empty, customers without birth year.
  ASSERT_EQ(
      r.run("bo", "bo-mixed",
            "\"542\",\"2015-01-01 00:21:44.5\",\"2015-01-01 "
            "00:30:47\",\"115\",\"Elm\",\"42.3\",\"-71.1\",\"96\",\"Oak\","
            "\"42.4\",\"-71.2\",\"277\",\"Subscriber\",\\N,\"1\""),
      0);
  // The half second is dropped from the start time, and \N for the birth year becomes empty text
  // while the gender after it is still read.
  EXPECT_EQ(r.h.last_trip(),
            (Row{"bo", "542", "2015-01-01 00:21:44", "2015-01-01 00:30:47",
                 "bo115", "bo96", "277", "1", "", "1"}));
  // Such a line that ends early still fails as it always did.
  EXPECT_THROW(r.run("bo", "bo-mixed", "\"542\",\"x\""), std::runtime_error);
}

TEST(ReadOneLineLondonTotalMs, NumberedStationsAndRoundedSeconds) {
  // Varies only the eleventh and last field, the milliseconds; the "15m 3s" before it is never the
  // source of the duration.
  auto line = [](const char* ms) {
    return std::string(
               "10001,2022-09-01 08:05,001234,\"Sample Road, North Side\","
               "2022-09-01 08:20,300002,Sample Street,59826,CLASSIC,15m 3s,") +
           ms;
  };
  struct Case {
    const char* ms;
    // Halves round up: 903456 ms gives 903 s, 903500 gives 904 and 499 gives 0. Text that is not a
    // number gives no duration, but the trip is still stored.
    Value duration;
  } cases[] = {{"903456", "903"}, {"903500", "904"},  {"499", "0"},
               {"1500", "2"},     {"", std::nullopt}, {"15m", std::nullopt}};
  for (const Case& c : cases) {
    CurrentReader r;
    ASSERT_EQ(r.run("lo", "lo-total-ms", line(c.ms)), 0) << c.ms;
    // Station numbers are kept as text, so 001234 does not lose its zeros. The line names no rider
    // type, and the last three values stay without a value.
    EXPECT_EQ(r.h.last_trip(),
              (Row{"lo", c.duration, "2022-09-01 08:05:00",
                   "2022-09-01 08:20:00", "lo001234", "lo300002", "59826",
                   std::nullopt, std::nullopt, std::nullopt}))
        << c.ms;
    // These lines carry station names but no coordinates, and nothing is added to the map.
    EXPECT_TRUE(r.stations.empty());
  }
  CurrentReader r;
  // Ten fields, with the milliseconds missing, are one too few; an empty eleventh field would have
  // been accepted.
  EXPECT_EQ(r.run("lo", "lo-total-ms",
                  "1,2022-09-01 08:05,1,A,2022-09-01 08:20,2,B,3,CLASSIC,1m"),
            cycledock::kSkipTooFewFields);
  // Only the start time is in another form; one unreadable time is enough to skip the trip.
  EXPECT_EQ(r.run("lo", "lo-total-ms",
                  "1,01/09/2022 08:05,1,A,2022-09-01 08:20,2,B,3,CLASSIC,1m,1"),
            cycledock::kSkipNoTime);
  EXPECT_TRUE(r.h.trips().empty());
}

// The duration column is in seconds and is stored in milliseconds, so 840 becomes 840000 with or
// without quotes. Text that is not a number, such as "8h", is stored unchanged. Unlike the ride-id
// layout, this one skips a trip whose station is missing from dc_ids.
TEST(ReadOneLineDcSeconds, StationNumbersWithSecondsQuotedOrNot) {
  struct Case {
    std::string line;
    int result;
    Value duration;
  } cases[] = {
      {"840,2017-01-01 00:00:41,2017-01-01 00:14:41,31117,\"15th & Euclid "
       "St, NW\",31228,8th & H St NW,W20409,Casual",
       0, "840000"},
      {"\"840\",\"2017-01-01 00:00:41\",\"2017-01-01 "
       "00:14:41\",\"31117\",\"15th\",\"31228\",\"8th\",\"W20409\",\"Casual\"",
       0, "840000"},
      {"8h,2017-01-01 00:00:41,2017-01-01 00:14:41,31117,a,31228,b,W20409,"
       "Casual",
       0, "8h"},
      // a station `stations` does not hold for DC; a field short
      {"840,2017-01-01 00:00:41,2017-01-01 00:14:41,31117,a,31999,b,W1,Member",
       cycledock::kSkipNotInDcList, std::nullopt},
      {"840,2017-01-01 00:00:41,2017-01-01 00:14:41,31117,a,31228,b,W1",
       cycledock::kSkipTooFewFields, std::nullopt},
  };
  for (const Case& c : cases) {
    CurrentReader r;
    ASSERT_EQ(r.run("dc", "dc-seconds", c.line), c.result) << c.line;
    // A skipped line has no row to compare, so the test checks that nothing was stored and moves
    // on; the case's duration is not used.
    if (c.result != 0) {
      EXPECT_TRUE(r.h.trips().empty());
      continue;
    }
    // The stored cases share all values but the duration, so the rest of the row is written out
    // once here. "Casual" becomes 0.
    EXPECT_EQ(r.h.last_trip(), (Row{"dc", c.duration, "2017-01-01 00:00:41",
                                    "2017-01-01 00:14:41", "dc31117", "dc31228",
                                    "W20409", "0", std::nullopt, std::nullopt}))
        << c.line;
  }
}

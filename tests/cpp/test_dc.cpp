/*
 * Checks how DC trip lines become rows of the trips table, and how the station lookups they depend
 * on are built. A line is read by a named layout, which finds its two stations by name through
 * DcStationTable or by number; the resulting id must also be in DcStationIds, or the line is
 * skipped with a reason. The reader tests use a small hand-made table and id set, while the
 * register tests build both from a stations table in memory. The last test covers the layout whose
 * durations are in seconds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

using cycledock::DcStationIds;
using cycledock::DcStationTable;
using cycledock::get_dc_stn_ids;
using cycledock::get_dc_stn_table;
using cycledock::TripRow;
using cycledock::testing::LayoutReader;
using cycledock::testing::ReaderHarness;
using cycledock::testing::Row;
using cycledock::testing::Value;

namespace {

// kA has station numbers beside the names, kB puts both dates before the two names, and kC follows
// each date with its station.
enum class Layout { kA, kB, kC };

// Feeds one line to the DC reader in the given layout.
int run_dc(ReaderHarness& h, const std::string& line, Layout layout,
           const DcStationTable& table, const DcStationIds& ids) {
  // The context points at the caller's table and ids, so a test that changes its ids between two
  // calls changes what the next line is checked against.
  cycledock::ReadContext context;
  context.city = cycledock::find_city("dc");
  context.dc_table = &table;
  context.dc_ids = &ids;
  const char* name = layout == Layout::kA   ? "dc-a"
                     : layout == Layout::kB ? "dc-b"
                                            : "dc-c";
  return h.run("dc", line, [&](TripRow& row, std::string_view l) {
    return cycledock::testing::read_by_layout(row, l, name, context);
  });
}

// The order is that of the stored row, which the tests also index directly: 4 and 5 are the
// stations, 6 the bike and 7 the user type. A user type given here is text, so tests that expect
// NULL look at column 7 themselves.
Row dc_row(const std::string& duration, const std::string& start,
           const std::string& stop, const std::string& from,
           const std::string& to, const std::string& bike,
           const std::string& user_type) {
  return {"dc", duration, start,     stop,         from,
          to,   bike,     user_type, std::nullopt, std::nullopt};
}

// ASSERT_TRUE needs a function that returns void. Its failure ends this helper, not the test that
// called it.
void exec(sqlite3* db, const std::string& sql) {
  ASSERT_TRUE(cycledock::exec_sql(db, sql).ok()) << sql;
}

}  // namespace

TEST(ConvertDatetimeDc, BothFormsNormaliseBothDateOrders) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"9/20/2010 11:27", "2010-09-20 11:27:00"},
      {"1/2/2012 0:07", "2012-01-02 00:07:00"},
      {"12/31/2011 9:05", "2011-12-31 09:05:00"},
      {"2016-01-01 00:06", "2016-01-01 00:06:00"},
      {"2016-1-1 0:06", "2016-01-01 00:06:00"},  // dash dates padded too
      // seconds already present are kept, not followed by ":00"
      {"2018-01-01 00:00:23", "2018-01-01 00:00:23"},
      {"1/2/2012 0:07:30", "2012-01-02 00:07:30"},
      // texts of no real date and time are refused
      {"9/20/2010", "<unreadable>"},
      {"", "<unreadable>"},
      {"13/20/2010 11:27", "<unreadable>"},
  };
  // Month first applies to the slash dates: 1/2/2012 is 2 January, and 13/20/2010 is refused for
  // its month 13. Dash dates are still read year first.
  for (const Case& c : cases) {
    EXPECT_EQ(cycledock::testing::normalised(cycledock::TimeForm::kMonthFirst,
                                             c.text),
              c.expected)
        << c.text;
  }
}

// GoogleTest builds a new fixture for each test, so an id inserted in one test is gone in the
// next. The lookups differ on purpose: "Birthday Station" leads to "00000", which is not among the
// ids, while dc31209 and dc31500 are ids without a name and can be reached by number.
class DcReader : public ::testing::Test {
 protected:
  DcStationTable table = {{"Virginia Square", "dc31024"},
                          {"N Quincy St & Wilson Blvd", "dc31039"},
                          {"ONeil Square", "dc31620"},
                          {"Birthday Station", "00000"}};
  DcStationIds ids = {"dc31024", "dc31039", "dc31620", "dc31209", "dc31500"};
  ReaderHarness h;
};

TEST_F(DcReader, ReadsTheThreeLayouts) {
  // The kC and kB lines below describe the same trip and must give this same row. 0h 5m 3s is 303
  // seconds, stored as 303000 milliseconds.
  const Row expected =
      dc_row("303000", "2010-09-20 11:27:00", "2010-09-20 11:32:00", "dc31024",
             "dc31039", "W00001", "0");
  EXPECT_EQ(run_dc(h,
                   "0h 5m 3s,9/20/2010 11:27,Virginia Square,9/20/2010 "
                   "11:32,N Quincy St & Wilson Blvd,W00001,Casual",
                   Layout::kC, table, ids),
            0);
  EXPECT_EQ(h.last_trip(), expected);

  EXPECT_EQ(run_dc(h,
                   "0h 5m 3s,9/20/2010 11:27,9/20/2010 11:32,Virginia "
                   "Square,N Quincy St & Wilson Blvd,W00001,Casual",
                   Layout::kB, table, ids),
            0);
  EXPECT_EQ(h.last_trip(), expected);

  // Numbers, not names, then bike number and member type; a line that stops
  // at the end station keeps both empty.
  EXPECT_EQ(run_dc(h,
                   "1234567,2016-01-01 00:06,2016-01-01 00:27,31209,Unknown "
                   "Name,31500,Other Name,W01234,Casual",
                   Layout::kA, table, ids),
            0);
  // The two names are in no table, yet the line is stored: here the numbers, prefixed with "dc",
  // decide.
  EXPECT_EQ(h.last_trip(),
            dc_row("1234567", "2016-01-01 00:06:00", "2016-01-01 00:27:00",
                   "dc31209", "dc31500", "W01234", "0"));
  EXPECT_EQ(run_dc(h,
                   "1,2016-01-01 00:06,2016-01-01 00:27,31209,a,31500,b,W9,"
                   "Member",
                   Layout::kA, table, ids),
            0);
  EXPECT_EQ(h.last_trip()[6], Value("W9"));
  EXPECT_EQ(h.last_trip()[7], Value("1"));
  EXPECT_EQ(run_dc(h, "1,2016-01-01 00:06,2016-01-01 00:27,31209,a,31500,b",
                   Layout::kA, table, ids),
            0);
  // The two missing fields are stored differently: the bike number as empty text, the user type as
  // NULL.
  EXPECT_EQ(h.last_trip()[6], Value(""));
  EXPECT_EQ(h.last_trip()[7], std::nullopt);  // not published
}

// Hours, minutes and seconds are summed and stored in milliseconds, while a plain number keeps its
// value. 596h 31m 23s is 2147483 seconds, so 2147483000 still fits in 32 bits; 600h gives
// 2160000000 and does not. In the last case the hours are held at 2147483647, and 2147483647 *
// 3600 * 1000 = 7730941129200000.
TEST_F(DcReader, ConvertsDurations) {
  struct Case {
    const char* field;
    const char* stored;
  } cases[] = {
      {"0h 5m 3s", "303000"},
      {"0h 5min. 3sec.", "303000"},
      {"1h 0m 0s", "3600000"},
      {"303000", "303000"},
      {"596h 31m 23s", "2147483000"},
      {"600h 0m 0s", "2160000000"},  // past the 32-bit range
      {"-1h 0m 0s", "-3600000"},
      {"h", "0"},
      {"99999999999h 0m 0s", "7730941129200000"},  // parts held to 32 bits
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run_dc(h,
                     std::string(c.field) +
                         ",2016-01-01 00:06,2016-01-01 00:27,31209,a,31500,b",
                     Layout::kA, table, ids),
              0)
        << c.field;
    EXPECT_EQ(h.last_trip()[1], Value(c.stored)) << c.field;
  }
}

// Case, a leading space or a trailing carriage return is enough to make the type unknown, and an
// unknown type is stored as NULL. Casual is 0; Registered, Subscriber and Member are 1.
TEST_F(DcReader, UserTypeIsMemberOrCasualOnlyWhenExact) {
  struct Case {
    const char* field;
    Value stored;
  } cases[] = {{"Casual", "0"},           {"casual", std::nullopt},
               {" Casual", std::nullopt}, {"Casual\r", std::nullopt},
               {"Registered", "1"},       {"Subscriber", "1"},
               {"Member", "1"},           {"Unknown", std::nullopt},
               {"", std::nullopt}};
  for (const Case& c : cases) {
    // The stations are given as numbers in parentheses, which the table does not hold as names;
    // (31024) still leads to dc31024, so the line is stored and its user type can be checked.
    ASSERT_EQ(run_dc(h,
                     std::string("1,2016-01-01 00:06,(31024),2016-01-01 "
                                 "00:27,(31039),W1,") +
                         c.field,
                     Layout::kC, table, ids),
              0);
    EXPECT_EQ(h.last_trip()[7], c.stored) << c.field;
  }
}

TEST_F(DcReader, SkipsLinesWithoutTwoKnownStations) {
  const char* kSkipped[] = {
      // unknown name, name mapped to "00000", an empty name on either side
      "1,9/20/2010 11:27,Nowhere,9/20/2010 11:32,Virginia Square,W1,Casual",
      "1,9/20/2010 11:27,Birthday Station,9/20/2010 11:32,Virginia Square,W1,x",
      "1,9/20/2010 11:27,,9/20/2010 11:32,Virginia Square,W1,Casual",
      "1,9/20/2010 11:27,Virginia Square,9/20/2010 11:32,,W1,Casual",
      // fewer fields than the layout reads
      "1,9/20/2010 11:27,Virginia Square,9/20/2010 11:32,Virginia Square,W1",
      "",
  };
  for (const char* line : kSkipped) {
    // Layout kC needs seven fields, so six commas. Counting commas is enough because these lines
    // have no quoted fields.
    const bool short_line = std::count(line, line + strlen(line), ',') < 6;
    EXPECT_EQ(
        run_dc(h, line, Layout::kC, table, ids),
        short_line ? cycledock::kSkipTooFewFields : cycledock::kSkipNotInDcList)
        << line;
  }
  // Unknown station numbers, an empty number ("dc") and a short line.
  EXPECT_EQ(run_dc(h, "1,a,b,31209,x,39999,y", Layout::kA, table, ids),
            cycledock::kSkipNotInDcList);
  // The dates "a" and "b" are no times either, but the reason returned is the station.
  EXPECT_EQ(run_dc(h, "1,a,b,,x,31209,y", Layout::kA, table, ids),
            cycledock::kSkipNotInDcList);
  // Six fields are one short for kA: the name after the second station number has to be there,
  // though the number decides.
  EXPECT_EQ(run_dc(h, "1,a,b,31209,x,31500", Layout::kA, table, ids),
            cycledock::kSkipTooFewFields);
  // The harness has kept its rows since the start of the test, so this covers the skipped lines of
  // both layouts.
  EXPECT_TRUE(h.trips().empty());

  // Names with apostrophes are found; "00000" passes only when it is an id.
  ids.insert("00000");
  // A name is resolved in two steps, first to an id by the table and then against the ids.
  // "Birthday Station" passed the first step before too; adding "00000" lets it pass the second.
  EXPECT_EQ(run_dc(h,
                   "1,9/20/2010 11:27,O'Neil Square,9/20/2010 11:32,Birthday "
                   "Station,W1,Casual",
                   Layout::kC, table, ids),
            0);
  // The apostrophe is dropped before the lookup, so O'Neil Square finds the entry ONeil Square.
  EXPECT_EQ(h.last_trip()[4], Value("dc31620"));
  EXPECT_EQ(h.last_trip()[5], Value("00000"));
}

// The middle line has a readable duration and start time before its unknown station. None of its
// values may turn up in the row that follows, and the row before it must stay as it was.
TEST_F(DcReader, SkippedLineLeavesNeighboursIntact) {
  ASSERT_EQ(run_dc(h, "1,1/1/2014 0:01,(31024),1/1/2014 0:02,(31039),W1,Casual",
                   Layout::kC, table, ids),
            0);
  ASSERT_EQ(run_dc(h, "2,1/1/2014 0:03,Nowhere,1/1/2014 0:04,(31039),W2,x",
                   Layout::kC, table, ids),
            cycledock::kSkipNotInDcList);
  ASSERT_EQ(run_dc(h, "3,1/1/2014 0:05,(31039),1/1/2014 0:06,(31024),W3,Member",
                   Layout::kC, table, ids),
            0);
  EXPECT_EQ(h.trips(),
            (std::vector<Row>{
                dc_row("1", "2014-01-01 00:01:00", "2014-01-01 00:02:00",
                       "dc31024", "dc31039", "W1", "0"),
                dc_row("3", "2014-01-01 00:05:00", "2014-01-01 00:06:00",
                       "dc31039", "dc31024", "W3", "1")}));
}

// The ny row shares its name with a fixed DC station and must neither replace that id nor add to
// the count.
TEST(DcRegister, FixedNamesAloneWithoutDcRows) {
  auto db = cycledock::testing::memory_db();
  exec(db,
       "INSERT INTO stations (city, stn_id, name) VALUES "
       "('ny', 'ny72', 'Virginia Square'), ('ny', 'ny73', 'Elsewhere')");
  const DcStationTable table = get_dc_stn_table(db);
  EXPECT_TRUE(get_dc_stn_ids(db).empty());

  ASSERT_EQ(table.size(), 51u);
  std::set<std::string> distinct;
  for (const auto& entry : table) distinct.insert(entry.second);
  // 51 names lead to 39 ids, so several names share an id; "00000" counts as one of the 39.
  EXPECT_EQ(distinct.size(), 39u);
  EXPECT_EQ(table.at("Virginia Square"), "dc31024");
  EXPECT_EQ(table.at("1st & N ST SE"), "dc31209");
  EXPECT_EQ(table.at("12th & Hayes St /  Pentagon City Metro"), "dc31005");
  EXPECT_EQ(table.at("Fallsgove Dr & W Montgomery Ave"), "dc32016");
  EXPECT_EQ(table.at("Birthday Station"), "00000");
  // Stored as the lookup sees it, without its apostrophe.
  EXPECT_EQ(table.at("LEnfant Plaza / 7th & C St SW"), "dc31218");
  EXPECT_EQ(table.count("L'Enfant Plaza / 7th & C St SW"), 0u);
}

// Rows of the stations table add names to the fixed ones but do not override them. A NULL id or
// name is taken as empty text, and names lose their apostrophes here as well.
TEST(DcRegister, DcRowsCompletedByFixedNames) {
  auto db = cycledock::testing::memory_db();
  exec(db,
       "INSERT INTO stations (city, stn_id, name) VALUES "
       "('dc', 'dc31900', '18th & Hayes St'), "
       "('dc', 'dc31901', 'Twice Named'), "
       "('dc', NULL, 'No Id'), "
       "('dc', 'dc31902', 'Twice Named'), "
       "('dc', 'dc31903', 'O''Neil Square'), "
       "('dc', 'dc31904', NULL), "
       "('bo', 'bo1', 'Boston Only')");
  const DcStationTable table = get_dc_stn_table(db);
  const DcStationIds ids = get_dc_stn_ids(db);

  EXPECT_EQ(table.at("18th & Hayes St"), "dc31004");  // the fixed id wins
  EXPECT_EQ(table.at("Twice Named"), "dc31902");      // the later row wins
  EXPECT_EQ(table.at("No Id"), "");
  EXPECT_EQ(table.at("ONeil Square"), "dc31903");
  EXPECT_EQ(table.at(""), "dc31904");
  EXPECT_EQ(table.count("Boston Only"), 0u);
  // The four new names are Twice Named, No Id, ONeil Square and the empty one; 18th & Hayes St was
  // already fixed.
  EXPECT_EQ(table.size(), 51u + 4u);

  // The ids come from the DC rows alone, also where the table prefers another: dc31900 and dc31901
  // stay, and the fixed dc31004 is not added.
  EXPECT_EQ(ids, (DcStationIds{"dc31900", "dc31901", "", "dc31902", "dc31903",
                               "dc31904"}));
}

// This database is opened without the schema, so the query for station rows has no table to read;
// both lookups must still return.
TEST(DcRegister, MissingStationsTableStillGivesFixedNames) {
  auto db = cycledock::open_database(":memory:", true);
  EXPECT_EQ(get_dc_stn_table(db).size(), 51u);
  EXPECT_TRUE(get_dc_stn_ids(db).empty());
}

// This layout turns seconds into milliseconds, 840 into 840000, and keeps a duration that is no
// number, such as 8h, as it stands. A comma inside quotes does not split a field. Nine fields are
// needed: the last case has eight and is refused, where kA accepts a line that ends at the end
// station.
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
    // A new reader per case keeps the rows of earlier cases out of the check for an empty table.
    LayoutReader r;
    ASSERT_EQ(r.run("dc", "dc-seconds", c.line), c.result) << c.line;
    if (c.result != 0) {
      EXPECT_TRUE(r.h.trips().empty());
      continue;
    }
    // The stored cases differ in their quoting, station names and duration, so the rest of the row
    // is the same for them.
    EXPECT_EQ(r.h.last_trip(), (Row{"dc", c.duration, "2017-01-01 00:00:41",
                                    "2017-01-01 00:14:41", "dc31117", "dc31228",
                                    "W20409", "0", std::nullopt, std::nullopt}))
        << c.line;
  }
}

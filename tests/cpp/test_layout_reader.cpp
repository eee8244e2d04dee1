// The generic reader over every regular layout row: RFC 4180 quoting, empty
// runs and thousands separators read alike whatever the layout.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cities/layouts.h"
#include "temp_files.h"
#include "test_support.h"
#include "trip_import/import_driver.h"

using cycledock::testing::LayoutReader;
using cycledock::testing::Row;

namespace {

// The tests cut `line` at each comma and change single fields, so a quoted field holding a comma
// must not appear in it. `city` also serves as the prefix expected on stored station ids.
struct Base {
  const char* city;
  std::string line;  // unquoted, one trip that is stored
};

// Shared by the New York and Boston layouts. The 650 seconds match the two times, 00:00:00 to
// 00:10:50, and the start station's name is field 4, which the multi-line test replaces.
const std::string kNyLine =
    "650,2013-07-01 00:00:00,2013-07-01 00:10:50,101,Main St,40.75,-73.96,202,"
    "Park Pl,40.72,-73.99,16950,Subscriber,1980,1";
// Dates are month first without leading zeros, and the trip crosses both midnight and the end of a
// month: 23:57 to 0:07 is the published 600 seconds.
const std::string kChLine =
    "1001,6/30/2014 23:57,7/1/2014 0:07,2006,600,131,Lincoln Ave,303,Park Ave,"
    "Subscriber,Male,1980";
// The end time and end station come before the start ones, and dates are day first: 05/01/2015 is
// 5 January. From 09:00 to 09:12 is 720 seconds.
const std::string kLoLine =
    "40001,720,8123,05/01/2015 09:12,217,Sample Road,05/01/2015 09:00,301,"
    "Sample Street";
// The hours have one digit here. The published 300 fits the 23 minutes between the times neither
// as minutes nor as seconds, so the line gives no hint of a unit.
const std::string kNabsaLine =
    "1,300,2016-07-07 4:17:00,2016-07-07 4:40:00,101,12.5,-45.25,102,12.75,"
    "-45.5,b7,30,x,Walk-up";

// A stored line of each regular layout; a new layout row adds its own.
const std::map<std::string, Base> kBases = {
    {"ride-id",
     {"ny",
      "A1,classic_bike,2023-06-11 06:54:21,2023-06-11 07:12:28,W 84 St,"
      "7382.04,Amsterdam Ave,7800.03,40.78,-73.97,40.81,-73.95,member"}},
    {"ny-lower-case", {"ny", kNyLine}},
    {"ny-title-case", {"ny", kNyLine}},
    {"ny-by-position", {"ny", kNyLine}},
    {"bo-mixed", {"bo", kNyLine}},
    {"bo-by-position", {"bo", kNyLine}},
    {"ch-trip-id", {"ch", kChLine}},
    {"ch-rental-details", {"ch", kChLine}},
    {"ch-by-position", {"ch", kChLine}},
    {"dc-a",
     {"dc",
      "1234567,2016-01-01 00:06,2016-01-01 00:27,31117,A,31228,B,W01234,"
      "Casual"}},
    {"dc-seconds",
     {"dc",
      "600,2018-01-01 00:00:23,2018-01-01 00:10:23,31117,A,31228,B,W01234,"
      "Member"}},
    {"lo-rental-id", {"lo", kLoLine}},
    {"lo-by-position", {"lo", kLoLine}},
    {"lo-total-ms",
     {"lo",
      "1,2022-09-01 00:00,301,A,2022-09-01 00:10,217,B,8123,CLASSIC,10m,"
      "600000"}},
    {"nabsa", {"la", kNabsaLine}},
    {"la-by-position", {"la", kNabsaLine}},
    {"ph-by-position", {"ph", kNabsaLine}},
};

// Knows nothing of quotes, so it fits only the unquoted base lines.
std::vector<std::string> split_at_commas(const std::string& line) {
  // Starting with one empty field keeps empty fields everywhere: "a,,b" gives "a", "", "b", "a,"
  // gives "a" and "", and an empty line gives one empty field.
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The inverse of split_at_commas. Fields are written as they stand, with no quoting added, so a
// test that puts in a comma, quote or line break must supply the quotes itself.
std::string joined(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
  return line;
}

// A layout counts as regular by the reader function it points to, not by its name; layouts with a
// reader of their own are left out of these tests.
bool regular(const cycledock::Layout& layout) {
  return layout.read == cycledock::read_layout_line;
}

// Whether the layout reads column `column`.
bool reads(const cycledock::FieldRules& r, int column) {
  // This list has to name each column that FieldRules can point to. If one were left out, the
  // empty-run test would blank a field the layout does read, and the stored trip would differ from
  // the expected one.
  for (int used :
       {int(r.duration), int(r.start_time), int(r.stop_time), int(r.start.id),
        int(r.start.name), int(r.start.latitude), int(r.start.longitude),
        int(r.end.id), int(r.end.name), int(r.end.latitude),
        int(r.end.longitude), int(r.bike_id), int(r.user_type),
        int(r.facts.birth_year), int(r.facts.gender)}) {
    if (used == column) return true;
  }
  return false;
}

}  // namespace

// The other tests look layouts up with kBases.at(), which throws on a missing name. This one
// reports each regular layout without a base line by name instead.
TEST(LayoutReader, EveryRegularLayoutHasACase) {
  for (const cycledock::Layout& layout : cycledock::all_layouts()) {
    if (regular(layout)) {
      EXPECT_EQ(kBases.count(std::string(layout.name)), 1u) << layout.name;
    }
  }
}

// A published text field, as written in the file and as stored.
TEST(LayoutReader, Rfc4180QuotingThroughEveryRegularLayout) {
  // The outer quotes go and a doubled quote becomes one, while commas and line breaks inside the
  // quotes stay. A field of just two quotes is stored as empty text.
  const struct {
    const char* written;
    const char* stored;
  } cases[] = {
      {"\"E 73 St \"\"X\"\", 4 Ave\"", "E 73 St \"X\", 4 Ave"},
      {"\"\"\"North\"\"\"", "\"North\""},
      {"\"two\nlines, one field\"", "two\nlines, one field"},
      {"\"a,,,b\"", "a,,,b"},
      {"\"\"", ""},
      {"plain", "plain"},
  };
  for (const cycledock::Layout& layout : cycledock::all_layouts()) {
    if (!regular(layout)) continue;
    const Base& base = kBases.at(std::string(layout.name));
    const cycledock::FieldRules& rules = layout.fields;
    // The bike id where the layout has one, else the start station's id.
    const bool bike = rules.bike_id != cycledock::kNone;
    const int column = bike ? rules.bike_id : rules.start.id;
    for (const auto& c : cases) {
      // An empty start station id names no station, so there would be no prefixed id to compare;
      // the empty case is tested only through the bike id.
      if (!bike && std::string(c.stored).empty()) continue;  // no station
      std::vector<std::string> fields = split_at_commas(base.line);
      // `written` already carries its quotes, and joined() passes them on untouched. at() throws
      // if the base line is too short for the layout's column.
      fields.at(column) = c.written;
      LayoutReader r;
      ASSERT_EQ(r.run(base.city, layout.name, joined(fields)), 0)
          << layout.name << ": " << c.written;
      // In the stored row, column 6 is the bike id and column 4 the start station id. Station ids
      // are stored behind the city code, so "plain" in a New York file becomes "nyplain"; bike ids
      // have no prefix.
      EXPECT_EQ(r.h.last_trip().at(bike ? 6 : 4),
                bike ? c.stored : std::string(base.city) + c.stored)
          << layout.name << ": " << c.written;
    }
  }
}

// Fields a layout does not read may all be empty; published durations may
// carry thousands separators.
TEST(LayoutReader, EmptyRunsAndThousandsThroughEveryRegularLayout) {
  for (const cycledock::Layout& layout : cycledock::all_layouts()) {
    if (!regular(layout)) continue;
    const Base& base = kBases.at(std::string(layout.name));
    const cycledock::FieldRules& rules = layout.fields;
    // The untouched base line gives the reference row, so the test needs no expected values of its
    // own for each layout.
    LayoutReader plain;
    ASSERT_EQ(plain.run(base.city, layout.name, base.line), 0) << layout.name;
    const Row expected = plain.h.last_trip();

    std::vector<std::string> fields = split_at_commas(base.line);
    for (size_t i = 0; i < fields.size(); ++i) {
      // Only columns that reads() does not find are blanked, so the line keeps its number of
      // commas and the columns in use stay in place.
      if (!reads(rules, static_cast<int>(i))) fields[i].clear();
    }
    // The three added fields are empty strings, which joined() turns into three trailing commas.
    fields.resize(fields.size() + 3);  // an empty run beyond the last column
    LayoutReader emptied;
    ASSERT_EQ(emptied.run(base.city, layout.name, joined(fields)), 0)
        << layout.name;
    EXPECT_EQ(emptied.h.last_trip(), expected) << layout.name;

    // The texts expected below hold only where the published duration is stored unconverted.
    if (rules.duration_rule != cycledock::DurationRule::kAsPublished) continue;
    // The quotes keep the thousands comma from splitting the field. Separators and a trailing ".0"
    // vanish from a number, but "1,04a" is no number, so it is stored as written, comma included,
    // and the line is still kept.
    for (const auto& [written, stored] :
         std::vector<std::pair<std::string, std::string>>{
             {"\"1,048\"", "1048"},
             {"\"1,048.0\"", "1048"},
             {"\"12,345,678\"", "12345678"},
             {"\"1,04a\"", "1,04a"}}) {
      fields = split_at_commas(base.line);
      fields.at(rules.duration) = written;
      LayoutReader r;
      ASSERT_EQ(r.run(base.city, layout.name, joined(fields)), 0)
          << layout.name << ": " << written;
      EXPECT_EQ(r.h.last_trip()[1], stored) << layout.name << ": " << written;
    }
  }
}

// The driver joins the lines of a record whose quoted field holds line
// breaks; a quote that never closes makes one unreadable record, not a
// lost file.
TEST(LayoutReader, RecordsAcrossLinesInAFile) {
  cycledock::testing::TempDir dir;
  const std::string db = dir.path("trips.sqlite");
  cycledock::create_sqlite3_db(db.c_str());
  std::vector<std::string> fields = split_at_commas(kNyLine);
  // Field 4 is the start station's name; its line break spreads one record over two lines of the
  // file.
  fields[4] = "\"Main St\nat 1 Ave\"";
  std::vector<std::string> open = split_at_commas(kNyLine);
  open[4] = "\"never closed";
  const std::string header =
      "tripduration,starttime,stoptime,start station id,start station name,"
      "start station latitude,start station longitude,end station id,"
      "end station name,end station latitude,end station longitude,bikeid,"
      "usertype,birth year,gender";
  const std::string file =
      dir.write_lines("ny.csv", {header, joined(fields), kNyLine});
  cycledock::ImportHooks hooks;
  // The header and two records fill four lines of the file, yet the result is 2: the call returns
  // the trips it stored, not the lines it read.
  EXPECT_EQ(
      cycledock::import_to_trip_table(db.c_str(), {file}, "ny", true, hooks),
      2);
  auto connection = cycledock::open_database(db.c_str());
  // The first row by rowid is the start station of the first trip, so it shows the name with its
  // line break intact.
  EXPECT_EQ(
      cycledock::testing::query(
          connection, "SELECT name FROM station_names ORDER BY rowid")[0][0],
      "Main St\nat 1 Ave");
  connection.close();
  // The open quote takes the next line with it; the call goes on.
  const std::string cut =
      dir.write_lines("ny-open.csv", {header, joined(open), kNyLine});
  // The count covers this call alone: 0, although the first import stored two trips in the same
  // database.
  EXPECT_EQ(
      cycledock::import_to_trip_table(db.c_str(), {cut}, "ny", true, hooks), 0);
}

// A start or stop time that is no real date and time skips the line, in
// every regular layout, whatever its form.
TEST(LayoutReader, LinesWithoutARealTimeAreSkippedThroughEveryRegularLayout) {
  // The 30 February entries come in year-first, month-first and day-first form, and the slashed
  // ones are no date in either order, since the other reading gives month 30. Hour 24 is refused
  // too, and so is a trailing Z, though a T between date and time is accepted elsewhere in these
  // tests.
  const char* const kNoTimes[] = {
      "hello",
      "2017-13-45 99:00:00",
      "2017-02-30 10:00:00",
      "2/30/2017 10:00",
      "30/02/2017 10:00",
      "2017-06-11 24:00:00",
      "",
      "2017-06-11T10:00:00Z",
  };
  for (const cycledock::Layout& layout : cycledock::all_layouts()) {
    if (!regular(layout)) continue;
    const Base& base = kBases.at(std::string(layout.name));
    const cycledock::FieldRules& rules = layout.fields;
    // One time is spoilt at a time while the other stays valid, so each must be enough to skip the
    // line.
    for (int column : {int(rules.start_time), int(rules.stop_time)}) {
      for (const char* time : kNoTimes) {
        std::vector<std::string> fields = split_at_commas(base.line);
        fields.at(column) = time;
        LayoutReader r;
        // run() returns 0 for a stored line and otherwise the reason for the skip.
        EXPECT_EQ(r.run(base.city, layout.name, joined(fields)),
                  cycledock::kSkipNoTime)
            << layout.name << ": " << time;
        EXPECT_TRUE(r.h.trips().empty()) << layout.name << ": " << time;
      }
    }
  }
}

namespace {

// A file of `lines` imported whole, on one thread and on two: the stored
// durations and start times, and the file's report (the same either way).
struct Imported {
  // Each row holds the duration, its SQLite type and the start time, in the order of the stored
  // ids.
  std::vector<Row> trips;
  cycledock::FileReport report;
};

// Imports the same file twice, each time into a fresh in-memory database with its own station map,
// so the second run finds nothing left by the first. A difference between the runs fails the
// calling test, which then goes on with the single-threaded result.
Imported import_file(const std::string& city,
                     const std::vector<std::string>& lines) {
  cycledock::testing::TempDir dir;
  const std::string file = dir.write_lines("trips.csv", lines);
  Imported result[2];
  for (int threads : {1, 2}) {
    cycledock::Connection db = cycledock::testing::memory_db();
    cycledock::StationValueMap stations;
    std::vector<cycledock::FileReport> reports;
    cycledock::import_trip_files(db, {{file, "", "trips.csv"}}, city,
                                 /* quiet */ true, {}, &reports, &stations,
                                 threads);
    Imported& imported = result[threads - 1];
    // typeof() tells a whole number stored as integer from a fraction stored as real, which the
    // text of the value alone would not prove. Ordering by id makes the two runs comparable row by
    // row.
    imported.trips = cycledock::testing::query(
        db,
        "SELECT trip_duration, typeof(trip_duration), start_time FROM "
        "trips ORDER BY id");
    imported.report = reports.at(0);
  }
  EXPECT_EQ(result[1].trips, result[0].trips);
  EXPECT_EQ(result[1].report.note, result[0].report.note);
  return result[0];
}

// The names follow the order of the 14 values that la_trip() writes.
const std::string kNabsaHeader =
    "trip_id,duration,start_time,end_time,start_station,start_lat,start_lon,"
    "end_station,end_lat,end_lon,bike_id,plan_duration,trip_route_category,"
    "passholder_type";

// A Los Angeles trip from `start` to `stop` of the published `duration`.
std::string la_trip(const std::string& duration, const std::string& start,
                    const std::string& stop) {
  // The trip id is the same in each line; the tests still expect one stored trip per line, so a
  // repeated id does not drop a trip.
  return "1912818," + duration + "," + start + "," + stop +
         ",3014,34.05,-118.24,3022,34.04,-118.25,6281,30,One Way,Monthly Pass";
}

}  // namespace

// Los Angeles' first files publish ISO times and seconds where later files
// publish minutes: a file is read in the unit its times agree with, and its
// report says so. A minority of lines, or too few, change nothing.
TEST(LayoutReader, DurationsAreReadInTheUnitTheTimesAgreeWith) {
  const std::string kSeconds =
      "durations read in seconds, not minutes, as they agree with the start "
      "and stop times";
  // Los Angeles durations are stored in minutes: 180 read as seconds becomes the integer 3, and
  // 200 becomes the real 3.33333333333333. With three of seven lines in seconds, 1980, 300 and 360
  // stay unconverted. In the last case the times are 899 minutes apart, so 600 fits neither unit.
  // An empty note means the usual unit was kept.
  const struct {
    const char* what;
    std::vector<std::string> lines;
    std::vector<Row> trips;
    std::string note;
  } cases[] = {
      {"2016: ISO times, seconds",
       {la_trip("180", "2016-07-07T04:17:00", "2016-07-07T04:20:00"),
        la_trip("1980", "2016-07-07T04:30:00", "2016-07-07T05:03:00"),
        la_trip("200", "2016-07-07T06:00:00", "2016-07-07T06:03:20"),
        // Too short to judge, read in the file's unit all the same.
        la_trip("60", "2016-07-07T07:00:00", "2016-07-07T07:01:00")},
       {{"3", "integer", "2016-07-07 04:17:00"},
        {"33", "integer", "2016-07-07 04:30:00"},
        {"3.33333333333333", "real", "2016-07-07 06:00:00"},
        {"1", "integer", "2016-07-07 07:00:00"}},
       kSeconds},
      {"2018: minutes",
       {la_trip("3", "2018-10-01 08:28:00", "2018-10-01 08:31:00"),
        la_trip("33", "2018-10-01 09:00:00", "2018-10-01 09:33:00")},
       {{"3", "integer", "2018-10-01 08:28:00"},
        {"33", "integer", "2018-10-01 09:00:00"}},
       ""},
      {"three of seven lines in seconds",
       {la_trip("3", "2018-10-01 08:28:00", "2018-10-01 08:31:00"),
        la_trip("1980", "2018-10-01 09:00:00", "2018-10-01 09:33:00"),
        la_trip("5", "2018-10-01 10:00:00", "2018-10-01 10:05:00"),
        la_trip("300", "2018-10-01 10:00:00", "2018-10-01 10:05:00"),
        la_trip("6", "2018-10-01 11:00:00", "2018-10-01 11:06:00"),
        la_trip("360", "2018-10-01 11:00:00", "2018-10-01 11:06:00"),
        la_trip("7", "2018-10-01 12:00:00", "2018-10-01 12:07:00")},
       {{"3", "integer", "2018-10-01 08:28:00"},
        {"1980", "integer", "2018-10-01 09:00:00"},
        {"5", "integer", "2018-10-01 10:00:00"},
        {"300", "integer", "2018-10-01 10:00:00"},
        {"6", "integer", "2018-10-01 11:00:00"},
        {"360", "integer", "2018-10-01 11:00:00"},
        {"7", "integer", "2018-10-01 12:00:00"}},
       ""},
      {"two lines in seconds: too few to tell",
       {la_trip("180", "2016-07-07T04:17:00", "2016-07-07T04:20:00"),
        la_trip("1980", "2016-07-07T04:30:00", "2016-07-07T05:03:00")},
       {{"180", "integer", "2016-07-07 04:17:00"},
        {"1980", "integer", "2016-07-07 04:30:00"}},
       ""},
      {"durations near no unit",
       {la_trip("600", "2018-10-01 09:00:00", "2018-10-01 23:59:00"),
        la_trip("600", "2018-10-01 09:00:00", "2018-10-01 23:59:00"),
        la_trip("600", "2018-10-01 09:00:00", "2018-10-01 23:59:00")},
       {{"600", "integer", "2018-10-01 09:00:00"},
        {"600", "integer", "2018-10-01 09:00:00"},
        {"600", "integer", "2018-10-01 09:00:00"}},
       ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = {kNabsaHeader};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    const Imported imported = import_file("la", lines);
    EXPECT_EQ(imported.trips, c.trips) << c.what;
    EXPECT_EQ(imported.report.note, c.note) << c.what;
  }

  // Milliseconds where a London file gives seconds; minutes where it gives
  // seconds.
  const std::string london_header =
      "Rental Id,Duration,Bike Id,End Date,EndStation Id,EndStation Name,"
      "Start Date,StartStation Id,StartStation Name";
  // 720000 milliseconds become 720 seconds. The third trip gives 1260.5 seconds against 1260
  // between its times, so a duration need only come close to count as agreeing. Three lines are
  // enough to decide.
  const Imported ms = import_file(
      "lo", {london_header,
             "1,720000,8,05/01/2015 09:12,217,A,05/01/2015 09:00,301,B",
             "2,300000,8,05/01/2015 10:05,217,A,05/01/2015 10:00,301,B",
             "3,1260500,8,05/01/2015 11:21,217,A,05/01/2015 11:00,301,B"});
  // The day-first 05/01/2015 is stored as 2015-01-05, and only the duration with a fraction is
  // stored as real.
  EXPECT_EQ(ms.trips,
            (std::vector<Row>{{"720", "integer", "2015-01-05 09:00:00"},
                              {"300", "integer", "2015-01-05 10:00:00"},
                              {"1260.5", "real", "2015-01-05 11:00:00"}}));
  EXPECT_EQ(ms.report.note,
            "durations read in milliseconds, not seconds, as they agree with "
            "the start and stop times");
  // Here the conversion goes the other way: 12 minutes are stored as 720 seconds, and 21 as 1260.
  const Imported minutes = import_file(
      "lo",
      {london_header, "1,12,8,05/01/2015 09:12,217,A,05/01/2015 09:00,301,B",
       "2,5,8,05/01/2015 10:05,217,A,05/01/2015 10:00,301,B",
       "3,21,8,05/01/2015 11:21,217,A,05/01/2015 11:00,301,B"});
  EXPECT_EQ(minutes.trips,
            (std::vector<Row>{{"720", "integer", "2015-01-05 09:00:00"},
                              {"300", "integer", "2015-01-05 10:00:00"},
                              {"1260", "integer", "2015-01-05 11:00:00"}}));
}

// A file without a header is read whole, its first line a trip; a file
// whose first line is a trip of no layout the city has is refused.
TEST(LayoutReader, HeaderlessFilesAreReadWhole) {
  const Imported la = import_file(
      "la", {la_trip("3", "2018-10-01 08:28:00", "2018-10-01 08:31:00"),
             la_trip("3", "2018-10-01 08:28:00", "2018-10-01 08:31:00")});
  // The second line repeats the first: a trip again, no repeated header.
  EXPECT_EQ(la.trips.size(), 2u);
  // With no header, the first line counts as a trip line too, so both lines are in the count.
  EXPECT_EQ(la.report.lines, 2);
  EXPECT_EQ(la.report.skipped[cycledock::kSkipRepeatedHeader], 0);

  // Three identical lines give three trips, so neither the first line nor its repeats are taken
  // for a header.
  const Imported ny = import_file("ny", {kNyLine, kNyLine, kNyLine});
  EXPECT_EQ(ny.report.stored, 3);

  cycledock::testing::TempDir dir;
  // This line has a written-out duration and station names without ids, a form that is recognised
  // by no Washington DC layout when there is no header to name the columns.
  const std::string file = dir.write_lines(
      "dc.csv", {"0h 7m 54s,12/31/2013 23:58,New York Ave,1/1/2014 0:06,"
                 "23rd & E St NW,W01407,Subscriber"});
  cycledock::Connection db = cycledock::testing::memory_db();
  cycledock::StationValueMap stations;
  // Catching the exception by hand lets the test compare the whole message. If the import returns
  // normally, ADD_FAILURE marks the test as failed.
  try {
    cycledock::import_trip_files(db, {{file, "", "dc.csv"}}, "dc", true, {},
                                 nullptr, &stations);
    ADD_FAILURE() << "a headerless DC file of names was read";
  } catch (const std::runtime_error& e) {
    // The message names the file by the short name passed with it, not by its temporary path.
    EXPECT_EQ(std::string(e.what()),
              "File dc.csv has no header line, and its first line is no "
              "Washington DC trip of a known layout");
  }
}

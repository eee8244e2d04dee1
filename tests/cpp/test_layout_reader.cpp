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

struct Base {
  const char* city;
  std::string line;  // unquoted, one trip that is stored
};

const std::string kNyLine =
    "650,2013-07-01 00:00:00,2013-07-01 00:10:50,101,Main St,40.75,-73.96,202,"
    "Park Pl,40.72,-73.99,16950,Subscriber,1980,1";
const std::string kChLine =
    "1001,6/30/2014 23:57,7/1/2014 0:07,2006,600,131,Lincoln Ave,303,Park Ave,"
    "Subscriber,Male,1980";
const std::string kLoLine =
    "40001,720,8123,05/01/2015 09:12,217,Sample Road,05/01/2015 09:00,301,"
    "Sample Street";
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

std::vector<std::string> split_at_commas(const std::string& line) {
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

std::string joined(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
  return line;
}

bool regular(const cycledock::Layout& layout) {
  return layout.read == cycledock::read_layout_line;
}

// Whether the layout reads column `column`.
bool reads(const cycledock::FieldRules& r, int column) {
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

TEST(LayoutReader, EveryRegularLayoutHasACase) {
  for (const cycledock::Layout& layout : cycledock::all_layouts()) {
    if (regular(layout)) {
      EXPECT_EQ(kBases.count(std::string(layout.name)), 1u) << layout.name;
    }
  }
}

// A published text field, as written in the file and as stored.
TEST(LayoutReader, Rfc4180QuotingThroughEveryRegularLayout) {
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
      if (!bike && std::string(c.stored).empty()) continue;  // no station
      std::vector<std::string> fields = split_at_commas(base.line);
      fields.at(column) = c.written;
      LayoutReader r;
      ASSERT_EQ(r.run(base.city, layout.name, joined(fields)), 0)
          << layout.name << ": " << c.written;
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
    LayoutReader plain;
    ASSERT_EQ(plain.run(base.city, layout.name, base.line), 0) << layout.name;
    const Row expected = plain.h.last_trip();

    std::vector<std::string> fields = split_at_commas(base.line);
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!reads(rules, static_cast<int>(i))) fields[i].clear();
    }
    fields.resize(fields.size() + 3);  // an empty run beyond the last column
    LayoutReader emptied;
    ASSERT_EQ(emptied.run(base.city, layout.name, joined(fields)), 0)
        << layout.name;
    EXPECT_EQ(emptied.h.last_trip(), expected) << layout.name;

    if (rules.duration_rule != cycledock::DurationRule::kAsPublished) continue;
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
  EXPECT_EQ(
      cycledock::import_to_trip_table(db.c_str(), {file}, "ny", true, hooks),
      2);
  auto connection = cycledock::open_database(db.c_str());
  EXPECT_EQ(
      cycledock::testing::query(
          connection, "SELECT name FROM station_names ORDER BY rowid")[0][0],
      "Main St\nat 1 Ave");
  connection.close();
  // The open quote takes the next line with it; the call goes on.
  const std::string cut =
      dir.write_lines("ny-open.csv", {header, joined(open), kNyLine});
  EXPECT_EQ(
      cycledock::import_to_trip_table(db.c_str(), {cut}, "ny", true, hooks), 0);
}

/*
 * Checks how a trip file's header, or the first line of a file without one, picks the layout the
 * file is read by, and what follows from that choice. file_layout takes a file name, a city and
 * that line, and yields a layout with a headerless and a skip flag, or throws std::runtime_error
 * to refuse the file. layout_of turns both outcomes into one string, so the tables can compare
 * accepted and refused files in the same way. The header constants feed those tables, some of them
 * under several cities. The last tests cover ride durations in the city's unit and an import that
 * a refused file stops.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cities/layouts.h"
#include "database/database.h"
#include "sqlite_handles.h"
#include "temp_files.h"
#include "test_support.h"
#include "trip_import/import_driver.h"

using cycledock::file_layout;
using cycledock::find_city;
using cycledock::fold_header;
using cycledock::testing::query;
using cycledock::testing::TempDir;

namespace {

// The layout name a file of `city` with `header` is read by; the error's
// message when it is refused.
std::string layout_of(const std::string& city, const std::string& header) {
  // Only std::runtime_error counts as a refusal; another kind of exception passes through and
  // fails the test that called.
  try {
    // The city code has to be one find_city knows, because its result is dereferenced without a
    // check.
    return std::string(
        file_layout("f.csv", *find_city(city), header).layout->name);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

// Puts quotes around every name by replacing each comma with quote, comma, quote: a,b becomes
// "a","b". It splits at every comma, so it suits only headers whose names contain none.
std::string quoted(const std::string& header) {
  std::string out = "\"";
  for (char c : header)
    out += c == ',' ? std::string("\",\"") : std::string(1, c);
  return out + "\"";
}

// Used by New York, Boston, Chicago and Washington DC under the one layout name ride-id; for
// Philadelphia the tests expect a refusal.
const std::string kRideId =
    "ride_id,rideable_type,started_at,ended_at,start_station_name,"
    "start_station_id,end_station_name,end_station_id,start_lat,start_lng,"
    "end_lat,end_lng,member_casual";
// New York and Boston share these names, yet the layout differs by city: ny-lower-case for one and
// bo-mixed for the other.
const std::string kNy =
    "tripduration,starttime,stoptime,start station id,start station name,"
    "start station latitude,start station longitude,end station id,"
    "end station name,end station latitude,end station longitude,bikeid,"
    "usertype,birth year,gender";
// Same columns in the same order as kNy, but several names gain a blank (Trip Duration for
// tripduration), so folding the case does not make the two equal. Boston refuses this one.
const std::string kNyTitle =
    "Trip Duration,Start Time,Stop Time,Start Station ID,Start Station Name,"
    "Start Station Latitude,Start Station Longitude,End Station ID,"
    "End Station Name,End Station Latitude,End Station Longitude,Bike ID,"
    "User Type,Birth Year,Gender";
// Differs from kChicago2014 only in its last name, birthday instead of birthyear.
const std::string kChicago2013 =
    "trip_id,starttime,stoptime,bikeid,tripduration,from_station_id,"
    "from_station_name,to_station_id,to_station_name,usertype,gender,birthday";
const std::string kChicago2014 =
    "trip_id,starttime,stoptime,bikeid,tripduration,from_station_id,"
    "from_station_name,to_station_id,to_station_name,usertype,gender,"
    "birthyear";
// Differs from kChicago2014 only in start_time and end_time, which are written there without the
// underscore.
const std::string kChicago2017 =
    "trip_id,start_time,end_time,bikeid,tripduration,from_station_id,"
    "from_station_name,to_station_id,to_station_name,usertype,gender,"
    "birthyear";
const std::string kChicagoRental =
    "01 - Rental Details Rental ID,01 - Rental Details Local Start Time,"
    "01 - Rental Details Local End Time,01 - Rental Details Bike ID,"
    "01 - Rental Details Duration In Seconds Uncapped,"
    "03 - Rental Start Station ID,03 - Rental Start Station Name,"
    "02 - Rental End Station ID,02 - Rental End Station Name,User Type,"
    "Member Gender,05 - Member Details Member Birthday Year";
const std::string kDcB =
    "Duration,Start date,End date,Start station,End station,Bike#,Member Type";
// The start station stands between the two dates here, while kDcB has both dates first, so reading
// one by the other's positions would take a station for a time.
const std::string kDcC =
    "Duration,Start date,Start Station,End date,End Station,Bike#,"
    "Subscription Type";
const std::string kDcA =
    "Duration (ms),Start date,End date,Start station number,Start station,"
    "End station number,End station,Bike number,Member Type";
// Apart from letter case, only the first name tells this from kDcA: Duration against Duration
// (ms). Mixing them up would put durations off by a factor of 1000.
const std::string kDcSeconds =
    "Duration,Start date,End date,Start station number,Start station,"
    "End station number,End station,Bike number,Member type";
// The end columns come before the start columns, so rows under this header give the later time
// first.
const std::string kLondon =
    "Rental Id,Duration,Bike Id,End Date,EndStation Id,EndStation Name,"
    "Start Date,StartStation Id,StartStation Name";
// kLondon with a Logical Terminal column added before each station id; such files get a layout of
// their own and are skipped.
const std::string kLondonTerminal =
    "Rental Id,Duration,Bike Id,End Date,EndStation Logical Terminal,"
    "EndStation Id,EndStation Name,Start Date,StartStation Logical Terminal,"
    "StartStation Id,StartStation Name";
const std::string kLondon2022 =
    "Number,Start date,Start station number,Start station,End date,"
    "End station number,End station,Bike number,Bike model,Total duration,"
    "Total duration (ms)";
const std::string kNabsa =
    "trip_id,duration,start_time,end_time,start_station,start_lat,start_lon,"
    "end_station,end_lat,end_lon,bike_id,plan_duration,trip_route_category,"
    "passholder_type";

}  // namespace

TEST(FoldHeader, MarksQuotesCaseBlanksAndAnEmptyLastName) {
  // The byte-order mark, the quotes and the blanks around names go, while the blank inside "start
  // time" stays. The final comma goes together with the empty name after it.
  EXPECT_EQ(fold_header("\xEF\xBB\xBF\"Trip_ID\" , Start Time ,x,"),
            "trip_id,start time,x");
  EXPECT_EQ(fold_header("a,,b"), "a,,b");  // only the last empty name goes
  EXPECT_EQ(fold_header(""), "");
  // A carriage return left over from a CRLF line end must not become part of the last name.
  EXPECT_EQ(fold_header("A\r"), "a");
}

// Every header variant the cities published, under its own city.
TEST(FindLayout, EachPublishedHeaderIsItsCitysLayout) {
  // Extra trailing columns are accepted here where the layout knows them, such as "postal code"
  // for Boston and bike_type for Los Angeles. In the last row substr(17) drops "trip_id,starttime"
  // (8 + 9 characters), so the retyped names join on at ",stoptime".
  const struct {
    const char* city;
    std::string header;
    const char* layout;
  } cases[] = {
      {"ny", kNy, "ny-lower-case"},
      {"ny", quoted(kNy), "ny-lower-case"},
      {"ny", kNyTitle, "ny-title-case"},
      {"ny", kRideId, "ride-id"},
      {"ny", quoted(kRideId), "ride-id"},
      {"bo", quoted(kNy), "bo-mixed"},
      {"bo", quoted(kNy) + ",\"postal code\"", "bo-mixed"},
      {"bo", kRideId, "ride-id"},
      {"ch", kChicago2013, "ch-trip-id"},
      {"ch", kChicago2014, "ch-trip-id"},
      {"ch", quoted(kChicago2014), "ch-trip-id"},
      {"ch", kChicago2017, "ch-trip-id"},
      {"ch", quoted(kChicago2017), "ch-trip-id"},
      {"ch", kChicagoRental, "ch-rental-details"},
      {"ch", kRideId, "ride-id"},
      {"dc", kDcB, "dc-b"},
      {"dc", kDcC, "dc-c"},
      {"dc", kDcA, "dc-a"},
      {"dc", kDcSeconds, "dc-seconds"},
      {"dc", quoted(kDcSeconds), "dc-seconds"},
      {"dc", kRideId, "ride-id"},
      {"lo", kLondon, "lo-rental-id"},
      {"lo", kLondon + ",", "lo-rental-id"},  // an empty trailing column
      {"lo",
       "Rental Id,Duration_Seconds,Bike Id,End Date,End Station Id,"
       "End Station Name,Start Date,Start Station Id,Start Station Name",
       "lo-rental-id"},
      {"lo", kLondonTerminal, "lo-logical-terminal"},
      {"lo", kLondon2022, "lo-total-ms"},
      {"lo", quoted(kLondon2022), "lo-total-ms"},
      {"la", kNabsa, "nabsa"},
      {"la", kNabsa + ",bike_type", "nabsa"},
      {"ph",
       "trip_id,duration,start_time,end_time,start_station_id,start_lat,"
       "start_lon,end_station_id,end_lat,end_lon,bike_id,plan_duration,"
       "trip_route_category,passholder_type,bike_type",
       "nabsa"},
      // Byte-order mark, letter case and blanks do not matter.
      {"ny", "\xEF\xBB\xBF" + quoted(kRideId), "ride-id"},
      {"ch", " TRIP_ID , STARTTIME" + kChicago2014.substr(17), "ch-trip-id"},
  };
  for (const auto& c : cases) {
    // Comparing a std::string with a const char* compares the text, not the pointers. EXPECT lets
    // the loop go on after a mismatch, and the message tells which row failed.
    EXPECT_EQ(layout_of(c.city, c.header), c.layout)
        << c.city << ": " << c.header;
  }
}

// Headers no row knows, and rows shared by cities, keep today's readers.
TEST(FindLayout, UnknownHeadersKeepTheCitysPositionalReader) {
  // Near misses must not match: one unknown column more, a last name one letter short
  // (member_casua), or one letter too long (genders). Cutting kNy at 200 characters ends it inside
  // usertype, after "use". An empty header falls back to the city's positional reader as well.
  const struct {
    const char* city;
    std::string header;
    const char* layout;
  } cases[] = {
      {"ny", kRideId + ",extra", "ny-by-position"},
      {"ny", kRideId.substr(0, kRideId.size() - 1), "ny-by-position"},
      {"bo", kNy.substr(0, 200), "bo-by-position"},
      {"bo", kNy + "s", "bo-by-position"},
      {"ny", "", "ny-by-position"},
      {"la", "", "la-by-position"},
      {"dc", "Duration,Start date,End date,Start Station,End Station,Bike#",
       "dc-by-position"},
      {"lo", "Rental Id,Logical Terminal,Bike Id", "lo-by-position"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layout_of(c.city, c.header), c.layout)
        << c.city << ": " << c.header;
  }
}

// A first line with a date and time is the file's first trip: it is read
// by the city's first layout whose time columns read it, or the file is
// refused.
TEST(FindLayout, AHeaderlessFileIsReadByTheLayoutItsFirstLineFits) {
  // Where two layouts share a column order, the row pins which one is tried first: the New York
  // line would fit kNyTitle's columns too, and the DC line those of kDcSeconds. For the DC line
  // dc-a also suits the values, as 257866 ms is about 4.3 minutes and the times run from 0:00 to
  // 0:04.
  const struct {
    const char* city;
    const char* line;
    const char* layout;  // or the error
  } cases[] = {
      {"ny",
       "\"2828\",\"9/1/2014 00:00:25\",\"9/1/2014 00:47:33\",\"386\",\"A\","
       "\"40.7\",\"-74.0\",\"450\",\"B\",\"40.7\",\"-73.9\",\"15941\","
       "\"Subscriber\",\"1980\",\"1\"",
       "ny-lower-case"},
      {"ch",
       "\"21025F24DBEF6519\",\"electric_bike\",\"2026-07-12 22:05:11.820\","
       "\"2026-07-12 22:05:39.379\",,,,,41.83,-87.67,41.83,-87.67,\"casual\"",
       "ride-id"},
      {"la",
       "1912818,180,2016-07-07T04:17:00,2016-07-07T04:20:00,3014,34.05,"
       "-118.24,3014,34.05,-118.24,6281,30,Round Trip,Monthly Pass",
       "nabsa"},
      {"lo",
       "9340768,1238,893,04/01/2012 00:20,169,Porchester Place,"
       "04/01/2012 00:00,224,Whiteley's",
       "lo-rental-id"},
      {"dc",
       "257866,7/1/2015 0:00,7/1/2015 0:04,31116,California St,31117,"
       "15th & Euclid St  NW,W21516,Registered",
       "dc-a"},
      // DC's name-only files need their header's column order.
      {"dc",
       "0h 7m 54s,12/31/2013 23:58,New York Ave,1/1/2014 0:06,23rd & E St "
       "NW,W01407,Subscriber",
       "File f.csv has no header line, and its first line is no Washington "
       "DC trip of a known layout"},
      {"ny", "1,2013-07-01 00:00:00,2013-07-01 00:10:00,101",
       "File f.csv has no header line, and its first line is no New York "
       "trip of a known layout"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layout_of(c.city, c.line), c.layout) << c.city << ": " << c.line;
    // Layout names contain no blank and error messages do, so a blank marks a refused line. Asking
    // for its flag below would throw out of the test.
    if (std::string(c.layout).find(' ') != std::string::npos) continue;
    // layout_of drops the flag, so the line is looked up a second time to see it.
    EXPECT_TRUE(file_layout("f.csv", *find_city(c.city), c.line).headerless)
        << c.line;
  }
  // A header no row knows stays a header.
  EXPECT_FALSE(
      file_layout("f.csv", *find_city("ny"), "Trip,Start,Stop").headerless);
}

// A header that is only other cities' layouts is refused, naming them.
TEST(FindLayout, AnotherCitysFileIsRefused) {
  // The message quotes the first two names without their quotes but in their own letter case. It
  // lists every city that uses the header, so kRideId names four.
  const struct {
    const char* city;
    std::string header;
    const char* error;
  } cases[] = {
      {"ch", quoted(kNy),
       "File f.csv is a New York or Boston trip file, not a Chicago one "
       "(header: tripduration,starttime,...)"},
      {"lo", kNy,
       "File f.csv is a New York or Boston trip file, not a London one "
       "(header: tripduration,starttime,...)"},
      {"bo", kNyTitle,
       "File f.csv is a New York trip file, not a Boston one (header: Trip "
       "Duration,Start Time,...)"},
      {"lo", kDcA,
       "File f.csv is a Washington DC trip file, not a London one (header: "
       "Duration (ms),Start date,...)"},
      {"ny", kDcC,
       "File f.csv is a Washington DC trip file, not a New York one (header: "
       "Duration,Start date,...)"},
      {"dc", kChicago2013,
       "File f.csv is a Chicago trip file, not a Washington DC one (header: "
       "trip_id,starttime,...)"},
      {"la", kChicagoRental,
       "File f.csv is a Chicago trip file, not a Los Angeles one (header: 01 "
       "- Rental Details Rental ID,01 - Rental Details Local Start Time,...)"},
      {"ph", kRideId,
       "File f.csv is a New York, Boston, Chicago or Washington DC trip file, "
       "not a Philadelphia one (header: ride_id,rideable_type,...)"},
      {"ny", kLondon,
       "File f.csv is a London trip file, not a New York one (header: Rental "
       "Id,Duration,...)"},
      {"ch", kLondonTerminal,
       "File f.csv is a London trip file, not a Chicago one (header: Rental "
       "Id,Duration,...)"},
      {"dc", kLondon2022,
       "File f.csv is a London trip file, not a Washington DC one (header: "
       "Number,Start date,...)"},
      {"bo", kNabsa,
       "File f.csv is a Los Angeles or Philadelphia trip file, not a Boston "
       "one (header: trip_id,duration,...)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layout_of(c.city, c.header), c.error)
        << c.city << ": " << c.header;
  }
}

TEST(FindLayout, LondonTerminalFilesAreSkipped) {
  // Skipping is not refusing: the call returns normally, with the flag set.
  EXPECT_TRUE(file_layout("f", *find_city("lo"), kLondonTerminal).skip);
  EXPECT_FALSE(file_layout("f", *find_city("lo"), kLondon).skip);
}

TEST(RideIdDuration, InTheCitysUnit) {
  // One clock for several cities: each conversion is the city's own.
  cycledock::ZoneClock clock;
  EXPECT_EQ(cycledock::ride_id_duration(100, 160, *find_city("ny"), clock), 60);
  // The same 60 seconds as above, but DC's unit is milliseconds: 60 * 1000.
  EXPECT_EQ(cycledock::ride_id_duration(100, 160, *find_city("dc"), clock),
            60000);
  // An end before the start gives a negative duration, 100 - 160 = -60, which is neither clamped
  // nor an error.
  EXPECT_EQ(cycledock::ride_id_duration(160, 100, *find_city("ch"), clock),
            -60);
}

// The refusal names the file and ends the call; a good file before it
// leaves nothing behind.
TEST(ImportDriver, AnotherCitysFileStoresNothingOfTheCall) {
  TempDir dir;
  const std::string db = dir.path("trips.sqlite");
  cycledock::create_sqlite3_db(db.c_str());
  // The good file has to come first, or the test would not show that its trip is dropped too. Its
  // row is consistent: 09:02 to 09:12 is 600 seconds. The second file needs no rows, as its header
  // alone gets it refused.
  const std::vector<std::string> files = {
      dir.write_lines("lo.csv", {kLondon,
                                 "1,600,77,05/01/2015 09:12,217,"
                                 "Road,05/01/2015 09:02,301,Street"}),
      dir.write_lines("ny-2015-04.csv", {kNy}),
  };
  try {
    cycledock::import_to_trip_table(db.c_str(), files, "lo", true, {});
    // FAIL returns from the test, so the checks below run only after a refusal.
    FAIL() << "no refusal";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "File ny-2015-04.csv is a New York or Boston trip file, not a "
              "London one (header: tripduration,starttime,...)");
  }
  auto connection = cycledock::open_database(db.c_str());
  EXPECT_EQ(*query(connection, "SELECT COUNT(*) FROM trips")[0][0], "0");
  // The London file by itself has a known layout, so the count of 0 comes from the refusal and not
  // from a header that could not be matched.
  EXPECT_EQ(cycledock::file_layouts({{files[0], "", ""}}, *find_city("lo"))[0]
                .layout->name,
            "lo-rental-id");
}

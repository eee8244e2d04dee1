/*
 * Checks how trip files are matched to a city by where their trips start. Small files are put
 * together from header constants and line builders and go through judged, which feeds each line to
 * a TripPlaces and turns the outcome into text: empty for acceptance, otherwise the message of the
 * refusal. The header decides which columns are read as the start position, so a builder's fields
 * must stay in the order of its header. The city boxes are tested too, since the verdict rests on
 * a point lying in at most one of them.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cities/cities.h"
#include "trip_import/trip_places.h"

using cycledock::find_city;
using cycledock::kCities;
using cycledock::kJudgedHead;
using cycledock::TripPlaces;

namespace {

// Quoted names, with the start position in the sixth and seventh columns.
const std::string kNyBoston =
    "\"tripduration\",\"starttime\",\"stoptime\",\"start station id\","
    "\"start station name\",\"start station latitude\","
    "\"start station longitude\",\"end station id\",\"end station name\","
    "\"end station latitude\",\"end station longitude\",\"bikeid\","
    "\"usertype\",\"birth year\",\"gender\"";
// Here the start position follows both stations, in the ninth and tenth columns.
const std::string kRideId =
    "ride_id,rideable_type,started_at,ended_at,start_station_name,"
    "start_station_id,end_station_name,end_station_id,start_lat,start_lng,"
    "end_lat,end_lng,member_casual";
const std::string kNabsa =
    "trip_id,duration,start_time,end_time,start_station,start_lat,start_lon,"
    "end_station,end_lat,end_lon,bike_id,plan_duration,trip_route_category,"
    "passholder_type,bike_type";

std::string ny_boston_line(const std::string& lat, const std::string& lon) {
  // The comma inside the quoted station name matters: a reader that split on it would shift the
  // latitude and longitude one column to the right.
  return "\"542\",\"2015-01-01 00:21:44\",\"2015-01-01 00:30:47\",\"115\","
         "\"Porter Square, North\",\"" +
         lat + "\",\"" + lon +
         "\",\"96\",\"Library\",\"42.37\",\"-71.11\",\"277\",\"Subscriber\","
         "\"1984\",\"1\"";
}
std::string ride_id_line(const std::string& lat, const std::string& lon) {
  // The four station fields are empty, so the start can be judged only by its coordinates.
  return "A847FADBBC638E45,electric_bike,2020-04-26 17:45:14,"
         "2020-04-26 18:12:03,,,,," +
         lat + "," + lon + ",41.93,-87.65,casual";
}
std::string nabsa_line(const std::string& lat, const std::string& lon) {
  // The end position is left empty, which must not keep the start from being judged.
  return "373614767,7,4/1/2021 0:44,4/1/2021 0:51,3213," + lat + "," + lon +
         ",3000,,,18928,30,One Way,Indego30,electric";
}

// What a file of these lines gives under `city`: "" when it is accepted,
// else the refusal's message.
std::string judged(const std::string& city, const std::string& header,
                   const std::vector<std::string>& lines) {
  // Only std::runtime_error counts as a refusal; any other exception escapes and fails the test.
  // The path has a directory, yet the expected messages name just f.csv.
  try {
    TripPlaces places("dir/f.csv", *find_city(city), header);
    for (const std::string& line : lines) places.look(line);
    // Files this short are judged only here, after the last line; look throws by itself once
    // enough starts have been seen.
    places.refuse_if_elsewhere();
    return "";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

std::vector<std::string> repeated(const std::string& line, int n) {
  return std::vector<std::string>(n, line);
}

}  // namespace

TEST(CityBoxes, EachHoldsItsOwnCentreAndNoTwoOverlap) {
  const struct {
    const char* city;
    double latitude, longitude;
  } centres[] = {{"ny", 40.7580, -73.9855}, {"bo", 42.3601, -71.0589},
                 {"ch", 41.8781, -87.6298}, {"dc", 38.8977, -77.0365},
                 {"lo", 51.5074, -0.1278},  {"la", 34.0522, -118.2437},
                 {"ph", 39.9526, -75.1652}};
  for (const auto& centre : centres) {
    for (const auto& city : kCities) {
      // Checks both directions at once: a city's box must hold its own centre and must not hold
      // any of the other centres.
      EXPECT_EQ(city.box.holds(centre.latitude, centre.longitude),
                city.code == centre.city)
          << city.code << " and the centre of " << centre.city;
    }
  }
  for (const auto& a : kCities) {
    for (const auto& b : kCities) {
      if (&a == &b) continue;
      // Two boxes are apart if one lies wholly beyond the other in latitude or in longitude. The
      // comparisons are strict, so boxes that share an edge count as overlapping.
      const bool apart = a.box.north < b.box.south ||
                         b.box.north < a.box.south || a.box.east < b.box.west ||
                         b.box.east < a.box.west;
      EXPECT_TRUE(apart) << a.code << " and " << b.code;
    }
  }
}

TEST(TripPlaces, RefusesAFileWhoseTripsStartInAnotherCity) {
  const std::string boston = ny_boston_line("42.387995", "-71.119084");
  const std::string chicago = ride_id_line("41.83", "-87.67");
  const std::string los_angeles = nabsa_line("34.0485", "-118.2587");
  // The whole message is compared, so its wording, city names and both counts are fixed here.
  EXPECT_EQ(judged("ny", kNyBoston, repeated(boston, 5)),
            "File f.csv is a Boston trip file, not a New York one (5 of the "
            "5 trip starts checked lie in Boston)");
  EXPECT_EQ(judged("ny", kRideId, repeated(chicago, 3)),
            "File f.csv is a Chicago trip file, not a New York one (3 of the "
            "3 trip starts checked lie in Chicago)");
  EXPECT_EQ(judged("ph", kNabsa, repeated(los_angeles, 2)),
            "File f.csv is a Los Angeles trip file, not a Philadelphia one "
            "(2 of the 2 trip starts checked lie in Los Angeles)");
  // The same files under their own cities.
  EXPECT_EQ(judged("bo", kNyBoston, repeated(boston, 5)), "");
  EXPECT_EQ(judged("ch", kRideId, repeated(chicago, 3)), "");
  EXPECT_EQ(judged("la", kNabsa, repeated(los_angeles, 2)), "");
}

TEST(TripPlaces, JudgesByMostTripsAndOnlyReadablePositions) {
  const std::string ny = ny_boston_line("40.75323098", "-73.97032517");
  const std::string boston = ny_boston_line("42.387995", "-71.119084");
  std::vector<std::string> lines = repeated(ny, 6);
  // Four of ten starts lie in Boston, which is less than half, so the file stays accepted.
  lines.insert(lines.end(), 4, boston);
  EXPECT_EQ(judged("ny", kNyBoston, lines), "");  // a few trips outside

  // Positions at (0, 0) or far afield hold no city's trips; half is not most.
  std::vector<std::string> afield = repeated(boston, 2);
  // These two starts lie in no city's box but still count as checked: Boston has 2 of 4, exactly
  // half, and the file passes. Without them it would be 2 of 2 and a refusal.
  afield.push_back(ny_boston_line("0", "0"));
  afield.push_back(ny_boston_line("45.5", "-73.57"));
  EXPECT_EQ(judged("ny", kNyBoston, afield), "");

  // Missing or unreadable positions are not judged at all.
  std::vector<std::string> unread = repeated(boston, 2);
  // Read under the other header, this line has empty fields where the position belongs; the next
  // has \N there, and the last ends before those columns. None adds to the count, so the message
  // says 2 of 2, not 2 of 5.
  unread.push_back(ride_id_line("", ""));
  unread.push_back("\"542\",\"2015\",\"2015\",\"1\",\"x\",\\N,\\N");
  unread.push_back("\"542\",\"too\",\"short\"");
  EXPECT_EQ(judged("ny", kNyBoston, unread),
            "File f.csv is a Boston trip file, not a New York one (2 of the "
            "2 trip starts checked lie in Boston)");

  // A header that names no start position leaves the file unjudged.
  EXPECT_EQ(judged("ny", "a,b,c", repeated("42.38,-71.11,x", 3)), "");
}

TEST(TripPlaces, ALongFileIsRefusedOnceItsHeadIsJudged) {
  TripPlaces places("f.csv", *find_city("bo"), kRideId);
  const std::string dc = ride_id_line("38.9", "-77.03");
  // Starting from 1 makes kJudgedHead - 1 calls, none of which may throw. The next call completes
  // the head and must refuse at once, without refuse_if_elsewhere.
  for (long i = 1; i < kJudgedHead; ++i) places.look(dc);
  EXPECT_THROW(places.look(dc), std::runtime_error);
}

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

using cycledock::SkipReason;
using cycledock::StationValueMap;
using cycledock::testing::LayoutReader;
using cycledock::testing::Row;
using cycledock::testing::station_rows;
using cycledock::testing::StationRows;
using cycledock::testing::Value;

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
  LayoutReader r;
  ASSERT_EQ(r.run("ny", "ride-id", quoted_ny), 0);
  EXPECT_EQ(
      r.h.last_trip(),
      (Row{"ny", "1087", "2023-06-11 06:54:21", "2023-06-11 07:12:28",
           "ny7382.04", "ny7800.03", "", "1", std::nullopt, std::nullopt}));
  EXPECT_EQ(r.h.last_details(),
            (Row{"984F50BCBC76DD9A", "classic_bike", "40.78499979",
                 "-73.97283406", "40.813358", "-73.956461"}));
  ASSERT_EQ(r.run("ch", "ride-id", unquoted_ch), 0);
  EXPECT_EQ(r.h.last_trip(),
            (Row{"ch", "1609", "2020-04-26 17:45:14", "2020-04-26 18:12:03",
                 "ch86", "ch152", "", "1", std::nullopt, std::nullopt}));
  EXPECT_EQ(
      station_rows(r.stations),
      (StationRows{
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
  EXPECT_EQ(r.h.last_trip(),
            (Row{"dc", "2000", "2024-01-24 23:59:59", "2024-01-25 00:00:01",
                 "dc31117", "dc31999", "", "0", std::nullopt, std::nullopt}));
  EXPECT_EQ(station_rows(r.stations).at("dc31117"),
            "('dc','dc31117','Sample Sq, East',38.9,-77.0)");
  EXPECT_EQ(station_rows(r.stations).at("dc31999"),
            "('dc','dc31999','O''Neil Pl',38.91,-77.01)");
}
TEST(ReadOneLineRideId, KeepsDocklessTripsWithoutAStationKey) {
  LayoutReader r;
  const struct {
    const char* line;
    Value start, end;
    Row details;
  } kKept[] = {
      // no stations at either end, or at one end: the key is NULL
      {"\"21A\",\"electric_bike\",\"2026-07-12 22:05:11.820\",\"2026-07-12 "
       "22:05:39.379\",,,,,41.83,-87.67,41.83,-87.67,\"casual\"",
       std::nullopt,
       std::nullopt,
       {"21A", "electric_bike", "41.83", "-87.67", "41.83", "-87.67"}},
      {"A,e,2026-07-12 22:05:11,2026-07-12 22:05:39,Eckhart Park,86,,,41.8,"
       "-87.6,,,member",
       "ch86",
       std::nullopt,
       {"A", "e", "41.8", "-87.6", std::nullopt, std::nullopt}},
      {"A,e,2026-07-12 22:05:11,2026-07-12 22:05:39,,,Eckhart Park,86,41.8,"
       "-87.6,41.8,-87.6,member",
       std::nullopt,
       "ch86",
       {"A", "e", "41.8", "-87.6", "41.8", "-87.6"}},
  };
  for (const auto& c : kKept) {
    ASSERT_EQ(r.run("ch", "ride-id", c.line), cycledock::kStore) << c.line;
    EXPECT_EQ(r.h.last_trip()[4], c.start) << c.line;
    EXPECT_EQ(r.h.last_trip()[5], c.end) << c.line;
    EXPECT_EQ(r.h.last_details(), c.details) << c.line;
  }
  // Only a named station is one of the map's.
  EXPECT_EQ(station_rows(r.stations),
            (StationRows{{"ch86", "('ch','ch86','Eckhart Park',41.8,-87.6)"}}));
}
TEST(ReadOneLineRideId, SkipsShortAndUntimedTrips) {
  LayoutReader r;
  const struct {
    const char* line;
    SkipReason why;
  } kSkipped[] = {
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
  EXPECT_TRUE(r.h.trips().empty());
}
TEST(ReadOneLineRideId, StationsTakeTheLatestNameAndNumericCoordinates) {
  LayoutReader r;
  auto line = [](const char* name, const char* lat, const char* user) {
    return std::string("A,e,2020-01-01 00:00:00,2019-12-31 23:59:50,") + name +
           ",86," + name + ",86," + lat + ",-87.6," + lat + ",-87.6," + user;
  };
  ASSERT_EQ(r.run("ch", "ride-id", line("First", "", "Member")), 0);
  EXPECT_EQ(station_rows(r.stations),
            (StationRows{{"ch86", "('ch','ch86','First',NULL,NULL)"}}));
  ASSERT_EQ(r.run("ch", "ride-id", line("Second", "41.8", "casual")), 0);
  ASSERT_EQ(r.run("ch", "ride-id", line("Third", "41.9", "member")), 0);
  EXPECT_EQ(station_rows(r.stations),
            (StationRows{{"ch86", "('ch','ch86','Third',41.9,-87.6)"}}));
  EXPECT_EQ(r.stations.at("ch86").names.size(), 3u);
  // Durations may be negative; only the exact "member" is a member, the
  // exact "casual" a casual rider.
  const std::vector<Row> trips = r.h.trips();
  ASSERT_EQ(trips.size(), 3u);
  EXPECT_EQ(trips[0][1], Value("-10"));
  EXPECT_EQ(trips[0][7], std::nullopt);
  EXPECT_EQ(trips[1][7], Value("0"));
  EXPECT_EQ(trips[2][7], Value("1"));
}

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cities/cities.h"
#include "cities/layouts.h"
#include "cities/time_zones.h"

namespace {

using cycledock::kCities;

// What every row of the city table must give for the rest of the package to
// work with it: a zone the system knows, a unit, at least one layout that
// matches a header, and a positional row for the headers none matches.
TEST(Cities, EveryCityHasAZoneLayoutsAndAPositionalRow) {
  std::set<std::string_view> codes;
  for (const auto& city : kCities) {
    SCOPED_TRACE(std::string(city.code));
    EXPECT_TRUE(codes.insert(city.code).second) << "code twice";
    EXPECT_FALSE(city.name.empty());
    EXPECT_GT(city.seconds_per_unit, 0);
    EXPECT_EQ(&cycledock::time_zone_of(city), &cycledock::time_zone_of(city));
    EXPECT_EQ(cycledock::time_zone_of(city).name(), city.time_zone);
    EXPECT_EQ(cycledock::find_city(city.code), &city);

    const cycledock::Layout* positional =
        cycledock::layout_named(city.positional_layout);
    ASSERT_NE(positional, nullptr) << city.positional_layout;
    EXPECT_TRUE(positional->columns.empty());
    EXPECT_TRUE(cycledock::layout_has_city(*positional, city.code));

    std::string owners;
    EXPECT_EQ(cycledock::find_layout(city, "no,such,header", &owners),
              positional);
  }
  EXPECT_EQ(cycledock::find_city("xx"), nullptr);
}

}  // namespace

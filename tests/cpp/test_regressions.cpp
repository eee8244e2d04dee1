// Inputs that once made a reader crash or run into undefined behaviour, as
// the fuzz targets or their sanitizers found them. Each stays here with the
// outcome it must have; under `make test-sanitize` a relapse also aborts.

#include <gtest/gtest.h>

#include <string>

#include "cities/layouts.h"
#include "test_support.h"

using cycledock::DcStationIds;
using cycledock::StationValueMap;
using cycledock::TripRow;
using cycledock::testing::ReaderHarness;
using cycledock::testing::Row;
using cycledock::testing::Value;

namespace {

struct Regression {
  const char* found;  // what went wrong, and where
  const char* city;
  const char* layout;  // its name in the layout table
  std::string line;
  int result;
  Value duration;  // of the stored row, when the line makes one
};

int run(ReaderHarness& h, const Regression& c) {
  StationValueMap stations;
  const DcStationIds dc_ids = {"dc31024", "dc31039"};
  const std::string city = c.city;
  cycledock::ReadContext context;
  context.city = cycledock::find_city(city);
  context.stations = &stations;
  context.dc_ids = &dc_ids;
  return h.run(city, c.line, [&](TripRow& row, std::string_view line) {
    return cycledock::testing::read_by_layout(row, line, c.layout, context);
  });
}

}  // namespace

TEST(Regressions, FoundInputsKeepTheirOutcome) {
  const Regression cases[] = {
      // fuzz_readers, selector 13: rounding milliseconds to seconds added 500
      // to the largest value.
      {"signed overflow rounding London's total duration (ms)", "lo",
       "lo-total-ms", ",2023-9-1 0:00,,,2022-9-1 0:10,,,,,,9223372036854775807",
       0, "9223372036854776"},
      // The same rounding took the smallest value from 500.
      {"signed overflow rounding a negative London duration", "lo",
       "lo-total-ms",
       ",2023-9-1 0:00,,,2022-9-1 0:10,,,,,,-9223372036854775808", 0,
       "-9223372036854776"},
  };
  for (const Regression& c : cases) {
    ReaderHarness h;
    ASSERT_EQ(run(h, c), c.result) << c.found;
    if (c.result == 0) {
      ASSERT_EQ(h.trips().size(), 1u) << c.found;
      EXPECT_EQ(h.last_trip()[1], c.duration) << c.found;
    }
  }
}

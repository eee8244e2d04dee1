#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

using cycledock::kSkipNoStation;
using cycledock::kSkipTooFewFields;
using cycledock::kStore;
using cycledock::SkipReason;
using cycledock::StationValueMap;
using cycledock::TripRow;
using cycledock::testing::ReaderHarness;
using cycledock::testing::Row;
using cycledock::testing::station_rows;
using cycledock::testing::StationRows;

namespace {

const std::string kExample =
    "1,300,2016-07-07 4:17:00,2016-07-07 4:40:00,101,12.5,-45.25,102,12.75,"
    "-45.5,b7,30,x,Walk-up";

// `kExample` with field `index` replaced (the line is split at commas).
std::string example_with(size_t index, const std::string& value) {
  std::vector<std::string> fields;
  std::string_view rest = kExample;
  for (size_t at; (at = rest.find(',')) != std::string_view::npos;
       rest.remove_prefix(at + 1)) {
    fields.emplace_back(rest.substr(0, at));
  }
  fields.emplace_back(rest);
  fields.at(index) = value;
  std::string line = fields[0];
  for (size_t i = 1; i < fields.size(); ++i) line += "," + fields[i];
  return line;
}

struct NabsaRun {
  ReaderHarness harness;
  StationValueMap stations;

  int read(const std::string& line, const std::string& city = "la") {
    cycledock::ReadContext context;
    context.city = cycledock::find_city(city);
    context.stations = &stations;
    return harness.run(city, line, [&](TripRow& r, std::string_view l) {
      return cycledock::testing::read_by_layout(r, l, "nabsa", context);
    });
  }
};

}  // namespace

TEST(ConvertDatetimeNabsa, NormalisesBothFormsAndRefusesOthers) {
  std::map<std::string, std::string> cases = {
      {"2016-07-07 04:17:00", "2016-07-07 04:17:00"},
      {"2016-7-7 04:05:00", "2016-07-07 04:05:00"},  // dash parts padded
      {"2016-07-07 04:17", "2016-07-07 04:17:00"},
      {"7/7/2016 04:17", "2016-07-07 04:17:00"},
      {"7/7/2016 4:17", "2016-07-07 04:17:00"},
      {"2016-07-07 4:17:00", "2016-07-07 04:17:00"},  // one-digit hour padded
      {"10/31/2016 12:05", "2016-10-31 12:05:00"},
      // Los Angeles' first files: ISO times
      {"2016-07-07T04:17:00", "2016-07-07 04:17:00"},
      {"2016-07-07T04:17", "2016-07-07 04:17:00"},
      {"2016-07-07T04:17:00Z", "<unreadable>"},  // not the city's clock
      // A field that still holds quotes is no time.
      {"\"2016-07-07 04:17:00\"", "<unreadable>"},
      // Seconds already there are kept, never followed by another ":00".
      {"7/7/2016 04:17:30", "2016-07-07 04:17:30"},
      {"\"", "<unreadable>"},
      {" ", "<unreadable>"},
      {"", "<unreadable>"},
      {"2016-02-30 04:17:00", "<unreadable>"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(
        cycledock::testing::normalised(cycledock::TimeForm::kMonthFirst, in),
        out)
        << in;
  }
}

TEST(ReadOneLineNabsa, WorkedExample) {
  NabsaRun run;
  EXPECT_EQ(run.read(kExample), 0);
  EXPECT_EQ(run.harness.last_trip(),
            (Row{"la", "300", "2016-07-07 04:17:00", "2016-07-07 04:40:00",
                 "la101", "la102", "b7", "0", std::nullopt, std::nullopt}));
  EXPECT_EQ(station_rows(run.stations),
            (StationRows{{"la101", "('la','la101','',12.5,-45.25)"},
                         {"la102", "('la','la102','',12.75,-45.5)"}}));
}

TEST(ReadOneLineNabsa, BikeIdAsTheFileGivesIt) {
  for (const auto& [bike, stored] :
       std::vector<std::pair<std::string, std::string>>{
           {"16508", "16508"}, {"", ""}, {"\\N", ""}}) {
    NabsaRun run;
    ASSERT_EQ(run.read(example_with(10, bike)), cycledock::kStore) << bike;
    EXPECT_EQ(run.harness.last_trip()[6], stored) << bike;
  }
}

TEST(ReadOneLineNabsa, PhiladelphiaOnlyChangesTheCity) {
  NabsaRun run;
  EXPECT_EQ(run.read(kExample, "ph"), 0);
  EXPECT_EQ(run.harness.last_trip(),
            (Row{"ph", "300", "2016-07-07 04:17:00", "2016-07-07 04:40:00",
                 "ph101", "ph102", "b7", "0", std::nullopt, std::nullopt}));
  EXPECT_EQ(station_rows(run.stations),
            (StationRows{{"ph101", "('ph','ph101','',12.5,-45.25)"},
                         {"ph102", "('ph','ph102','',12.75,-45.5)"}}));
}

TEST(ReadOneLineNabsa, MissingStationsKeepTheTrip) {
  // A trip without a station id ("#N/A", empty) or without coordinates is
  // kept: its key is NULL, and only placed stations of known ids are added.
  struct Case {
    std::string line;
    SkipReason result;
    std::vector<std::string> keys;  // stations added
    std::optional<std::string> start, end;
  } cases[] = {
      {example_with(13, "Other"), kStore, {"la101", "la102"}, "la101", "la102"},
      {example_with(7, ""), kStore, {"la101"}, "la101", std::nullopt},
      {example_with(7, "\\N"), kStore, {"la101"}, "la101", std::nullopt},
      {example_with(7, "#N/A"), kStore, {"la101"}, "la101", std::nullopt},
      {example_with(4, "#N/A"), kStore, {"la102"}, std::nullopt, "la102"},
      {example_with(4, ""), kStore, {"la102"}, std::nullopt, "la102"},
      {example_with(5, "0"), kStore, {"la102"}, "la101", "la102"},
      {example_with(6, "0"), kStore, {"la102"}, "la101", "la102"},
      {example_with(5, "0.0"), kStore, {"la102"}, "la101", "la102"},
      {example_with(5, "12.5N"), kStore, {"la102"}, "la101", "la102"},
      {example_with(5, ""), kStore, {"la102"}, "la101", "la102"},
      {example_with(9, ""), kStore, {"la101"}, "la101", "la102"},
      {example_with(7, "101"), kStore, {"la101"}, "la101", "la101"},
      {example_with(7, "o'k"), kStore, {"la101", "lao'k"}, "la101", "lao'k"},
      // The virtual station names no place: kept as the key, never added.
      {example_with(7, "3000"), kStore, {"la101"}, "la101", "la3000"},
      // An empty last field is a field; fewer than fourteen are too few.
      {example_with(13, ""), kStore, {"la101", "la102"}, "la101", "la102"},
      {"1,300,2016-07-07 4:17:00,2016-07-07 4:40:00,101,12.5,-45.25",
       kSkipTooFewFields,
       {},
       {},
       {}},
      {",", kSkipTooFewFields, {}, {}, {}},
  };
  for (const Case& c : cases) {
    NabsaRun run;
    EXPECT_EQ(run.read(c.line), c.result) << c.line;
    std::vector<std::string> keys;
    for (const auto& entry : run.stations) keys.push_back(entry.first);
    EXPECT_EQ(keys, c.keys) << c.line;
    ASSERT_EQ(run.harness.trips().size(), c.result == 0 ? 1u : 0u);
    if (c.result != kStore) continue;
    EXPECT_EQ(run.harness.last_trip()[4], c.start) << c.line;
    EXPECT_EQ(run.harness.last_trip()[5], c.end) << c.line;
  }
  NabsaRun quoted;
  quoted.read(example_with(7, "o'k"));
  EXPECT_EQ(station_rows(quoted.stations).at("lao'k"),
            "('la','lao''k','',12.75,-45.5)");
}

TEST(ReadOneLineNabsa, SideRowHoldsTripIdBikeTypeAndPlaces) {
  struct Case {
    std::string line;
    Row details;  // ride_id .. end_lng
  } cases[] = {
      {kExample + ",electric",
       {"1", "electric", "12.5", "-45.25", "12.75", "-45.5"}},
      // Without the bike type column, or with an empty field: NULL.
      {kExample, {"1", std::nullopt, "12.5", "-45.25", "12.75", "-45.5"}},
      {example_with(8, "") + ",standard",
       {"1", "standard", "12.5", "-45.25", std::nullopt, "-45.5"}},
  };
  for (const Case& c : cases) {
    NabsaRun run;
    ASSERT_EQ(run.read(c.line), kStore) << c.line;
    EXPECT_EQ(run.harness.last_details(), c.details) << c.line;
  }
}

TEST(ReadOneLineNabsa, TheLatestSightingPlacesAStation) {
  NabsaRun run;
  EXPECT_EQ(run.read(kExample), 0);
  EXPECT_EQ(run.read(example_with(5, "1.5")), 0);
  EXPECT_EQ(station_rows(run.stations).at("la101"),
            "('la','la101','',1.5,-45.25)");
  EXPECT_EQ(run.harness.trips().size(), 2u);
}

TEST(ReadOneLineNabsa, FieldValuesAsStored) {
  struct Case {
    std::string line;
    size_t column;  // of city .. gender
    std::optional<std::string> value;
  } cases[] = {
      {example_with(2, "7/7/2016 4:17"), 2, "2016-07-07 04:17:00"},
      {example_with(3, "\"2016-07-07 04:40:00\""), 3, "2016-07-07 04:40:00"},
      {example_with(1, "\\N"), 1, ""},
      {example_with(1, "3\\N0"), 1, "3\\N0"},  // a marker is a whole field
      // A pass type the table does not list tells no membership.
      {example_with(13, "walk-up"), 7, std::nullopt},
      {example_with(13, "Walk-up "), 7, std::nullopt},
      {example_with(13, "\\N"), 7, std::nullopt},
      {example_with(13, ""), 7, std::nullopt},
      {kExample + ",standard", 7, "0"},
  };
  for (const Case& c : cases) {
    NabsaRun run;
    ASSERT_EQ(run.read(c.line), 0) << c.line;
    EXPECT_EQ(run.harness.last_trip().at(c.column), c.value) << c.line;
  }
}

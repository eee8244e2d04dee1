#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cities/nabsa_fields.h"
#include "cities/readers.h"
#include "test_support.h"
#include "text_utils.h"

using cycledock::add_0_to_time;
using cycledock::convert_datetime_nabsa;
using cycledock::kSkipNoStation;
using cycledock::kSkipTooFewFields;
using cycledock::kStore;
using cycledock::NabsaFieldScanner;
using cycledock::read_one_line_nabsa;
using cycledock::SkipReason;
using cycledock::StationValueMap;
using cycledock::TripRow;
using cycledock::testing::ReaderHarness;
using cycledock::testing::Row;

namespace {

// How the published files were always split: blank \N, widen empty fields,
// then split with the standard strtok.
std::vector<std::string> classic_split(std::string text) {
  cycledock::replace_all(text, "\\N", " ");
  cycledock::replace_all(text, ",,,", ", , ,");
  cycledock::replace_all(text, ",,", ", ,");
  std::vector<std::string> fields;
  for (char* field = std::strtok(text.data(), ","); field != nullptr;
       field = std::strtok(nullptr, ",")) {
    fields.emplace_back(field);
  }
  return fields;
}

std::vector<std::string> scan_all(std::string_view text) {
  std::vector<std::string> fields;
  NabsaFieldScanner scanner(text);
  while (auto field = scanner.next()) fields.emplace_back(*field);
  return fields;
}

// Every text of length up to `max_length` over `alphabet`.
std::vector<std::string> all_texts(const std::string& alphabet,
                                   size_t max_length) {
  std::vector<std::string> texts{""};
  for (size_t begin = 0, length = 1; length <= max_length; ++length) {
    size_t end = texts.size();
    for (size_t i = begin; i < end; ++i) {
      for (char c : alphabet) texts.push_back(texts[i] + c);
    }
    begin = end;
  }
  return texts;
}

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
    return harness.run(city, line, [&](TripRow& r, std::string_view l) {
      return read_one_line_nabsa(r, l, &stations, *cycledock::find_city(city));
    });
  }
};

}  // namespace

TEST(AddZeroToTime, PadsAOneDigitHourOnly) {
  std::map<std::string, std::string> cases = {
      {"7/7/2016 4:17", "7/7/2016 04:17"},
      {"2016-07-07 4:17:00", "2016-07-07 04:17:00"},
      {"2016-07-07 14:17:00", "2016-07-07 14:17:00"},
      {"7:05", "7:05"},
      {"7/7/2016 4", "7/7/2016 4"},
      {"4:1 7/7:00", "4:1 7/7:00"},  // the first colon counts, not the last
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(add_0_to_time(in), out) << in;
}

TEST(ConvertDatetimeNabsa, NormalisesBothFormsAndStripsQuotes) {
  std::map<std::string, std::string> cases = {
      {"2016-07-07 04:17:00", "2016-07-07 04:17:00"},
      {"2016-7-7 04:05:00", "2016-7-7 04:05:00"},  // dash parts unpadded
      {"2016-07-07 04:17", "2016-07-07 04:17:00"},
      {"7/7/2016 04:17", "2016-07-07 04:17:00"},
      {"7/7/2016 4:17", "2016-07-07 04:17:00"},
      {"10/31/2016 12:05", "2016-10-31 12:05:00"},
      {"\"2016-07-07 04:17:00\"", "2016-07-07 04:17:00"},
      {"\"7/7/2016 04:17\"", "2016-07-07 04:17:00"},
      {"\"2016-07-07 04:17\"", "2016-07-07 04:17:00"},
      // Seconds already there are kept, never followed by another ":00".
      {"7/7/2016 04:17:30", "2016-07-07 04:17:30"},
      {"\"", ""},
      {"\"\"", ""},
      {" ", " "},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    std::string view_out = "stale";
    convert_datetime_nabsa(std::string_view(in), &view_out);
    EXPECT_EQ(view_out, out) << in;
  }
}

TEST(NabsaFieldScanner, SplitsLikeTheClassicCleaningAndStrtok) {
  // Runs of up to sixteen commas, with blanks and text around them.
  std::vector<std::string> texts = all_texts(",a ", 9);
  for (const std::string& text : all_texts(",a", 16)) texts.push_back(text);
  for (const std::string& text : texts) {
    ASSERT_EQ(scan_all(text), classic_split(text)) << "'" << text << "'";
  }
}

TEST(NabsaFieldScanner, KnownShapes) {
  using Fields = std::vector<std::string>;
  EXPECT_EQ(scan_all("a,,b"), (Fields{"a", " ", "b"}));
  EXPECT_EQ(scan_all("a,,,,,b"), (Fields{"a", " ", " ", " ", "b"}));
  EXPECT_EQ(scan_all(",a,"), (Fields{"a"}));
  EXPECT_EQ(scan_all(",,a,,"), (Fields{" ", "a", " "}));
  EXPECT_EQ(scan_all(""), Fields{});
}

TEST(ReadOneLineNabsa, WorkedExample) {
  NabsaRun run;
  EXPECT_EQ(run.read(kExample), 0);
  EXPECT_EQ(run.harness.last_trip(),
            (Row{"la", "300", "2016-07-07 04:17:00", "2016-07-07 04:40:00",
                 "la101", "la102", "b7", "0", std::nullopt, std::nullopt}));
  EXPECT_EQ(run.stations,
            (StationValueMap{{"la101", "('la','la101','',12.5,-45.25)"},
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
  EXPECT_EQ(run.stations,
            (StationValueMap{{"ph101", "('ph','ph101','',12.5,-45.25)"},
                             {"ph102", "('ph','ph102','',12.75,-45.5)"}}));
}

TEST(ReadOneLineNabsa, SkipMarksAndStationEntries) {
  struct Case {
    std::string line;
    SkipReason result;
    std::vector<std::string> keys;  // stations added
  } cases[] = {
      {example_with(13, "Other"), kStore, {"la101", "la102"}},
      {example_with(7, ""), kSkipNoStation, {"la101"}},
      {example_with(7, "\\N"), kSkipNoStation, {"la101"}},
      {example_with(7, "#N/A"), kSkipNoStation, {"la101"}},
      {example_with(4, "#N/A"),
       kSkipNoStation,
       {}},  // no end station without a start
      {example_with(4, ""), kSkipNoStation, {}},
      {example_with(5, "0"), kStore, {"la102"}},
      {example_with(6, "0"), kStore, {"la102"}},
      {example_with(5, "0.0"), kStore, {"la101", "la102"}},
      {example_with(5, "12.5N"), kStore, {"la102"}},
      {example_with(5, ""), kSkipNoStation, {"la102"}},
      {example_with(9, ""), kSkipNoStation, {"la101"}},
      {example_with(7, "101"), kStore, {"la101"}},
      {example_with(7, "o'k"), kStore, {"la101", "lao'k"}},
      // Fewer than fourteen fields.
      {example_with(13, ""), kSkipTooFewFields, {}},
      {"1,300,2016-07-07 4:17:00,2016-07-07 4:40:00,101,12.5,-45.25",
       kSkipTooFewFields,
       {}},
      {",", kSkipTooFewFields, {}},
  };
  for (const Case& c : cases) {
    NabsaRun run;
    EXPECT_EQ(run.read(c.line), c.result) << c.line;
    std::vector<std::string> keys;
    for (const auto& entry : run.stations) keys.push_back(entry.first);
    EXPECT_EQ(keys, c.keys) << c.line;
    EXPECT_EQ(run.harness.trips().size(), c.result == 0 ? 1u : 0u);
  }
  NabsaRun quoted;
  quoted.read(example_with(7, "o'k"));
  EXPECT_EQ(quoted.stations.at("lao'k"), "('la','lao''k','',12.75,-45.5)");
}

TEST(ReadOneLineNabsa, FirstSightingOfAStationWins) {
  NabsaRun run;
  EXPECT_EQ(run.read(kExample), 0);
  EXPECT_EQ(run.read(example_with(5, "1.5")), 0);
  EXPECT_EQ(run.stations.at("la101"), "('la','la101','',12.5,-45.25)");
  EXPECT_EQ(run.harness.trips().size(), 2u);
}

TEST(ReadOneLineNabsa, FieldValuesAsStored) {
  struct Case {
    std::string line;
    size_t column;  // of city .. gender
    const char* value;
  } cases[] = {
      {example_with(2, "7/7/2016 4:17"), 2, "2016-07-07 04:17:00"},
      {example_with(3, "\"2016-07-07 04:40:00\""), 3, "2016-07-07 04:40:00"},
      {example_with(3, "\""), 3, ""},
      {example_with(1, "\\N"), 1, " "},
      {example_with(1, "3\\N0"), 1, "3 0"},
      {example_with(13, "walk-up"), 7, "1"},
      {example_with(13, "Walk-up "), 7, "1"},
      {example_with(13, "\\N"), 7, "1"},  // the blank marker is not empty
      {kExample + ",standard", 7, "0"},   // a fifteenth field is ignored
  };
  for (const Case& c : cases) {
    NabsaRun run;
    ASSERT_EQ(run.read(c.line), 0) << c.line;
    EXPECT_EQ(run.harness.last_trip().at(c.column), c.value) << c.line;
  }
}

/*
 * Checks how date texts become the stored form, YYYY-MM-DD HH:MM:SS, and a count of seconds since
 * 1970. Tables of accepted and refused texts go first to read_timestamp, then to read_time under
 * three forms. The last test derives nearly three thousand near-miss texts and compares read_time
 * with read_time_slowly, so it shows that the two agree and leaves the right answers to the
 * tables.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cities/date_times.h"
#include "test_support.h"

using cycledock::read_timestamp;

// A fraction is cut off, not rounded; missing seconds become :00, and one-digit months and hours
// are padded. The count takes the text as UTC: 2020-01-01 00:04:50.1920 is midnight, 1577836800,
// plus 4 * 60 + 50 = 290, which gives 1577837090.
TEST(ReadTimestamp, NormalisesAndCountsSeconds) {
  struct Case {
    const char* text;
    const char* out;  // nullptr: not a timestamp
    int64_t seconds;
  } cases[] = {
      {"1970-01-01 00:00:00", "1970-01-01 00:00:00", 0},
      {"2023-06-11 06:54:21", "2023-06-11 06:54:21", 1686466461},
      {"2024-01-24 09:03:33.533", "2024-01-24 09:03:33", 1706087013},
      {"2020-01-01 00:04:50.1920", "2020-01-01 00:04:50", 1577837090},
      {"2022-09-01 08:05", "2022-09-01 08:05:00", 1662019500},
      {"2024-2-29 7:05:09", "2024-02-29 07:05:09", 1709190309},
      {"", nullptr, 0},
      {"2023-06-11", nullptr, 0},
      {"2023-06-11 06:54:21.", nullptr, 0},
      {"2023-06-11 06:54:21 ", nullptr, 0},
      {"6/11/2023 06:54", nullptr, 0},
      {"2023-13-01 00:00:00", nullptr, 0},
      {"2023-06-11 24:00:00", nullptr, 0},
  };
  for (const Case& c : cases) {
    std::string out;
    // No case expects -1, so the 1970 case, whose answer is 0, fails if the seconds are left
    // unwritten.
    int64_t seconds = -1;
    ASSERT_EQ(read_timestamp(c.text, &out, &seconds), c.out != nullptr)
        << c.text;
    if (c.out == nullptr) continue;
    EXPECT_EQ(out, c.out) << c.text;
    EXPECT_EQ(seconds, c.seconds) << c.text;
  }
}

// Every form reads year-first times, the stored form without a copy; a
// character next to the digits in the byte table is no digit.
TEST(ReadTime, EveryFormReadsYearFirstTimes) {
  using cycledock::TimeForm;
  const struct {
    const char* text;
    const char* out;  // nullptr: unreadable
  } cases[] = {
      {"2023-06-11 06:54:21", "2023-06-11 06:54:21"},
      {"2023-06-11 06:54:21.533", "2023-06-11 06:54:21"},
      {"2016-07-07T04:17:00", "2016-07-07 04:17:00"},
      {"2016-07-07T04:17", "2016-07-07 04:17:00"},
      {"2024-02-29 23:59:59", "2024-02-29 23:59:59"},
      {"2023-02-29 10:00:00", nullptr},
      {"2023-04-31 10:00:00", nullptr},
      {"2023-00-10 10:00:00", nullptr},
      {"2023-06-00 10:00:00", nullptr},
      {"2023-06-11 06:60:00", nullptr},
      {"2023-0:-11 06:54:21", nullptr},
      {"2023-06-1/ 06:54:21", nullptr},
      {"2023-06-11 06:54:2a", nullptr},
      {"2023-06-11 06:54:21.", nullptr},
      {"2023-06-11 06:54:21.5x", nullptr},
      {"2023-06-11-06:54:21", nullptr},
      {"2023-06-11 06:54:21+01:00", nullptr},
  };
  // The form must make no difference to a text that begins with its year.
  for (TimeForm form :
       {TimeForm::kYearFirst, TimeForm::kMonthFirst, TimeForm::kDayFirst}) {
    for (const auto& c : cases) {
      EXPECT_EQ(cycledock::testing::normalised(form, c.text),
                c.out ? c.out : "<unreadable>")
          << c.text;
    }
  }
  // The stored form is a view of the text; its seconds where the layout
  // needs them.
  const std::string text = "2023-06-11 06:54:21.533";
  std::string buffer;
  std::string_view out;
  int64_t seconds = 0;
  ASSERT_TRUE(cycledock::read_time(TimeForm::kYearFirst, text, &buffer, &out,
                                   &seconds));
  // Equal addresses show that out points into text itself, so text has to outlive out.
  EXPECT_EQ(out.data(), text.data());
  EXPECT_EQ(seconds, 1686466461);
}

// The inline readings of read_time (the stored form, the stored form less
// its seconds, the usual slash dates) give what the general reader gives:
// every one-character change, deletion and doubling of texts of each form.
TEST(ReadTime, InlineReadingsAgreeWithTheGeneralReader) {
  using cycledock::TimeForm;
  const std::string bases[] = {
      "2023-06-11 06:54:21", "2023-06-11 06:54:21.533", "2022-09-01 08:05",
      "2016-07-07T04:17",    "2024-02-29 23:59",        "2023-02-29 10:00",
      "6/11/2023 06:54",     "12/31/2023 23:59:59",     "01/10/2016 00:12",
      "1/1/1900 00:00",      "29/02/2024 10:00",        "10/1/2015 00:00:04.5",
  };
  std::vector<std::string> texts;
  for (const std::string& base : bases) {
    texts.push_back(base);
    for (size_t i = 0; i < base.size(); ++i) {
      // A base of n characters gives 1 + 14n texts: itself, then 12 replacements, one deletion and
      // one doubling per position. The 19 characters of the first base give 267.
      for (char c : std::string("01239/-: T.x")) {
        std::string changed = base;
        changed[i] = c;
        texts.push_back(changed);
      }
      texts.push_back(base.substr(0, i) + base.substr(i + 1));
      // Both parts include character i: at i = 0, "2023" becomes "22023".
      texts.push_back(base.substr(0, i + 1) + base.substr(i));
    }
  }
  for (TimeForm form :
       {TimeForm::kYearFirst, TimeForm::kMonthFirst, TimeForm::kDayFirst}) {
    // One buffer serves the whole list and starts out filled, so text left by an earlier reading
    // would show up in out.
    std::string buffer = "left from an earlier line";
    for (const std::string& text : texts) {
      std::string_view out;
      // Both start alike, so a reading that sets its seconds differs from one that leaves them.
      int64_t seconds = -1, general_seconds = -1;
      std::string general;
      const bool read =
          cycledock::read_time(form, text, &buffer, &out, &seconds);
      ASSERT_EQ(read, cycledock::read_time_slowly(form, text, &general,
                                                  &general_seconds))
          << static_cast<int>(form) << " " << text;
      if (!read) continue;
      EXPECT_EQ(out, general) << static_cast<int>(form) << " " << text;
      // The seconds are compared for the year-first form alone; the other two forms are held to
      // the text and the return value.
      if (form == TimeForm::kYearFirst) {
        EXPECT_EQ(seconds, general_seconds) << text;
      }
    }
  }
}

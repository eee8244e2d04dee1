#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cities/date_times.h"

using cycledock::read_timestamp;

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
    int64_t seconds = -1;
    ASSERT_EQ(read_timestamp(c.text, &out, &seconds), c.out != nullptr)
        << c.text;
    if (c.out == nullptr) continue;
    EXPECT_EQ(out, c.out) << c.text;
    EXPECT_EQ(seconds, c.seconds) << c.text;
  }
}

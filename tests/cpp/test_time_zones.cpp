#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cities/cities.h"
#include "cities/date_times.h"
#include "cities/time_zones.h"

using cycledock::kCities;
using cycledock::read_timestamp;
using cycledock::seconds_between_local;
using cycledock::TimeZone;
using cycledock::ZoneClock;

namespace {

// Seconds since 1970 of a "YYYY-MM-DD HH:MM:SS" clock reading.
int64_t seconds_of(const char* text) {
  std::string normal;
  int64_t seconds = 0;
  EXPECT_TRUE(read_timestamp(text, &normal, &seconds)) << text;
  return seconds;
}

TEST(TimeZones, UnknownZoneIsRefusedByName) {
  try {
    TimeZone zone("America/Nowhere");
    FAIL() << "loaded a zone that does not exist";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("America/Nowhere"), std::string::npos)
        << e.what();
  }
}

struct LocalCase {
  const char* zone;
  const char* local;
  const char* utc;
};

// The gap reads as the instant of the change; the repeated hour as its first
// occurrence.
constexpr LocalCase kLocalCases[] = {
    {"America/New_York", "2023-03-12 02:30:00", "2023-03-12 07:00:00"},
    {"America/New_York", "2023-03-12 01:59:59", "2023-03-12 06:59:59"},
    {"America/New_York", "2023-03-12 03:00:00", "2023-03-12 07:00:00"},
    {"America/New_York", "2023-11-05 01:30:00", "2023-11-05 05:30:00"},
    {"America/New_York", "2023-11-05 02:00:00", "2023-11-05 07:00:00"},
    {"America/Chicago", "2016-11-06 01:00:00", "2016-11-06 06:00:00"},
    {"America/Los_Angeles", "2020-03-08 02:59:59", "2020-03-08 10:00:00"},
    {"Europe/London", "2016-03-27 01:30:00", "2016-03-27 01:00:00"},
    {"Europe/London", "2016-10-30 01:30:00", "2016-10-30 00:30:00"},
    {"America/New_York", "2006-04-02 02:30:00", "2006-04-02 07:00:00"},
    {"America/New_York", "2006-11-05 01:30:00", "2006-11-05 06:30:00"},
};

TEST(TimeZones, LocalTimesAtClockChanges) {
  for (const LocalCase& c : kLocalCases) {
    const TimeZone zone(c.zone);
    EXPECT_EQ(zone.utc_from_local(seconds_of(c.local)), seconds_of(c.utc))
        << c.zone << " " << c.local;
  }
}

struct DurationCase {
  const char* zone;
  const char* start;
  const char* stop;
  int64_t seconds;
};

constexpr DurationCase kDurationCases[] = {
    // Across the gap, into it and out of it.
    {"America/New_York", "2023-03-12 01:55:00", "2023-03-12 03:05:00", 600},
    {"America/New_York", "2023-03-12 01:55:00", "2023-03-12 02:30:00", 300},
    {"America/New_York", "2023-03-12 02:30:00", "2023-03-12 03:00:00", 0},
    {"America/New_York", "2023-03-12 02:10:00", "2023-03-12 02:50:00", 0},
    {"Europe/London", "2016-03-27 00:55:00", "2016-03-27 02:05:00", 600},
    // Across the repeated hour.
    {"America/New_York", "2023-11-05 00:55:00", "2023-11-05 02:05:00", 7800},
    {"America/Los_Angeles", "2020-11-01 00:55:00", "2020-11-01 02:05:00", 7800},
    {"Europe/London", "2016-10-30 00:55:00", "2016-10-30 02:05:00", 7800},
    // Within it, the order of the times shows the stop's occurrence.
    {"America/New_York", "2023-11-05 01:50:00", "2023-11-05 01:10:00", 1200},
    {"America/New_York", "2023-11-05 01:10:00", "2023-11-05 01:30:00", 1200},
    {"America/Chicago", "2016-11-06 01:59:00", "2016-11-06 01:00:00", 60},
    {"Europe/London", "2016-10-30 01:30:00", "2016-10-30 01:10:00", 2400},
    // A stop before its start for other reasons stays negative.
    {"America/New_York", "2023-11-05 01:30:00", "2023-11-05 00:50:00", -2400},
    {"America/New_York", "2023-11-05 02:30:00", "2023-11-05 01:30:00", -7200},
    {"America/Los_Angeles", "2020-07-01 10:00:00", "2020-07-01 09:00:00",
     -3600},
};

TEST(TimeZones, SecondsBetweenLocalTimes) {
  for (const DurationCase& c : kDurationCases) {
    EXPECT_EQ(seconds_between_local(TimeZone(c.zone), seconds_of(c.start),
                                    seconds_of(c.stop)),
              c.seconds)
        << c.zone << " " << c.start << " to " << c.stop;
  }
}

// Sets TZ for the life of the object, then restores it.
class ScopedTz {
 public:
  explicit ScopedTz(const std::string& zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }
  ~ScopedTz() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

int system_offset(int64_t utc) {
  const time_t at = static_cast<time_t>(utc);
  struct tm local;
  localtime_r(&at, &local);
  return static_cast<int>(local.tm_gmtoff);
}

// Every clock time of 2012-2025, hour by hour and the second before each,
// against the C library's reading of the same zone data: the earliest
// instant whose clock shows it, or, in a gap, the first instant after it.
TEST(TimeZones, EveryCityZoneMatchesTheCLibraryEveryHourOf2012To2025) {
  std::set<std::string_view> names;
  for (const auto& city : kCities) names.insert(city.time_zone);
  const int64_t from = seconds_of("2012-01-01 00:00:00");
  const int64_t to = seconds_of("2026-01-01 00:00:00");
  for (std::string_view name : names) {
    const TimeZone zone{std::string(name)};
    const ScopedTz tz(zone.name());
    // A reader's clock converts the same times one after another.
    const cycledock::City* city = nullptr;
    for (const auto& c : kCities) {
      if (c.time_zone == name && city == nullptr) city = &c;
    }
    ZoneClock clock;
    for (int64_t hour = from; hour < to; hour += 3600) {
      for (const int64_t t : {hour - 1, hour}) {
        ASSERT_EQ(zone.utc_offset_at(t), system_offset(t))
            << name << ", instant " << t;
        // The readings of clock time t: instants u with u + offset(u) == t.
        std::optional<int64_t> first;
        // The offsets in force half a day either side are all it can be.
        for (const int64_t offset :
             {system_offset(t - 43200), system_offset(t + 43200)}) {
          const int64_t u = t - offset;
          if (system_offset(u) == offset && (!first || u < *first)) first = u;
        }
        int64_t expected = first.value_or(0);
        if (!first) {
          // A gap: the change is the first instant whose clock is past t.
          expected = t - system_offset(t) - 3600;
          while (expected + system_offset(expected) <= t) ++expected;
          while (expected - 1 + system_offset(expected - 1) > t) --expected;
        }
        ASSERT_EQ(zone.utc_from_local(t), expected) << name << ", clock " << t;
        ASSERT_EQ(clock.utc_from_local(*city, t), expected)
            << name << ", clock " << t;
        // A start just after the first reading picks the second in the
        // repeated hour.
        ASSERT_EQ(clock.stop_utc(*city, expected + 1, t),
                  zone.stop_utc(expected + 1, t))
            << name << ", clock " << t;
      }
    }
  }
}

// Clock times in random order around every change of 2013-2024, so that
// the reader's clock leaves its kept range in every direction: the same
// instants and durations as the zone's own lookups.
TEST(TimeZones, ReaderClockAgreesWithTheZoneInAnyOrder) {
  const int64_t from = seconds_of("2013-01-01 00:00:00");
  const int64_t to = seconds_of("2025-01-01 00:00:00");
  uint64_t state = 88172645463325252ull;
  auto next = [&state]() {  // xorshift64
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (const auto& city : kCities) {
    const TimeZone& zone = cycledock::time_zone_of(city);
    std::vector<int64_t> changes;
    for (const auto& span : cycledock::clock_spans(zone)) {
      if (span.local_from >= from && span.local_from < to) {
        changes.push_back(span.local_from);
      }
    }
    ASSERT_GE(changes.size(), 24u) << city.code;
    ZoneClock clock;
    for (int i = 0; i < 20000; ++i) {
      // Within two hours of a change, or anywhere in the years.
      const int64_t near = changes[next() % changes.size()];
      const int64_t start =
          i % 4 == 0 ? from + static_cast<int64_t>(next() % (to - from))
                     : near - 7200 + static_cast<int64_t>(next() % 14400);
      const int64_t stop = start - 3600 + static_cast<int64_t>(next() % 10800);
      ASSERT_EQ(clock.utc_from_local(city, start), zone.utc_from_local(start))
          << city.code << ", clock " << start;
      ASSERT_EQ(clock.seconds_between(city, start, stop),
                seconds_between_local(zone, start, stop))
          << city.code << ", clock " << start << " to " << stop;
    }
  }
}

}  // namespace

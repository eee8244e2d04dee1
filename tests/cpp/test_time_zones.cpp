#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "cities/cities.h"
#include "cities/date_times.h"
#include "cities/time_zones.h"

using cycledock::find_time_zone;
using cycledock::kCities;
using cycledock::read_timestamp;
using cycledock::seconds_between_local;
using cycledock::TimeZone;
using cycledock::utc_from_local;
using cycledock::utc_offset_at;

namespace {

constexpr const char* kZoneNames[] = {"America/New_York", "America/Chicago",
                                      "America/Los_Angeles", "Europe/London"};

// Seconds since 1970 of a "YYYY-MM-DD HH:MM:SS" clock reading.
int64_t seconds_of(const char* text) {
  std::string normal;
  int64_t seconds = 0;
  EXPECT_TRUE(read_timestamp(text, &normal, &seconds)) << text;
  return seconds;
}

TEST(TimeZones, EveryCityZoneIsInTheTable) {
  for (const auto& city : kCities) {
    const TimeZone* zone = find_time_zone(city.time_zone);
    ASSERT_NE(zone, nullptr) << city.code;
    EXPECT_EQ(zone->name, city.time_zone);
  }
  EXPECT_EQ(find_time_zone("America/Denver"), nullptr);
  EXPECT_EQ(find_time_zone(""), nullptr);
}

struct LocalCase {
  const char* zone;
  const char* local;
  const char* earlier;  // UTC
  const char* later;    // UTC; nullptr: the same as earlier
};

// One gap and one repeated hour per zone, the US rule of 1987-2006, and a
// year before the table that keeps its earliest rule.
constexpr LocalCase kLocalCases[] = {
    {"America/New_York", "2023-03-12 02:30:00", "2023-03-12 07:30:00"},
    {"America/New_York", "2023-11-05 01:30:00", "2023-11-05 05:30:00",
     "2023-11-05 06:30:00"},
    {"America/Chicago", "2016-03-13 02:00:00", "2016-03-13 08:00:00"},
    {"America/Chicago", "2016-11-06 01:00:00", "2016-11-06 06:00:00",
     "2016-11-06 07:00:00"},
    {"America/Los_Angeles", "2020-03-08 02:59:59", "2020-03-08 10:59:59"},
    {"America/Los_Angeles", "2020-11-01 01:59:59", "2020-11-01 08:59:59",
     "2020-11-01 09:59:59"},
    {"Europe/London", "2016-03-27 01:30:00", "2016-03-27 01:30:00"},
    {"Europe/London", "2016-10-30 01:30:00", "2016-10-30 00:30:00",
     "2016-10-30 01:30:00"},
    {"America/New_York", "2006-04-02 03:00:00", "2006-04-02 07:00:00"},
    {"America/New_York", "2006-10-29 01:30:00", "2006-10-29 05:30:00",
     "2006-10-29 06:30:00"},
    {"America/New_York", "2006-03-12 12:00:00", "2006-03-12 17:00:00"},
    {"America/New_York", "2006-11-05 01:30:00", "2006-11-05 06:30:00"},
    {"America/New_York", "1980-10-26 01:30:00", "1980-10-26 05:30:00",
     "1980-10-26 06:30:00"},
};

TEST(TimeZones, LocalTimesAtClockChanges) {
  for (const LocalCase& c : kLocalCases) {
    const TimeZone& zone = *find_time_zone(c.zone);
    const int64_t local = seconds_of(c.local);
    const int64_t later = seconds_of(c.later ? c.later : c.earlier);
    EXPECT_EQ(utc_from_local(zone, local, /* later */ false),
              seconds_of(c.earlier))
        << c.zone << " " << c.local;
    EXPECT_EQ(utc_from_local(zone, local, /* later */ true), later)
        << c.zone << " " << c.local;
  }
}

struct DurationCase {
  const char* zone;
  const char* start;
  const char* end;
  int64_t seconds;
};

constexpr DurationCase kDurationCases[] = {
    // Across the gap, and across the repeated hour.
    {"America/New_York", "2023-03-12 01:55:00", "2023-03-12 03:05:00", 600},
    {"America/New_York", "2023-11-05 00:55:00", "2023-11-05 02:05:00", 7800},
    {"America/Chicago", "2016-03-13 01:55:00", "2016-03-13 03:05:00", 600},
    {"America/Los_Angeles", "2020-11-01 00:55:00", "2020-11-01 02:05:00", 7800},
    {"Europe/London", "2016-03-27 00:55:00", "2016-03-27 02:05:00", 600},
    {"Europe/London", "2016-10-30 00:55:00", "2016-10-30 02:05:00", 7800},
    // Within the repeated hour the order of the times shows the occurrence.
    {"America/New_York", "2023-11-05 01:30:00", "2023-11-05 01:10:00", 2400},
    {"America/New_York", "2023-11-05 01:10:00", "2023-11-05 01:30:00", 1200},
    {"America/Chicago", "2016-11-06 01:59:00", "2016-11-06 01:00:00", 60},
    {"Europe/London", "2016-10-30 01:30:00", "2016-10-30 01:10:00", 2400},
    // An end before its start for other reasons stays negative.
    {"America/New_York", "2023-11-05 01:30:00", "2023-11-05 00:50:00", -2400},
    {"America/New_York", "2023-11-05 02:30:00", "2023-11-05 01:30:00", -7200},
    {"America/Los_Angeles", "2020-07-01 10:00:00", "2020-07-01 09:00:00",
     -3600},
};

TEST(TimeZones, SecondsBetweenLocalTimes) {
  for (const DurationCase& c : kDurationCases) {
    EXPECT_EQ(seconds_between_local(*find_time_zone(c.zone),
                                    seconds_of(c.start), seconds_of(c.end)),
              c.seconds)
        << c.zone << " " << c.start << " to " << c.end;
  }
}

// Sets TZ for the life of the object, then restores it.
class ScopedTz {
 public:
  explicit ScopedTz(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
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

// Every change falls on the hour, so each hour and the second before it
// meet every edge of the table: offsets of instants, and both readings of
// clock times, earlier and later, against the system's zone data.
TEST(TimeZones, MatchTheSystemZoneDataEveryHourOf2010To2030) {
  for (const char* name : kZoneNames) {
    if (!std::ifstream(std::string("/usr/share/zoneinfo/") + name)) {
      GTEST_SKIP() << "no system zone data for " << name;
    }
  }
  const int64_t from = seconds_of("2010-01-01 00:00:00");
  const int64_t to = seconds_of("2031-01-01 00:00:00");
  for (const char* name : kZoneNames) {
    const ScopedTz tz(name);
    const TimeZone& zone = *find_time_zone(name);
    for (int64_t hour = from; hour < to; hour += 3600) {
      for (const int64_t t : {hour - 1, hour}) {
        ASSERT_EQ(utc_offset_at(zone, t), system_offset(t))
            << name << ", instant " << t;
        // As a clock time: each offset gives a reading if the system agrees
        // at its instant; the gap, with neither, reads as standard time.
        const int64_t as_standard = t - zone.standard_offset;
        const int64_t as_daylight = t - zone.daylight_offset;
        const bool standard =
            system_offset(as_standard) == zone.standard_offset;
        const bool daylight =
            system_offset(as_daylight) == zone.daylight_offset;
        const int64_t earlier = daylight ? as_daylight : as_standard;
        const int64_t later = standard || !daylight ? as_standard : as_daylight;
        ASSERT_EQ(utc_from_local(zone, t, /* later */ false), earlier)
            << name << ", clock " << t;
        ASSERT_EQ(utc_from_local(zone, t, /* later */ true), later)
            << name << ", clock " << t;
      }
    }
  }
}

}  // namespace

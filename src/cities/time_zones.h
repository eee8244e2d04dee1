#pragma once
// The cities' time zones as a small rule table, so that a trip's duration is
// the time between two instants, not between two clock readings. No tz
// database, TZ variable or locale: the per-line path is integer arithmetic
// over "seconds since 1970 of the local clock time" (read_timestamp's form).
//
// Outside the table's years: a year before a zone's earliest rule keeps that
// rule (the trip data starts in 2010, long after it), and the latest rule
// goes on for all later years. Daylight time must start and end within one
// calendar year, as in every northern zone.

#include <cstdint>
#include <string_view>

namespace cycledock {

// A clock change: the `sunday`-th Sunday of `month` (-1: the last one), at
// `seconds` after midnight on UTC, or else on the local clock before it.
struct ClockChange {
  int month;
  int sunday;
  int seconds;
  bool on_utc;
};

// Daylight time from `start` to `end`, in force from `first_year` until the
// next rule of the zone.
struct DaylightRule {
  int first_year;
  ClockChange start;
  ClockChange end;
};

struct TimeZone {
  std::string_view name;  // "America/New_York"
  int standard_offset;    // seconds east of UTC
  int daylight_offset;
  const DaylightRule* rules;  // by first_year, ascending
  int rule_count;
};

// The zone of this name (as City::time_zone spells it), or nullptr. Look it
// up once per file; the zones are static.
const TimeZone* find_time_zone(std::string_view name);

// Seconds east of UTC in `zone` at the instant `utc_seconds`.
int utc_offset_at(const TimeZone& zone, int64_t utc_seconds);

// The instant of a local clock time. In the repeated hour of a fall-back day
// `later` picks the second occurrence; elsewhere it does not matter. A time
// in the spring-forward gap, which no clock showed, is read as if the clock
// had not yet changed (standard time), as mktime does with tm_isdst = -1.
int64_t utc_from_local(const TimeZone& zone, int64_t local_seconds, bool later);

// Seconds from `start_local` to `end_local`, both local clock times. The
// start is the earlier occurrence of its time; the end is too, unless that
// makes the duration negative and its later occurrence does not: a trip
// written 01:30 to 01:10 on a fall-back day lasted 40 minutes.
int64_t seconds_between_local(const TimeZone& zone, int64_t start_local,
                              int64_t end_local);

}  // namespace cycledock

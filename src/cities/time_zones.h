#pragma once
// Local clock times as instants, from the system's zone data (through
// cctz): the one conversion behind stored durations and read_trips().
//
// A clock time in the repeated hour of a fall-back day is its first
// occurrence. A clock time in the spring-forward gap, which no clock showed,
// is the instant of the change (02:30 on a New York spring-forward day is
// 03:00 daylight time), so that a later clock time is never an earlier
// instant. A trip's stop is its first occurrence not before the trip's
// start: 01:50 to 01:10 on a fall-back day lasted 20 minutes.

#include <cctz/time_zone.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cities/cities.h"

namespace cycledock {

class TimeZone {
 public:
  // Throws when the system's zone data has no zone of this name.
  explicit TimeZone(const std::string& name);

  const std::string& name() const { return name_; }

  // The instant (seconds since 1970 UTC) of a clock time given as seconds
  // since 1970 of that clock (read_timestamp's form).
  int64_t utc_from_local(int64_t local_seconds) const;
  // The instant of a stop clock time, given the instant of its start.
  int64_t stop_utc(int64_t start_utc, int64_t stop_local_seconds) const;
  // Seconds east of UTC at an instant.
  int utc_offset_at(int64_t utc_seconds) const;
  const cctz::time_zone& zone() const { return zone_; }

 private:
  std::string name_;
  cctz::time_zone zone_;
};

// A span of a zone's clock times, from `local_from` (seconds since 1970 of
// the clock) to the next span's: each clock time t of it is the instant
// min(t - offset_s, utc_until). Spans are the rule above as data, so that
// SQL can convert with one lookup: a gap span holds the clock times no clock
// showed (all of them the change, utc_until); a repeated span holds the
// clock times shown twice, offset_s giving the first occurrence and
// later_offset_s the second (for a stop that would precede its start).
struct ClockSpan {
  enum class Kind { kUnique, kGap, kRepeated };
  int64_t local_from;
  int offset_s;
  int64_t utc_until;  // the change that ends offset_s
  Kind kind;
  int later_offset_s;  // kRepeated only
};

// No change ends the last span before 9999-12-31 23:59:59 UTC.
inline constexpr int64_t kNoChangeUtc = 253402300799;
// Clock times before every change of a zone; spans end at the first change
// at or after kSpansEndUtc, which then holds until kNoChangeUtc.
inline constexpr int64_t kEarliestClock = -62167219200;  // 0000-01-01
inline constexpr int64_t kSpansEndUtc = 4102444800;      // 2100-01-01

// The zone's clock as spans in order, from kEarliestClock on.
std::vector<ClockSpan> clock_spans(const TimeZone& zone);

// Seconds from a start clock time to a stop clock time, both local: never
// negative because of a clock change.
int64_t seconds_between_local(const TimeZone& zone, int64_t start_local,
                              int64_t stop_local);

// Each city's zone, loaded once (thread-safe). Throws when the system's
// zone data lacks it.
const TimeZone& time_zone_of(const City& city);

// The same conversions as TimeZone's for a reader that converts clock
// times of one zone one after another (a city's file, a column read back):
// it keeps the range of clock times between two changes that the last one
// fell in (each of them shown once, at one offset) and converts inside it
// without a lookup. One per reader, not shared between threads; a city's
// zone is loaded at its first conversion.
class ZoneClock {
 public:
  int64_t utc_from_local(const TimeZone& zone, int64_t local_seconds) {
    if (holds(zone, local_seconds)) return local_seconds - offset_;
    return utc_from_local_slowly(zone, local_seconds);
  }
  int64_t stop_utc(const TimeZone& zone, int64_t start_utc,
                   int64_t stop_local_seconds) {
    // A clock time shown once has no other occurrence to choose.
    if (holds(zone, stop_local_seconds)) return stop_local_seconds - offset_;
    return stop_utc_slowly(zone, start_utc, stop_local_seconds);
  }
  int64_t utc_from_local(const City& city, int64_t local_seconds) {
    return utc_from_local(zone_of(city), local_seconds);
  }
  int64_t stop_utc(const City& city, int64_t start_utc,
                   int64_t stop_local_seconds) {
    return stop_utc(zone_of(city), start_utc, stop_local_seconds);
  }
  // seconds_between_local's result.
  int64_t seconds_between(const City& city, int64_t start_local,
                          int64_t stop_local) {
    const TimeZone& zone = zone_of(city);
    const int64_t start = utc_from_local(zone, start_local);
    return stop_utc(zone, start, stop_local) - start;
  }

 private:
  bool holds(const TimeZone& zone, int64_t local_seconds) const {
    return &zone == zone_ &&
           static_cast<uint64_t>(local_seconds - from_) < span_;
  }
  const TimeZone& zone_of(const City& city) {
    if (&city != city_) {
      city_zone_ = &time_zone_of(city);
      city_ = &city;
    }
    return *city_zone_;
  }
  // Looks `local_seconds` up in the zone and keeps its range when it is
  // shown once.
  cctz::time_zone::civil_lookup look_up(const TimeZone& zone,
                                        int64_t local_seconds);
  int64_t utc_from_local_slowly(const TimeZone& zone, int64_t local_seconds);
  int64_t stop_utc_slowly(const TimeZone& zone, int64_t start_utc,
                          int64_t stop_local_seconds);

  const City* city_ = nullptr;
  const TimeZone* city_zone_ = nullptr;
  // The zone of the range kept: clock times from_ to from_ + span_ - 1 are
  // the instants t - offset_.
  const TimeZone* zone_ = nullptr;
  int64_t from_ = 0;
  uint64_t span_ = 0;
  int offset_ = 0;
};

}  // namespace cycledock

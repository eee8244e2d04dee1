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

}  // namespace cycledock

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

 private:
  std::string name_;
  cctz::time_zone zone_;
};

// Seconds from a start clock time to a stop clock time, both local: never
// negative because of a clock change.
int64_t seconds_between_local(const TimeZone& zone, int64_t start_local,
                              int64_t stop_local);

// Each city's zone, loaded once (thread-safe). Throws when the system's
// zone data lacks it.
const TimeZone& time_zone_of(const City& city);

}  // namespace cycledock

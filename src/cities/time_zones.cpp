#include "cities/time_zones.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace cycledock {
namespace {

using Lookup = cctz::time_zone::civil_lookup;

int64_t seconds_of(const cctz::time_point<cctz::seconds>& at) {
  return at.time_since_epoch().count();
}

Lookup lookup_local(const cctz::time_zone& zone, int64_t local_seconds) {
  return zone.lookup(cctz::civil_second(1970, 1, 1, 0, 0, 0) + local_seconds);
}

int64_t first_instant(const Lookup& found) {
  return seconds_of(found.kind == Lookup::SKIPPED ? found.trans : found.pre);
}

int64_t clock_seconds(const cctz::civil_second& clock) {
  return clock - cctz::civil_second(1970, 1, 1, 0, 0, 0);
}

// A stop clock time's instant: its first occurrence, or its second where
// the first would precede the trip's start.
int64_t stop_instant(const Lookup& found, int64_t start_utc) {
  const int64_t first = first_instant(found);
  if (first >= start_utc || found.kind != Lookup::REPEATED) return first;
  const int64_t second = seconds_of(found.post);
  return second >= start_utc ? second : first;
}

}  // namespace

TimeZone::TimeZone(const std::string& name) : name_(name) {
  if (!cctz::load_time_zone(name, &zone_)) {
    throw std::runtime_error("Time zone " + name +
                             " is not in the system's zone data (is tzdata "
                             "installed?)");
  }
}

int64_t TimeZone::utc_from_local(int64_t local_seconds) const {
  return first_instant(lookup_local(zone_, local_seconds));
}

int64_t TimeZone::stop_utc(int64_t start_utc,
                           int64_t stop_local_seconds) const {
  return stop_instant(lookup_local(zone_, stop_local_seconds), start_utc);
}

int TimeZone::utc_offset_at(int64_t utc_seconds) const {
  return zone_
      .lookup(cctz::time_point<cctz::seconds>(cctz::seconds(utc_seconds)))
      .offset;
}

int64_t seconds_between_local(const TimeZone& zone, int64_t start_local,
                              int64_t stop_local) {
  const int64_t start = zone.utc_from_local(start_local);
  return zone.stop_utc(start, stop_local) - start;
}

cctz::time_zone::civil_lookup ZoneClock::look_up(const TimeZone& zone,
                                                 int64_t local_seconds) {
  if (&zone != zone_) {
    zone_ = &zone;
    span_ = 0;
  }
  const cctz::time_zone& tz = zone.zone();
  const Lookup found = lookup_local(tz, local_seconds);
  if (found.kind != Lookup::UNIQUE) return found;
  // The clock times shown at this offset run from the later reading of the
  // last change to the earlier reading of the next: what lies between two
  // readings of a change is a gap or is shown twice. Where the zone data
  // names no change on either side, nothing is kept.
  cctz::time_zone::civil_transition before, after;
  if (!tz.prev_transition(found.pre + cctz::seconds(1), &before) ||
      !tz.next_transition(found.pre, &after)) {
    return found;
  }
  const int64_t from =
      std::max(clock_seconds(before.from), clock_seconds(before.to));
  const int64_t until =
      std::min(clock_seconds(after.from), clock_seconds(after.to));
  if (from <= local_seconds && local_seconds < until) {
    from_ = from;
    span_ = static_cast<uint64_t>(until - from);
    offset_ = static_cast<int>(local_seconds - seconds_of(found.pre));
  }
  return found;
}

int64_t ZoneClock::utc_from_local_slowly(const TimeZone& zone,
                                         int64_t local_seconds) {
  return first_instant(look_up(zone, local_seconds));
}

int64_t ZoneClock::stop_utc_slowly(const TimeZone& zone, int64_t start_utc,
                                   int64_t stop_local_seconds) {
  return stop_instant(look_up(zone, stop_local_seconds), start_utc);
}

std::vector<ClockSpan> clock_spans(const TimeZone& zone) {
  using Kind = ClockSpan::Kind;
  const cctz::time_zone& tz = zone.zone();
  cctz::time_point<cctz::seconds> at =
      cctz::time_point<cctz::seconds>(cctz::seconds(kEarliestClock));
  std::vector<ClockSpan> spans{
      {kEarliestClock, tz.lookup(at).offset, kNoChangeUtc, Kind::kUnique, 0}};
  cctz::time_zone::civil_transition change;
  while (seconds_of(at) < kSpansEndUtc && tz.next_transition(at, &change)) {
    // The later reading of the clock after the change is the change.
    at = tz.lookup(change.to).post;
    const int64_t utc = seconds_of(at);
    const int64_t from = clock_seconds(change.from);
    const int64_t to = clock_seconds(change.to);
    if (from == to) continue;  // a new name, the same clock
    const int before = static_cast<int>(from - utc);
    const int after = static_cast<int>(to - utc);
    spans.back().utc_until = utc;
    // Clock forward: from..to is the gap. Back: to..from is repeated.
    const ClockSpan marked =
        to > from ? ClockSpan{from, before, utc, Kind::kGap, 0}
                  : ClockSpan{to, before, utc, Kind::kRepeated, after};
    const ClockSpan next{std::max(from, to), after, kNoChangeUtc, Kind::kUnique,
                         0};
    // Changes closer than their own size (none in the cities' zones) keep
    // the spans in order: the later change wins.
    while (spans.size() > 1 && spans.back().local_from >= marked.local_from) {
      spans.pop_back();
    }
    spans.push_back(marked);
    spans.push_back(next);
  }
  return spans;
}

const TimeZone& time_zone_of(const City& city) {
  // Loaded on first use, so that a missing zone fails the call that needs
  // it, with its name, and is tried again by the next.
  static std::array<std::unique_ptr<TimeZone>, kCityCount> zones;
  static std::mutex mutex;
  const std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<TimeZone>& zone = zones[city_index(city)];
  if (!zone) zone = std::make_unique<TimeZone>(std::string(city.time_zone));
  return *zone;
}

}  // namespace cycledock

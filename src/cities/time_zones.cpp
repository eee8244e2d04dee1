#include "cities/time_zones.h"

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
  const Lookup found = lookup_local(zone_, stop_local_seconds);
  const int64_t first = first_instant(found);
  if (first >= start_utc || found.kind != Lookup::REPEATED) return first;
  const int64_t second = seconds_of(found.post);
  return second >= start_utc ? second : first;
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

#include "cities/time_zones.h"

#include <array>
#include <iterator>

#include "cities/date_times.h"

namespace cycledock {

namespace {

constexpr int kHour = 3600;
constexpr int64_t kDay = 86400;

// US rules: 2 a.m. on the clock before the change (standard time in spring,
// daylight time in fall). Years before 1987 keep the 1987 rule.
constexpr DaylightRule kUsRules[] = {
    {1987, {4, 1, 2 * kHour, false}, {10, -1, 2 * kHour, false}},
    {2007, {3, 2, 2 * kHour, false}, {11, 1, 2 * kHour, false}},
};

// The EU rule, 01:00 UTC both ways, as the UK has kept it since 1996; years
// before keep it as well.
constexpr DaylightRule kLondonRules[] = {
    {1996, {3, -1, 1 * kHour, true}, {10, -1, 1 * kHour, true}},
};

constexpr int kUsCount = static_cast<int>(std::size(kUsRules));
constexpr int kLondonCount = static_cast<int>(std::size(kLondonRules));
constexpr std::array<TimeZone, 4> kZones = {{
    {"America/New_York", -5 * kHour, -4 * kHour, kUsRules, kUsCount},
    {"America/Chicago", -6 * kHour, -5 * kHour, kUsRules, kUsCount},
    {"America/Los_Angeles", -8 * kHour, -7 * kHour, kUsRules, kUsCount},
    {"Europe/London", 0, 1 * kHour, kLondonRules, kLondonCount},
}};

int64_t floor_div(int64_t a, int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// The calendar year of a day since 1970-01-01.
int64_t year_of_day(int64_t days) {
  const int64_t z = days + 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t day_of_era = z - era * 146097;
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 +
                               day_of_era / 36524 - day_of_era / 146096) /
                              365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t march_month = (5 * day_of_year + 2) / 153;  // 0 is March
  return year_of_era + era * 400 + (march_month >= 10);
}

// 0 for Sunday; 1970-01-01 was a Thursday.
int64_t weekday(int64_t days) {
  const int64_t day = (days + 4) % 7;
  return day < 0 ? day + 7 : day;
}

int64_t sunday_of(int64_t year, const ClockChange& change) {
  if (change.sunday > 0) {
    const int64_t first = days_from_civil(year, change.month, 1);
    return first + (7 - weekday(first)) % 7 + 7 * (change.sunday - 1);
  }
  const int64_t last = change.month == 12
                           ? days_from_civil(year + 1, 1, 1) - 1
                           : days_from_civil(year, change.month + 1, 1) - 1;
  return last - weekday(last);
}

// The instant of a clock change whose local clock runs at `offset_before`.
int64_t change_utc(int64_t year, const ClockChange& change, int offset_before) {
  const int64_t at = sunday_of(year, change) * kDay + change.seconds;
  return change.on_utc ? at : at - offset_before;
}

const DaylightRule& rule_for(const TimeZone& zone, int64_t year) {
  int i = zone.rule_count - 1;
  while (i > 0 && zone.rules[i].first_year > year) --i;
  return zone.rules[i];
}

// Daylight time of `year` as the UTC instants [start, end).
struct DaylightSpan {
  int64_t start;
  int64_t end;
};

DaylightSpan daylight_span(const TimeZone& zone, int64_t year) {
  const DaylightRule& rule = rule_for(zone, year);
  return {change_utc(year, rule.start, zone.standard_offset),
          change_utc(year, rule.end, zone.daylight_offset)};
}

}  // namespace

const TimeZone* find_time_zone(std::string_view name) {
  for (const TimeZone& zone : kZones) {
    if (zone.name == name) return &zone;
  }
  return nullptr;
}

int utc_offset_at(const TimeZone& zone, int64_t utc_seconds) {
  // The changes are far from New Year, so the UTC year is the local one.
  const DaylightSpan span =
      daylight_span(zone, year_of_day(floor_div(utc_seconds, kDay)));
  return utc_seconds >= span.start && utc_seconds < span.end
             ? zone.daylight_offset
             : zone.standard_offset;
}

int64_t utc_from_local(const TimeZone& zone, int64_t local_seconds,
                       bool later) {
  const DaylightSpan span =
      daylight_span(zone, year_of_day(floor_div(local_seconds, kDay)));
  const int64_t as_standard = local_seconds - zone.standard_offset;
  const int64_t as_daylight = local_seconds - zone.daylight_offset;
  // Each reading is valid if its instant lies on its side of the changes;
  // both are in the repeated hour, neither in the gap.
  const bool standard_valid =
      as_standard < span.start || as_standard >= span.end;
  const bool daylight_valid =
      as_daylight >= span.start && as_daylight < span.end;
  if (standard_valid && daylight_valid) {
    return later ? as_standard : as_daylight;
  }
  return daylight_valid ? as_daylight : as_standard;
}

int64_t seconds_between_local(const TimeZone& zone, int64_t start_local,
                              int64_t end_local) {
  const int64_t start = utc_from_local(zone, start_local, /* later */ false);
  const int64_t end = utc_from_local(zone, end_local, /* later */ false);
  if (end >= start) return end - start;
  const int64_t end_later = utc_from_local(zone, end_local, /* later */ true);
  return end_later >= start ? end_later - start : end - start;
}

}  // namespace cycledock

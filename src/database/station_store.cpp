/*
 * Turns instants into a city's clock text and stores station lists stamped with it. An instant
 * gets the zone's offset added and is then split into date and time by plain integer arithmetic.
 * Storing opens or creates the database, then brings the schema up to date and merges the list in
 * one transaction.
 */
#include "database/station_store.h"

#include <chrono>
#include <cstdio>

#include "cities/time_zones.h"
#include "database/call_connection.h"
#include "database/database.h"
#include "sqlite_handles.h"
#include "trip_import/import_driver.h"

namespace cycledock {
namespace {

// "YYYY-MM-DD HH:MM:SS" of seconds since 1970 of a clock.
std::string civil_text(long long seconds) {
  // Division truncates toward zero, so negative seconds need a borrow: -1 gives day 0, rest -1,
  // then day -1, rest 86399, which is 23:59:59.
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days since 1970 to a proleptic Gregorian date.
  days += 719468;
  // Eras are 400 years of 146097 days; the shift above makes them start on March 1, 0000, which
  // puts the leap day last in a year.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long day_of_era = days - era * 146097;
  const long long year_of_era = (day_of_era - day_of_era / 1460 +
                                 day_of_era / 36524 - day_of_era / 146096) /
                                365;
  const long long day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0. For second 0, day_of_year is 306, so mp is 10, day 1 and month
  // 1.
  const long long mp = (5 * day_of_year + 2) / 153;
  const long long day = day_of_year - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next civil year: 369 +
  // 4 * 400 + 1 = 1970.
  const long long year = year_of_era + era * 400 + (month <= 2);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                year, month, day, rest / 3600, rest / 60 % 60, rest % 60);
  return text;
}

}  // namespace

std::string clock_time_of(const std::string& city, long long utc_seconds) {
  // A code of no city has no clock of its own: UTC.
  const City* known = find_city(city);
  if (known == nullptr) return civil_text(utc_seconds);
  const TimeZone& zone = time_zone_of(*known);
  return civil_text(utc_seconds + zone.utc_offset_at(utc_seconds));
}

std::string clock_now(const std::string& city) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return clock_time_of(
      city, std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

int store_station_list(const std::string& path, const StationColumns& columns,
                       const std::string& city, const std::string& seen,
                       double timeout_seconds) {
  city_of_code(city);  // an unknown code is refused before the file opens
  CallWaits waits(path, timeout_seconds);
  Connection db = open_for_call(path, /* create */ true, waits);
  int added = 0;
  try {
    Transaction transaction(db, /* immediate */ true);
    // Refuses a newer schema itself, and runs inside the transaction so that a failed import does
    // not commit new tables.
    create_schema(db);
    added = import_stn_df(db.get(), columns, city,
                          seen.empty() ? clock_now(city) : seen);
    waits.pass_commit_point(db);
    transaction.commit();
  } catch (...) {
    waits.rethrow(db);
  }
  return added;
}

}  // namespace cycledock

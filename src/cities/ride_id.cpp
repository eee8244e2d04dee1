// The ride_id layout New York, Chicago, Washington DC and Boston publish
// today: thirteen fields split with split_csv into the row's line copy, so
// quoted fields may hold commas. Durations come from the two clock times in
// the city's zone.

#include "cities/date_times.h"
#include "cities/layouts.h"
#include "cities/reader_fields.h"
#include "cities/readers.h"
#include "text_utils.h"

namespace cycledock {
namespace {

constexpr size_t kRideIdFields = 13;

constexpr std::string_view kEmpty = "";  // non-null data: binds '' not NULL

}  // namespace

SkipReason read_one_line_ride_id(TripRow& row, std::string_view line,
                                 const City& city, StationValueMap* stations) {
  std::string_view fields[kRideIdFields];
  if (split_csv(line, &row.line_copy(), fields, kRideIdFields) <
      kRideIdFields) {
    return kSkipTooFewFields;
  }
  const std::string_view start_id = fields[5];
  const std::string_view end_id = fields[7];
  if (start_id.empty() || end_id.empty()) return kSkipNoStation;  // dockless

  int64_t start, stop;
  if (!read_timestamp(fields[2], &row.buffer(kStartTime), &start) ||
      !read_timestamp(fields[3], &row.buffer(kStopTime), &stop)) {
    return kSkipNoTime;
  }
  row.bind_integer(kDuration, ride_id_duration(start, stop, city));
  row.bind_buffer(kStartTime);
  row.bind_buffer(kStopTime);
  bind_station(row, kStartStation, stations, city.code,
               {start_id, fields[4], fields[8], fields[9]}, /* record */ true,
               /* bare_name */ false);
  bind_station(row, kEndStation, stations, city.code,
               {end_id, fields[6], fields[10], fields[11]}, /* record */ true,
               /* bare_name */ false);
  row.bind_view(kBikeId, kEmpty);
  row.bind_view(kUserType,
                std::string_view(fields[12] == "member" ? "1" : "0"));
  // Explicit: an import may mix these rows with older ones of the city.
  row.bind_null(kBirthYear);
  row.bind_null(kGender);
  return kStore;
}

}  // namespace cycledock

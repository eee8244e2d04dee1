// Layouts the cities publish today, each told by its header line: the ride_id
// layout of New York, Chicago, Washington DC and Boston, Boston's text-quoted
// lines, London's numbered stations with millisecond durations and DC's
// station numbers with durations in seconds. All split with split_csv into
// the row's line copy, so quoted fields may hold commas.

#include "cities/current_layouts.h"

#include <charconv>
#include <limits>
#include <stdexcept>

#include "cities/layouts.h"
#include "text_utils.h"

namespace cycledock {
namespace {

constexpr size_t kRideIdFields = 13;
constexpr size_t kBostonFields = 15;  // a 16th, the postal code, is not read
constexpr size_t kLondonFields = 11;
constexpr size_t kDcSecondsFields = 9;

constexpr std::string_view kEmpty = "";  // non-null data: binds '' not NULL

void bind_integer(TripRow& row, int param, int64_t value) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  row.bind_copy(param, std::string_view(digits, end - digits));
}

// A whole decimal integer with an optional minus sign and nothing else.
bool parse_integer(std::string_view text, int64_t* value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end && !text.empty();
}

// Reads `width` digits (exactly, or up to it with `up_to`) at `*at`.
bool take_digits(std::string_view text, size_t* at, size_t width, bool up_to,
                 int* value) {
  size_t i = *at;
  int v = 0;
  while (i < text.size() && i - *at < width && text[i] >= '0' &&
         text[i] <= '9') {
    v = v * 10 + (text[i] - '0');
    ++i;
  }
  const size_t read = i - *at;
  if (read == 0 || (!up_to && read != width)) return false;
  *at = i;
  *value = v;
  return true;
}

bool take_char(std::string_view text, size_t* at, char c) {
  if (*at >= text.size() || text[*at] != c) return false;
  ++*at;
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year =
      (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

void put_two(char* at, int value) {
  at[0] = static_cast<char>('0' + value / 10);
  at[1] = static_cast<char>('0' + value % 10);
}

// "\N" stands for a missing value in Boston files.
std::string_view present(std::string_view value) {
  return value == kMissingMarker ? kEmpty : value;
}

// Binds the station id "city" + `id` and records a new station with the
// first numeric coordinates seen for it.
void bind_station(TripRow& row, int param, StationValueMap* stations,
                  std::string_view city, std::string_view id,
                  std::string_view name, std::string_view latitude,
                  std::string_view longitude) {
  row.bind_prefixed(param, city, id);
  const std::string& key = row.buffer(param);
  if (stations->find(key) != stations->end()) return;
  add_station(stations, key, city, name, latitude, longitude);
}

}  // namespace

bool read_timestamp(std::string_view text, std::string* out, int64_t* seconds) {
  size_t at = 0;
  int year, month, day, hour, minute, second = 0;
  if (!take_digits(text, &at, 4, /* up_to */ false, &year) ||
      !take_char(text, &at, '-') ||
      !take_digits(text, &at, 2, /* up_to */ true, &month) ||
      !take_char(text, &at, '-') ||
      !take_digits(text, &at, 2, /* up_to */ true, &day) ||
      !take_char(text, &at, ' ') ||
      !take_digits(text, &at, 2, /* up_to */ true, &hour) ||
      !take_char(text, &at, ':') ||
      !take_digits(text, &at, 2, /* up_to */ false, &minute)) {
    return false;
  }
  if (take_char(text, &at, ':')) {
    if (!take_digits(text, &at, 2, /* up_to */ false, &second)) return false;
    if (take_char(text, &at, '.')) {
      size_t digits = at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      if (at == digits) return false;
    }
  }
  if (at != text.size() || month < 1 || month > 12 || day < 1 || day > 31 ||
      hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  out->assign("0000-00-00 00:00:00");
  char* p = out->data();
  put_two(p, year / 100);
  put_two(p + 2, year % 100);
  put_two(p + 5, month);
  put_two(p + 8, day);
  put_two(p + 11, hour);
  put_two(p + 14, minute);
  put_two(p + 17, second);
  *seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 +
             minute * 60 + second;
  return true;
}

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
  bind_integer(row, kDuration, ride_id_duration(start, stop, city));
  row.bind_buffer(kStartTime);
  row.bind_buffer(kStopTime);
  bind_station(row, kStartStation, stations, city.code, start_id, fields[4],
               fields[8], fields[9]);
  bind_station(row, kEndStation, stations, city.code, end_id, fields[6],
               fields[10], fields[11]);
  row.bind_view(kBikeId, kEmpty);
  row.bind_view(kUserType,
                std::string_view(fields[12] == "member" ? "1" : "0"));
  // Explicit: an import may mix these rows with older ones of the city.
  row.bind_null(kBirthYear);
  row.bind_null(kGender);
  return kStore;
}

SkipReason read_one_line_boston_mixed(TripRow& row, std::string_view line,
                                      StationValueMap* stations) {
  std::string_view fields[kBostonFields];
  if (split_csv(line, &row.line_copy(), fields, kBostonFields) <
      kBostonFields) {
    return kSkipTooFewFields;
  }
  row.bind_view(kDuration, present(fields[0]));
  row.bind_view(kStartTime, without_fraction(present(fields[1])));
  row.bind_view(kStopTime, without_fraction(present(fields[2])));
  bind_boston_station(row, kStartStation, stations, present(fields[3]),
                      fields[4], fields[5], fields[6]);
  bind_boston_station(row, kEndStation, stations, present(fields[7]), fields[8],
                      fields[9], fields[10]);
  row.bind_view(kBikeId, present(fields[11]));
  if (fields[12] != "Subscriber") {
    row.bind_view(kUserType, std::string_view("0"));
    row.bind_view(kBirthYear, kEmpty);
    row.bind_view(kGender, kEmpty);
    return kStore;
  }
  row.bind_view(kUserType, std::string_view("1"));
  row.bind_view(kBirthYear, present(fields[13]));
  row.bind_view(kGender, present(fields[14]));
  return kStore;
}

SkipReason read_one_line_london_total_ms(TripRow& row, std::string_view line) {
  std::string_view fields[kLondonFields];
  if (split_csv(line, &row.line_copy(), fields, kLondonFields) <
      kLondonFields) {
    return kSkipTooFewFields;
  }
  int64_t unused;
  if (!read_timestamp(fields[1], &row.buffer(kStartTime), &unused) ||
      !read_timestamp(fields[4], &row.buffer(kStopTime), &unused)) {
    return kSkipNoTime;
  }
  // London stores seconds: the milliseconds rounded, halves away from zero
  // (from quotient and remainder, which cannot overflow at the int64 ends).
  int64_t ms;
  if (parse_integer(fields[10], &ms)) {
    const int64_t rest = ms % 1000;
    bind_integer(row, kDuration, ms / 1000 + (rest >= 500) - (rest <= -500));
  }
  row.bind_buffer(kStartTime);
  row.bind_buffer(kStopTime);
  row.bind_prefixed(kStartStation, "lo", fields[2]);
  row.bind_prefixed(kEndStation, "lo", fields[5]);
  row.bind_view(kBikeId, fields[7]);
  return kStore;
}

SkipReason read_one_line_dc_seconds(TripRow& row, std::string_view line,
                                    const DcStationIds& ids) {
  std::string_view fields[kDcSecondsFields];
  if (split_csv(line, &row.line_copy(), fields, kDcSecondsFields) <
      kDcSecondsFields) {
    return kSkipTooFewFields;
  }
  std::string& start_id = row.buffer(kStartStation);
  std::string& end_id = row.buffer(kEndStation);
  start_id.assign("dc").append(fields[3]);
  end_id.assign("dc").append(fields[5]);
  if (ids.find(start_id) == ids.end() || ids.find(end_id) == ids.end()) {
    return kSkipNotInDcList;
  }
  // Seconds to DC's milliseconds; any other text is kept as it stands.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1000;
  int64_t seconds;
  if (parse_integer(fields[0], &seconds) && seconds <= kLimit &&
      seconds >= -kLimit) {
    bind_integer(row, kDuration, seconds * 1000);
  } else {
    row.bind_view(kDuration, fields[0]);
  }
  convert_datetime_dc(fields[1], &row.buffer(kStartTime));
  row.bind_buffer(kStartTime);
  convert_datetime_dc(fields[2], &row.buffer(kStopTime));
  row.bind_buffer(kStopTime);
  row.bind_buffer(kStartStation);
  row.bind_buffer(kEndStation);
  row.bind_view(kBikeId, fields[7]);
  row.bind_view(kUserType, dc_user_type(fields[8]));
  return kStore;
}

}  // namespace cycledock

// London: nine comma-separated fields; only the end-station name may be
// quoted (and then hold commas). Dates are day first.

#include "cities/date_times.h"
#include "cities/readers.h"
#include "text_utils.h"

namespace cycledock {
namespace {

constexpr size_t kTotalMsFields = 11;

// Takes the field before the next comma; false when no comma follows, that
// is when the line has fewer fields than the layout.
bool take_field(std::string_view* rest, std::string_view* field) {
  size_t at = rest->find(',');
  if (at == std::string_view::npos) return false;
  *field = rest->substr(0, at);
  rest->remove_prefix(at + 1);
  return true;
}

// Skips the end-station name, quoted or not; false when it is broken: no
// text left, a quote that never closes, or a quote directly followed by a
// comma (which leaves no quoted name to take, whatever follows).
bool skip_station_name(std::string_view* rest) {
  if (rest->empty()) return false;
  if ((*rest)[0] != '"') {
    std::string_view name;
    return take_field(rest, &name);
  }
  size_t close = rest->find("\",");
  if (close == 0 || close == std::string_view::npos) return false;
  rest->remove_prefix(close + 2);
  return true;
}

bool is_placeholder_year(std::string_view year) {
  return year.empty() || year == "1900" || year == "1901";
}

}  // namespace

void convert_datetime_lo(std::string_view text, std::string* out) {
  out->clear();
  std::string_view day = take_token(&text, "/");
  std::string_view month = take_token(&text, "/");
  std::string_view year = take_token(&text, " ");
  std::string_view hour = take_token(&text, ":");
  if (is_placeholder_year(year)) return;
  std::string_view minutes = text;
  std::string_view seconds = "00";
  if (text.find(':') != std::string_view::npos) {
    minutes = take_token(&text, ":");
    seconds = text;
  }
  out->append(year).append("-").append(month).append("-").append(day);
  out->append(" ").append(hour).append(":").append(minutes).append(":");
  out->append(seconds);
}

SkipReason read_one_line_london(TripRow& row, std::string_view line) {
  std::string_view rest = line;
  std::string_view rental_id, duration, bike_id, end_time, end_station;
  std::string_view start_time, start_station;
  if (!take_field(&rest, &rental_id) || !take_field(&rest, &duration) ||
      !take_field(&rest, &bike_id) || !take_field(&rest, &end_time) ||
      !take_field(&rest, &end_station) || !skip_station_name(&rest) ||
      !take_field(&rest, &start_time)) {
    return kSkipTooFewFields;
  }
  start_station = take_token(&rest, ",");

  std::string& start = row.buffer(kStartTime);
  std::string& stop = row.buffer(kStopTime);
  convert_datetime_lo(start_time, &start);
  convert_datetime_lo(end_time, &stop);
  if (start.empty() || stop.empty()) return kSkipNoTime;

  row.bind_view(kDuration, duration);
  row.bind_buffer(kStartTime);
  row.bind_buffer(kStopTime);
  row.bind_prefixed(kStartStation, "lo", start_station);
  row.bind_prefixed(kEndStation, "lo", end_station);
  row.bind_view(kBikeId, bike_id);
  return kStore;
}

SkipReason read_one_line_london_total_ms(TripRow& row, std::string_view line) {
  std::string_view fields[kTotalMsFields];
  if (split_csv(line, &row.line_copy(), fields, kTotalMsFields) <
      kTotalMsFields) {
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
    row.bind_integer(kDuration, ms / 1000 + (rest >= 500) - (rest <= -500));
  }
  row.bind_buffer(kStartTime);
  row.bind_buffer(kStopTime);
  row.bind_prefixed(kStartStation, "lo", fields[2]);
  row.bind_prefixed(kEndStation, "lo", fields[5]);
  row.bind_view(kBikeId, fields[7]);
  return kStore;
}

}  // namespace cycledock

// Los Angeles and Philadelphia: the NABSA layout, fields at fixed positions
// (trip id, duration, start and end time, then id, latitude and longitude of
// the start and the end station, ..., the pass type at 13). Missing values
// are empty fields or \N; station ids may be "#N/A".

#include "cities/date_times.h"
#include "cities/nabsa_fields.h"
#include "cities/reader_fields.h"
#include "cities/readers.h"
#include "text_utils.h"

namespace cycledock {
namespace {

constexpr size_t kFieldsNeeded = 14;

bool is_missing_station(std::string_view id) {
  return id == kNabsaEmptyField || id == "#N/A";
}

bool is_missing_coordinate(std::string_view coordinate) {
  return coordinate == kNabsaEmptyField;
}

// "0" is how the files say a station has no known position.
bool has_position(std::string_view latitude, std::string_view longitude) {
  return !is_missing_coordinate(latitude) && latitude != "0" &&
         !is_missing_coordinate(longitude) && longitude != "0";
}

// Where add_0_to_time puts its "0": behind the first blank when the first
// colon follows one character later; npos when the text stays as it is.
size_t hour_to_pad(std::string_view text) {
  size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return blank;
  return text.find(':') == blank + 2 ? blank + 1 : std::string_view::npos;
}

// add_0_to_time, then convert_datetime_nabsa, into `out`.
void normalise_time(std::string_view field, std::string* scratch,
                    std::string* out) {
  size_t at = hour_to_pad(field);
  if (at == std::string_view::npos) {
    convert_datetime_nabsa(field, out);
    return;
  }
  // The padded text goes to the caller's scratch: `out` is written from it.
  scratch->assign(field.substr(0, at)).append("0").append(field.substr(at));
  convert_datetime_nabsa(std::string_view(*scratch), out);
}

// The line with every \N blanked, in the row's line copy when it has one.
std::string_view blank_null_markers(TripRow& row, std::string_view line) {
  return replace_all_copy(line, kMissingMarker, kNabsaEmptyField,
                          &row.line_copy());
}

}  // namespace

std::string add_0_to_time(std::string text) {
  size_t at = hour_to_pad(text);
  if (at != std::string_view::npos) text.insert(at, "0");
  return text;
}

void convert_datetime_nabsa(std::string_view text, std::string* out) {
  out->clear();
  // A quoted value loses its quotes before it is read, so quoted slash-form
  // and dash-form values come out like unquoted ones; a lone quote is empty.
  if (!text.empty() && text[0] == '"') {
    text.remove_prefix(1);
    if (!text.empty() && text.back() == '"') text.remove_suffix(1);
  }
  append_either_form(text, out);
}

SkipReason read_one_line_nabsa(TripRow& row, std::string_view line,
                               StationValueMap* stations, const City& city) {
  std::string_view text = line;
  if (line.find(kMissingMarker) != std::string_view::npos) {
    text = blank_null_markers(row, line);
  }
  NabsaFieldScanner scanner(text);
  std::string_view field[kFieldsNeeded];
  for (size_t i = 0; i < kFieldsNeeded; ++i) {
    std::optional<std::string_view> next = scanner.next();
    if (!next) return kSkipTooFewFields;
    field[i] = *next;
  }

  // The start station is added only when the start id is known, the end
  // station only when both ids are.
  bool skip = is_missing_station(field[4]);
  bind_station(row, kStartStation, stations, city.code,
               {field[4], "", field[5], field[6]},
               /* record */ !skip && has_position(field[5], field[6]),
               /* bare_name */ false);
  skip = skip || is_missing_station(field[7]);
  bind_station(row, kEndStation, stations, city.code,
               {field[7], "", field[8], field[9]},
               /* record */ !skip && has_position(field[8], field[9]),
               /* bare_name */ false);

  normalise_time(field[2], &row.buffer(kBikeId), &row.buffer(kStartTime));
  normalise_time(field[3], &row.buffer(kBikeId), &row.buffer(kStopTime));
  const std::string_view user_type = field[13];
  row.bind_view(kDuration, field[1]);
  row.bind_buffer(kStartTime);
  row.bind_buffer(kStopTime);
  row.bind_view(kBikeId, field[10] == kNabsaEmptyField ? "" : field[10]);
  row.bind_view(kUserType,
                user_type == "Walk-up" || user_type.empty() ? "0" : "1");

  skip = skip || is_missing_coordinate(field[5]) ||
         is_missing_coordinate(field[6]) || is_missing_coordinate(field[8]) ||
         is_missing_coordinate(field[9]);
  return skip ? kSkipNoStation : kStore;
}

}  // namespace cycledock

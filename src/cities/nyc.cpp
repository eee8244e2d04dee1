// New York: fifteen fields in one column order, in three quoting styles.
// Unquoted files split at ","; in files with a quoted header a line is either
// fully quoted (split at "\",\"") or quotes only its text fields, and then
// every field has a separator of its own.

#include <stdexcept>

#include "cities/date_times.h"
#include "cities/reader_fields.h"
#include "cities/readers.h"
#include "text_utils.h"

namespace cycledock {
namespace {

constexpr std::string_view kNullText = "NULL";

std::string_view next_field(FieldCursor& cursor, std::string_view delimiter) {
  std::optional<std::string_view> field = cursor.next(delimiter);
  if (!field) {
    throw std::runtime_error("New York trip line has fewer than 15 fields");
  }
  return *field;
}

// A missing value as the files write it: empty, the marker itself (unquoted
// lines keep it), or the empty quoted field it was turned into.
bool is_missing(std::string_view value) {
  return value.empty() || value == kMissingMarker || value == "\"\"";
}

// What both readers take from a line besides the stations.
struct NyTrip {
  std::string_view duration, start_time, stop_time, bike_id, user_type,
      birth_year, gender;
  bool gender_keeps_closing_quote = false;
};

// Binds the station id and records the station; the station's fields are
// consumed by the caller either way.
void station(TripRow& row, int param, StationValueMap* stations,
             const StationFields& station) {
  // A station is often listed with "0.0" until it gets its real position.
  const bool placed = station.latitude != "0.0" && station.longitude != "0.0";
  bind_station(row, param, stations, "ny", station, /* record */ placed,
               /* bare_name */ false);
}

void bind_trip(TripRow& row, const NyTrip& trip) {
  row.bind_view(kDuration, trip.duration);
  convert_datetime_ny(trip.start_time, &row.buffer(kStartTime));
  row.bind_buffer(kStartTime);
  convert_datetime_ny(trip.stop_time, &row.buffer(kStopTime));
  row.bind_buffer(kStopTime);
  row.bind_view(kBikeId, trip.bike_id);
  row.bind_view(kUserType,
                std::string_view(trip.user_type == "Subscriber" ? "1" : "0"));
  row.bind_view(kBirthYear,
                is_missing(trip.birth_year) ? kNullText : trip.birth_year);

  std::string_view gender = trip.gender;
  if (is_missing(gender)) {
    gender = {};
  } else if (trip.gender_keeps_closing_quote) {
    if (gender.back() == '"') gender.remove_suffix(1);
  } else if (gender.size() == 2) {
    // Two characters are a code followed by what the line's end left on it.
    gender = gender.substr(0, 1);
  }
  row.bind_view(kGender, gender.empty() ? kNullText : gender);
}

}  // namespace

void convert_datetime_ny(std::string_view text, std::string* out) {
  if (read_usual_slash_form(text, out)) return;
  out->clear();
  text = without_fraction(text);  // 2018-2020 files give 1/10000 seconds
  if (text.find('/') == std::string_view::npos) {
    out->append(text);
    return;
  }
  append_month_first(text, out);
}

SkipReason read_one_line_nyc_standard(TripRow& row, std::string_view line,
                                      StationValueMap* stations,
                                      std::string_view separator) {
  const bool quoted = separator == kQuotedSeparator;
  if (quoted) line = missing_as_empty_fields(row, line);
  FieldCursor cursor(line);
  if (quoted) cursor.next("\"");  // the opening quote of the line

  NyTrip trip;
  trip.duration = next_field(cursor, separator);
  trip.start_time = next_field(cursor, separator);
  trip.stop_time = next_field(cursor, separator);
  for (int param : {kStartStation, kEndStation}) {
    std::string_view id = next_field(cursor, separator);
    std::string_view name = next_field(cursor, separator);
    std::string_view latitude = next_field(cursor, separator);
    std::string_view longitude = next_field(cursor, separator);
    station(row, param, stations, {id, name, latitude, longitude});
  }
  trip.bike_id = next_field(cursor, separator);
  trip.user_type = next_field(cursor, separator);
  trip.birth_year = next_field(cursor, separator);
  trip.gender = next_field(cursor, separator);
  // The last field of a quoted line still carries the line's closing quote.
  trip.gender_keeps_closing_quote = quoted && cursor.done();
  bind_trip(row, trip);
  return kStore;
}

SkipReason read_one_line_nyc_mixed(TripRow& row, std::string_view line,
                                   StationValueMap* stations) {
  line = missing_as_empty_fields(row, line);
  FieldCursor cursor(line);

  NyTrip trip;
  trip.duration = next_field(cursor, ",");
  trip.start_time = next_field(cursor, kQuotedSeparator);
  if (!trip.start_time.empty()) trip.start_time.remove_prefix(1);
  trip.stop_time = next_field(cursor, "\",");
  for (int param : {kStartStation, kEndStation}) {
    std::string_view id = next_field(cursor, ",\"");
    std::string_view name = next_field(cursor, "\",");
    std::string_view latitude = next_field(cursor, ",");
    std::string_view longitude = next_field(cursor, ",");
    station(row, param, stations, {id, name, latitude, longitude});
  }
  trip.bike_id = next_field(cursor, ",\"");
  trip.user_type = next_field(cursor, "\",");
  trip.birth_year = next_field(cursor, ",");
  trip.gender = next_field(cursor, ",");
  bind_trip(row, trip);
  return kStore;
}

SkipReason read_one_line_nyc(TripRow& row, std::string_view line,
                             StationValueMap* stations,
                             std::string_view separator) {
  // In a file with a quoted header, each line shows its own style by its
  // first character.
  if (separator == kQuotedSeparator && (line.empty() || line[0] != '"')) {
    return read_one_line_nyc_mixed(row, line, stations);
  }
  return read_one_line_nyc_standard(row, line, stations, separator);
}

}  // namespace cycledock

// Boston: the New York column order, every field quoted whatever the header
// says. Date-times are stored as the files give them, less any fraction of a
// second; birth year and gender are kept for subscribers only.

#include <stdexcept>

#include "cities/reader_fields.h"
#include "cities/readers.h"
#include "text_utils.h"

namespace cycledock {
namespace {

constexpr std::string_view kSeparator = kQuotedSeparator;
constexpr size_t kMixedFields = 15;  // a 16th, the postal code, is not read

constexpr std::string_view kEmpty = "";  // non-null data: binds '' not NULL

std::string_view next_field(FieldCursor& cursor) {
  std::optional<std::string_view> field = cursor.next(kSeparator);
  if (!field) {
    throw std::runtime_error("Boston trip line has fewer than 13 fields");
  }
  return *field;
}

// Binds "bo" + the id and records a new station under Boston's rules (name
// without apostrophes, numeric coordinates).
void bind_boston_station(TripRow& row, int param, StationValueMap* stations,
                         const StationFields& station) {
  bind_station(row, param, stations, "bo", station, /* record */ true,
               /* bare_name */ true);
}

// "\N" stands for a missing value in Boston files.
std::string_view present(std::string_view value) {
  return value == kMissingMarker ? kEmpty : value;
}

}  // namespace

SkipReason read_one_line_boston(TripRow& row, std::string_view line,
                                StationValueMap* stations) {
  line = missing_as_empty_fields(row, line);
  FieldCursor cursor(line);
  cursor.next("\"");  // the opening quote of the line

  row.bind_view(kDuration, next_field(cursor));
  row.bind_view(kStartTime, without_fraction(next_field(cursor)));
  row.bind_view(kStopTime, without_fraction(next_field(cursor)));
  for (int param : {kStartStation, kEndStation}) {
    std::string_view id = next_field(cursor);
    std::string_view name = next_field(cursor);
    std::string_view latitude = next_field(cursor);
    std::string_view longitude = next_field(cursor);
    bind_boston_station(row, param, stations, {id, name, latitude, longitude});
  }
  row.bind_view(kBikeId, next_field(cursor));
  std::string_view user_type = next_field(cursor);
  // A line that ends with the user type: its closing quote is still on it.
  if (cursor.done() && !user_type.empty() && user_type.back() == '"') {
    user_type.remove_suffix(1);
  }

  if (user_type != "Subscriber") {
    bind_customer(row);
    return kStore;
  }
  row.bind_view(kUserType, std::string_view("1"));
  // A subscriber line may end before the birth year or the gender.
  std::string_view birth_year = cursor.next(kSeparator).value_or("");
  std::string_view gender = cursor.next(kSeparator).value_or("");
  row.bind_without_quotes(kBirthYear, birth_year);
  row.bind_without_quotes(kGender, gender);
  return kStore;
}

SkipReason read_one_line_boston_mixed(TripRow& row, std::string_view line,
                                      StationValueMap* stations) {
  std::string_view fields[kMixedFields];
  if (split_csv(line, &row.line_copy(), fields, kMixedFields) < kMixedFields) {
    return kSkipTooFewFields;
  }
  row.bind_view(kDuration, present(fields[0]));
  row.bind_view(kStartTime, without_fraction(present(fields[1])));
  row.bind_view(kStopTime, without_fraction(present(fields[2])));
  bind_boston_station(row, kStartStation, stations,
                      {present(fields[3]), fields[4], fields[5], fields[6]});
  bind_boston_station(row, kEndStation, stations,
                      {present(fields[7]), fields[8], fields[9], fields[10]});
  row.bind_view(kBikeId, present(fields[11]));
  if (fields[12] != "Subscriber") {
    bind_customer(row);
    return kStore;
  }
  row.bind_view(kUserType, std::string_view("1"));
  row.bind_view(kBirthYear, present(fields[13]));
  row.bind_view(kGender, present(fields[14]));
  return kStore;
}

}  // namespace cycledock

// Chicago: twelve fields, either all unquoted and comma-separated or all
// quoted and separated by "\",\"". Dates come dash first (2013, 2018 on) or
// month first with slashes.

#include <stdexcept>

#include "cities/date_times.h"
#include "cities/reader_fields.h"
#include "cities/readers.h"
#include "text_utils.h"

namespace cycledock {
namespace {

constexpr size_t kFieldsNeeded = 10;  // trip id .. user type

std::string_view gender_code(std::string_view gender) {
  if (gender == "Female") return "2";
  if (gender == "Male") return "1";
  return "0";
}

// The field that ends a quoted line still carries the line's closing quote.
std::string_view without_closing_quote(std::string_view field, bool quoted,
                                       const FieldCursor& cursor) {
  if (quoted && cursor.done() && !field.empty() && field.back() == '"') {
    field.remove_suffix(1);
  }
  return field;
}

}  // namespace

void convert_datetime_ch(std::string_view text, std::string* out) {
  out->clear();
  append_either_form(text, out);
}

SkipReason read_one_line_chicago(TripRow& row, std::string_view line,
                                 std::string_view separator) {
  FieldCursor cursor(line);
  const bool quoted = separator == kQuotedSeparator;
  // The text before the opening quote of a quoted line is no field.
  if (quoted) cursor.next("\"");
  std::string_view field[kFieldsNeeded];
  for (size_t i = 0; i < kFieldsNeeded; ++i) {
    std::optional<std::string_view> next = cursor.next(separator);
    if (!next) {
      throw std::runtime_error("Chicago trip line has too few fields (" +
                               std::to_string(i) +
                               " of the 10 up to the user type)");
    }
    field[i] = *next;
  }

  convert_datetime_ch(field[1], &row.buffer(kStartTime));
  convert_datetime_ch(field[2], &row.buffer(kStopTime));
  row.bind_view(kDuration, field[4]);
  row.bind_buffer(kStartTime);
  row.bind_buffer(kStopTime);
  row.bind_prefixed(kStartStation, "ch", field[5]);
  row.bind_prefixed(kEndStation, "ch", field[7]);
  row.bind_view(kBikeId, field[3]);

  if (without_closing_quote(field[9], quoted, cursor) != "Subscriber") {
    bind_customer(row);
    return kStore;
  }
  row.bind_view(kUserType, "1");
  // A subscriber line may stop after the user type or the gender; what is
  // missing is stored as the empty text.
  std::optional<std::string_view> gender = cursor.next(separator);
  row.bind_view(kGender, gender ? gender_code(without_closing_quote(
                                      *gender, quoted, cursor))
                                : "");
  std::optional<std::string_view> year =
      gender ? cursor.next(separator) : std::nullopt;
  row.bind_without_quotes(kBirthYear, year ? *year : "");
  return kStore;
}

}  // namespace cycledock

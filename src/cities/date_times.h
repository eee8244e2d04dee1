#pragma once
// The date-time forms of the cities' files, normalised to
// "YYYY-MM-DD HH:MM:SS": the strict form read with its instant, the usual
// slash form in one pass, and the lenient forms, whose parts are cut with
// take_token, so a text that does not follow its form is joined as it splits
// rather than rejected. A layout row names one of the forms below.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "text_utils.h"

namespace cycledock {

// The published date-time forms, each read by read_time.
enum class TimeForm : uint8_t {
  kMonthFirstOrAsIs,  // "M/D/YYYY H:MM[:SS]" padded; else the text less any
                      // fraction of a second
  kEither,            // append_either_form
  kEitherPaddedHour,  // the same after a one-digit hour gets its "0"
  kWithoutFraction,   // the text less any fraction of a second
  kDayFirst,          // "DD/MM/YYYY HH:MM[:SS]"; years 1900, 1901 unreadable
  kStrict,            // read_timestamp
  kDcForms,           // dash or slash form, lenient
};

// Days since 1970-01-01 of a proleptic Gregorian date.
inline int64_t days_from_civil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year =
      (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// "YYYY-MM-DD HH:MM", optionally with ":SS" and a fraction, written into
// `out` as "YYYY-MM-DD HH:MM:SS" (fraction dropped) with its seconds since
// 1970 in `*seconds`; false, with `out` unspecified, for any other text.
bool read_timestamp(std::string_view text, std::string* out, int64_t* seconds);

// Parts of read_usual_slash_form. It runs for two dates of nearly every New
// York line, so it is kept inline in its caller, as a local function would be.
namespace slash_form {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One or two digits at `*at` followed by `stop`, written to `out` as two
// digits (a leading zero for one); `*at` moves behind `stop`.
inline bool two_digits_before(std::string_view text, size_t* at, char stop,
                              char* out) {
  const size_t i = *at;
  if (i + 1 >= text.size() || !is_digit(text[i])) return false;
  if (text[i + 1] == stop) {
    out[0] = '0';
    out[1] = text[i];
    *at = i + 2;
    return true;
  }
  if (i + 2 >= text.size() || !is_digit(text[i + 1]) || text[i + 2] != stop) {
    return false;
  }
  out[0] = text[i];
  out[1] = text[i + 1];
  *at = i + 3;
  return true;
}

}  // namespace slash_form

// Nearly every slash date is "M/D/YYYY H:MM" or "M/D/YYYY H:MM:SS" with one-
// or two-digit month, day and hour: written into `out` in one pass, with the
// result append_month_first gives. False, `out` untouched, for other text.
[[gnu::always_inline]] inline bool read_usual_slash_form(std::string_view text,
                                                         std::string* out) {
  char result[19];  // YYYY-MM-DD HH:MM:SS
  size_t at = 0;
  if (!slash_form::two_digits_before(text, &at, '/', result + 5)) return false;
  if (!slash_form::two_digits_before(text, &at, '/', result + 8)) return false;
  if (at + 5 > text.size() || text[at + 4] != ' ') return false;
  for (int i = 0; i < 4; ++i) {
    if (!slash_form::is_digit(text[at + i])) return false;
    result[i] = text[at + i];
  }
  at += 5;
  if (!slash_form::two_digits_before(text, &at, ':', result + 11)) return false;
  const size_t rest = text.size() - at;  // "MM" or "MM:SS"
  if (rest != 2 && rest != 5) return false;
  if (!slash_form::is_digit(text[at]) || !slash_form::is_digit(text[at + 1])) {
    return false;
  }
  result[14] = text[at];
  result[15] = text[at + 1];
  result[17] = '0';
  result[18] = '0';
  if (rest == 5) {
    if (text[at + 2] != ':' || !slash_form::is_digit(text[at + 3]) ||
        !slash_form::is_digit(text[at + 4])) {
      return false;
    }
    result[17] = text[at + 3];
    result[18] = text[at + 4];
  }
  result[4] = result[7] = '-';
  result[10] = ' ';
  result[13] = result[16] = ':';
  out->resize(sizeof result);  // no work when the last date had this length
  std::memcpy(out->data(), result, sizeof result);
  return true;
}

// "M/D/YYYY H:MM", optionally ":SS": a one-character month, day or hour gets
// a leading zero; minutes and seconds stay as written, "00" without seconds.
inline void append_month_first(std::string_view text, std::string* out) {
  auto two_digits = [out](std::string_view part) {
    if (part.size() == 1) out->push_back('0');
    out->append(part);
  };
  std::string_view month = take_token(&text, "/");
  std::string_view day = take_token(&text, "/");
  std::string_view year = take_token(&text, " ");
  std::string_view hour = take_token(&text, ":");
  out->append(year).push_back('-');
  two_digits(month);
  out->push_back('-');
  two_digits(day);
  out->push_back(' ');
  two_digits(hour);
  out->append(":").append(text);
  if (text.find(':') == std::string_view::npos) out->append(":00");
}

// "YYYY-MM-DD HH:MM", optionally ":SS": every part stays as written, ":00"
// is added only where seconds are absent.
inline void append_year_first(std::string_view text, std::string* out) {
  std::string_view year = take_token(&text, "-");
  std::string_view month = take_token(&text, "-");
  std::string_view day = take_token(&text, " ");
  std::string_view hour = take_token(&text, ":");
  out->append(year).append("-").append(month).append("-").append(day);
  out->append(" ").append(hour).append(":").append(text);
  if (text.find(':') == std::string_view::npos) out->append(":00");
}

// Either form, told apart by its "-"; any other text stays as it is.
inline void append_either_form(std::string_view text, std::string* out) {
  if (text.find('-') != std::string_view::npos) {
    append_year_first(text, out);
  } else if (text.find('/') != std::string_view::npos) {
    append_month_first(text, out);
  } else {
    out->append(text);
  }
}

// The forms read_time dispatches to, into `out` (cleared first); the first
// for texts read_usual_slash_form does not read.
void month_first_or_as_is(std::string_view text, std::string* out);
void either_padded_hour(std::string_view text, std::string* out);
bool day_first(std::string_view text, std::string* out);  // false: unreadable
void dc_forms(std::string_view text, std::string* out);

// Reads `text` in `form`. The stored text goes into `*out`, which is a view
// of `text` or of `*buffer`; `*seconds` gets the instant where the form
// gives one (kStrict). False for a text the form does not read. Inline: it
// runs for two times of every line.
[[gnu::always_inline]] inline bool read_time(TimeForm form,
                                             std::string_view text,
                                             std::string* buffer,
                                             std::string_view* out,
                                             int64_t* seconds) {
  switch (form) {
    case TimeForm::kMonthFirstOrAsIs:
      if (!read_usual_slash_form(text, buffer)) {
        month_first_or_as_is(text, buffer);
      }
      break;
    case TimeForm::kEither:
      buffer->clear();
      append_either_form(text, buffer);
      break;
    case TimeForm::kEitherPaddedHour:
      either_padded_hour(text, buffer);
      break;
    case TimeForm::kWithoutFraction:
      *out = without_fraction(text);
      return true;
    case TimeForm::kDayFirst:
      if (!day_first(text, buffer)) return false;
      break;
    case TimeForm::kStrict:
      if (!read_timestamp(text, buffer, seconds)) return false;
      break;
    case TimeForm::kDcForms:
      dc_forms(text, buffer);
      break;
  }
  *out = *buffer;
  return true;
}

}  // namespace cycledock

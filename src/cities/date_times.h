#pragma once
// The date-time forms of the cities' files, read into the one stored form
// "YYYY-MM-DD HH:MM:SS". Every form reads a year-first text as well (with a
// blank or a "T" between date and time, with or without seconds, any
// fraction of a second dropped); a text that is no real date and time in
// its form (a 30 February, an hour 25, a word) is unreadable, so that its
// line is skipped rather than stored as text.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "text_utils.h"

namespace cycledock {

// The published date-time forms, each read by read_time.
enum class TimeForm : uint8_t {
  kYearFirst,   // year first only
  kMonthFirst,  // "M/D/YYYY H:MM[:SS]", one- or two-digit month, day, hour
  kDayFirst,    // "D/M/YYYY H:MM[:SS]"; years 1900 and 1901 are
                // placeholders, unreadable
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

inline int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Parts of the inline readers below, which run for two times of every line.
namespace time_parts {

inline bool is_digit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}
inline int two(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// Whether the stored form at `p` (19 characters, digits where digits
// belong) is a real date and time; a leap second is let through.
inline bool is_real(const char* p) {
  const int month = two(p + 5);
  const int day = two(p + 8);
  // Days up to 28 exist in every month: the month's length is looked up
  // only for the last days.
  return month >= 1 && month <= 12 && day >= 1 &&
         (day <= 28 ||
          day <= days_in_month(two(p) * 100 + two(p + 2), month)) &&
         two(p + 11) <= 23 && two(p + 14) <= 59 && two(p + 17) <= 60;
}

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

}  // namespace time_parts

// Seconds since 1970 of the stored form at `p`, read as if in UTC.
inline int64_t stored_form_seconds(const char* p) {
  using time_parts::two;
  return days_from_civil(two(p) * 100 + two(p + 2), two(p + 5), two(p + 8)) *
             86400 +
         two(p + 11) * 3600 + two(p + 14) * 60 + two(p + 17);
}

// Whether the 8 bytes of `word` hold digits where `digits` has 0xFF bytes
// and equal `others` elsewhere (little-endian byte order).
inline bool digits_and(uint64_t word, uint64_t digits, uint64_t others) {
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0;
  constexpr uint64_t kZeros = 0x3030303030303030;
  constexpr uint64_t kSixes = 0x0606060606060606;
  // A digit is 0x30 to 0x39: high nibble 3, and still 3 once 6 is added.
  const uint64_t high = digits & kHigh;
  return (word & ~digits) == others && (word & high) == (kZeros & high) &&
         ((word + (kSixes & digits)) & high) == (kZeros & high);
}

// Whether `text` is the stored form itself, optionally followed by a
// fraction of a second ("2020-01-01 00:04:50.1920"), and a real date and
// time: the form most files publish, read without a copy. The fixed
// characters are tested a word at a time.
[[gnu::always_inline]] inline bool is_stored_form(std::string_view text) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  if (text.size() < 19) return false;
  const char* p = text.data();
  uint64_t date, time;  // "YYYY-MM-", "DD HH:MM"
  std::memcpy(&date, p, 8);
  std::memcpy(&time, p + 8, 8);
  if (!digits_and(date, 0x00FFFF00FFFFFFFF, 0x2D00002D00000000) ||
      !digits_and(time, 0xFFFF00FFFF00FFFF, 0x00003A0000200000) ||
      p[16] != ':' || !time_parts::is_digit(p[17]) ||
      !time_parts::is_digit(p[18])) {
    return false;
  }
  if (text.size() > 19) {
    if (p[19] != '.' || text.size() == 20) return false;
    for (size_t i = 20; i < text.size(); ++i) {
      if (!time_parts::is_digit(p[i])) return false;
    }
  }
  return time_parts::is_real(p);
}

// Whether `text` is "YYYY-MM-DD HH:MM" with digits where digits belong
// (the stored form less its seconds): tested a word at a time, as
// is_stored_form does; whether the date is real is the caller's to check.
[[gnu::always_inline]] inline bool is_minute_form(std::string_view text) {
  if (text.size() != 16) return false;
  uint64_t date, time;
  std::memcpy(&date, text.data(), 8);
  std::memcpy(&time, text.data() + 8, 8);
  return digits_and(date, 0x00FFFF00FFFFFFFF, 0x2D00002D00000000) &&
         digits_and(time, 0xFFFF00FFFF00FFFF, 0x00003A0000200000);
}

// Year first: "YYYY-MM-DD HH:MM" (or "T" for the blank; one-digit month,
// day and hour allowed), optionally with ":SS" and a fraction, written into
// `out` as "YYYY-MM-DD HH:MM:SS" (fraction dropped) with its seconds since
// 1970 (as if in UTC) in `*seconds`; false, with `out` unspecified, for any
// other text and for a date or time that does not exist.
bool read_timestamp(std::string_view text, std::string* out, int64_t* seconds);

// Nearly every slash date is "M/D/YYYY H:MM" or "M/D/YYYY H:MM:SS" with one-
// or two-digit month, day and hour: written into `out` in one pass as
// "YYYY-MM-DD HH:MM:SS" with the first part as the month. False, `out`
// untouched, for other text; the date is not checked.
[[gnu::always_inline]] inline bool read_usual_slash_form(std::string_view text,
                                                         std::string* out) {
  using time_parts::is_digit;
  using time_parts::two_digits_before;
  char result[19];  // YYYY-MM-DD HH:MM:SS
  size_t at = 0;
  if (!two_digits_before(text, &at, '/', result + 5)) return false;
  if (!two_digits_before(text, &at, '/', result + 8)) return false;
  if (at + 5 > text.size() || text[at + 4] != ' ') return false;
  for (int i = 0; i < 4; ++i) {
    if (!is_digit(text[at + i])) return false;
    result[i] = text[at + i];
  }
  at += 5;
  if (!two_digits_before(text, &at, ':', result + 11)) return false;
  const size_t rest = text.size() - at;  // "MM" or "MM:SS"
  if (rest != 2 && rest != 5) return false;
  if (!is_digit(text[at]) || !is_digit(text[at + 1])) return false;
  result[14] = text[at];
  result[15] = text[at + 1];
  result[17] = '0';
  result[18] = '0';
  if (rest == 5) {
    if (text[at + 2] != ':' || !is_digit(text[at + 3]) ||
        !is_digit(text[at + 4])) {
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

// A slash date read month first, in the stored form at `p`, made day first:
// its month and day trade places. False for the years 1900 and 1901, which
// London's files give to trips of no known date.
inline bool make_day_first(char* p) {
  std::swap(p[5], p[8]);
  std::swap(p[6], p[9]);
  return std::memcmp(p, "1900", 4) != 0 && std::memcmp(p, "1901", 4) != 0;
}

// The texts the inline fast paths of read_time leave: year first in any
// of read_timestamp's forms, a slash date with a fraction of a second, and
// day-first dates. Into `*buffer`; false for a text `form` does not read.
bool read_time_slowly(TimeForm form, std::string_view text, std::string* buffer,
                      int64_t* seconds);

// Reads `text` in `form` as "YYYY-MM-DD HH:MM:SS": `*out` views `text` or
// `*buffer`. `*seconds` gets its seconds since 1970 (as if in UTC) for
// kYearFirst, the form of the layouts that publish no duration. False for
// a text that gives no real date and time in `form`. Inline: it runs for
// two times of every line.
[[gnu::always_inline]] inline bool read_time(TimeForm form,
                                             std::string_view text,
                                             std::string* buffer,
                                             std::string_view* out,
                                             int64_t* seconds) {
  if (is_stored_form(text)) {
    *out = text.substr(0, 19);
    if (form == TimeForm::kYearFirst)
      *seconds = stored_form_seconds(out->data());
    return true;
  }
  if (is_minute_form(text)) {
    // read_timestamp's result, without its general parse.
    if (buffer->size() != 19) buffer->resize(19);
    char* p = buffer->data();
    std::memcpy(p, text.data(), 16);
    std::memcpy(p + 16, ":00", 3);
    if (!time_parts::is_real(p)) return false;
    *seconds = stored_form_seconds(p);
  } else if (form != TimeForm::kYearFirst &&
             read_usual_slash_form(text, buffer)) {
    // read_time_slowly's result for a slash date without a fraction.
    char* p = buffer->data();
    if (form == TimeForm::kDayFirst && !make_day_first(p)) return false;
    if (!time_parts::is_real(p)) return false;
  } else if (!read_time_slowly(form, text, buffer, seconds)) {
    return false;
  }
  *out = *buffer;
  return true;
}

}  // namespace cycledock

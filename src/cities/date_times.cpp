#include "cities/date_times.h"

namespace cycledock {
namespace {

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

void put_two(char* at, int value) {
  at[0] = static_cast<char>('0' + value / 10);
  at[1] = static_cast<char>('0' + value % 10);
}

bool is_year_first(std::string_view text) {
  return text.size() > 4 && text[4] == '-';
}

// A slash date in the usual form, a fraction of a second dropped, with the
// first part as the month or (`day_first`) as the day.
bool read_slash_form(std::string_view text, bool day_first, std::string* out) {
  if (!read_usual_slash_form(without_fraction(text), out)) return false;
  char* p = out->data();
  if (day_first && !make_day_first(p)) return false;
  return time_parts::is_real(p);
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
      !(take_char(text, &at, ' ') || take_char(text, &at, 'T')) ||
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
  // A zone ("Z", "+01:00") is refused: the stored times are the city's
  // clock times.
  if (at != text.size() || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60) {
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

bool read_time_slowly(TimeForm form, std::string_view text, std::string* buffer,
                      int64_t* seconds) {
  if (is_year_first(text)) return read_timestamp(text, buffer, seconds);
  switch (form) {
    case TimeForm::kYearFirst:
      return false;
    case TimeForm::kMonthFirst:
      return read_slash_form(text, /* day_first */ false, buffer);
    case TimeForm::kDayFirst:
      return read_slash_form(text, /* day_first */ true, buffer);
  }
  return false;
}

}  // namespace cycledock

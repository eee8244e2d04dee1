#include "cities/date_times.h"

#include <cstring>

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

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One or two digits at `*at` followed by `stop`, written to `out` as two
// digits (a leading zero for one); `*at` moves behind `stop`.
bool two_digits_before(std::string_view text, size_t* at, char stop,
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

bool read_usual_slash_form(std::string_view text, std::string* out) {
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

}  // namespace cycledock

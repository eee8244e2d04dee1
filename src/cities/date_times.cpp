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

}  // namespace cycledock

namespace cycledock {
namespace {

// A one-digit hour behind the first blank gets a leading "0".
size_t hour_to_pad(std::string_view text) {
  size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return blank;
  return text.find(':') == blank + 2 ? blank + 1 : std::string_view::npos;
}

bool is_placeholder_year(std::string_view year) {
  return year.empty() || year == "1900" || year == "1901";
}

}  // namespace

void month_first_or_as_is(std::string_view text, std::string* out) {
  out->clear();
  text = without_fraction(text);
  if (text.find('/') == std::string_view::npos) {
    out->append(text);
    return;
  }
  append_month_first(text, out);
}

void either_padded_hour(std::string_view text, std::string* out) {
  out->clear();
  // A field that still holds quotes loses them: a lone quote is empty.
  if (!text.empty() && text[0] == '"') {
    text.remove_prefix(1);
    if (!text.empty() && text.back() == '"') text.remove_suffix(1);
  }
  const size_t at = hour_to_pad(text);
  if (at == std::string_view::npos) {
    append_either_form(text, out);
    return;
  }
  char padded[64];
  if (text.size() + 1 > sizeof padded) {
    std::string copy(text.substr(0, at));
    copy.append("0").append(text.substr(at));
    append_either_form(copy, out);
    return;
  }
  std::memcpy(padded, text.data(), at);
  padded[at] = '0';
  std::memcpy(padded + at + 1, text.data() + at, text.size() - at);
  append_either_form(std::string_view(padded, text.size() + 1), out);
}

bool day_first(std::string_view text, std::string* out) {
  out->clear();
  std::string_view day = take_token(&text, "/");
  std::string_view month = take_token(&text, "/");
  std::string_view year = take_token(&text, " ");
  std::string_view hour = take_token(&text, ":");
  if (is_placeholder_year(year)) return false;
  std::string_view minutes = text;
  std::string_view seconds = "00";
  if (text.find(':') != std::string_view::npos) {
    minutes = take_token(&text, ":");
    seconds = text;
  }
  out->append(year).append("-").append(month).append("-").append(day);
  out->append(" ").append(hour).append(":").append(minutes).append(":");
  out->append(seconds);
  return true;
}

void dc_forms(std::string_view text, std::string* out) {
  out->clear();
  if (text.find('-') != std::string_view::npos) {
    append_year_first(text, out);  // 2016-01-01 00:06
  } else if (text.find('/') != std::string_view::npos) {
    append_month_first(text, out);  // 9/20/2010 11:27
  } else {
    // No date parts at all: the empty parts joined around the text.
    out->append("-- :").append(text);
    if (text.find(':') == std::string_view::npos) out->append(":00");
  }
}

}  // namespace cycledock

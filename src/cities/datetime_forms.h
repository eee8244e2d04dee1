#pragma once
// The two date-time forms of the North American files, normalised to
// "YYYY-MM-DD HH:MM:SS". Parts are cut with take_token, so a text that does
// not follow its form is joined as it splits rather than rejected.

#include <string>
#include <string_view>

#include "text_utils.h"

namespace cycledock {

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

}  // namespace cycledock

#pragma once
// Line splitting utilities shared by the driver, the readers and the date
// normalisers. Nothing here allocates on the per-line path except where a
// std::string is the interface.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace cycledock {

// "\N" stands for a missing value in several cities' files.
inline constexpr std::string_view kMissingMarker = "\\N";

// `text` without its apostrophes, written into `out` (cleared first).
// Station names lose them before they are stored or looked up.
inline void remove_apostrophes(std::string_view text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  for (char c : text) {
    if (c != '\'') out->push_back(c);
  }
}

// Replaces every occurrence of `from` by `to`, left to right, without
// rescanning inserted text.
void replace_all(std::string& text, std::string_view from, std::string_view to);

// The same without touching `text`: returns `text` itself when `from` does
// not occur, otherwise the replaced text written into `scratch`.
std::string_view replace_all_copy(std::string_view text, std::string_view from,
                                  std::string_view to, std::string* scratch);

// Optional minus, digits, optional "." and digits, optional exponent.
bool is_plain_decimal(std::string_view text);

// A whole decimal integer with an optional minus sign and nothing else.
inline bool parse_integer(std::string_view text, int64_t* value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end && !text.empty();
}

// Where `delimiter` first occurs in `text`. The usual one-character
// delimiter is a plain byte search, cheaper than the general text search.
inline size_t find_delimiter(std::string_view text,
                             std::string_view delimiter) {
  return delimiter.size() == 1 ? text.find(delimiter[0]) : text.find(delimiter);
}

// The one splitter of trip lines and headers. Splits one CSV record (RFC
// 4180) into at most `capacity` fields and returns how many it stored. A
// field enclosed in double quotes may hold commas and line breaks and writes
// a quote as ""; unquoted fields are taken as they stand, quotes included.
// Fields are views into `line`, or into `*buffer` for quoted fields that had
// to be rewritten; `*buffer` is reused and never grows past the line, so its
// views stay valid until the next call. An unterminated quoted field runs to
// the end of the line and sets `*open_quote` (when given): the record goes
// on on the next line. Text after a closing quote is kept as it stands.
namespace csv_detail {
// split_csv from field `count` on, at `at`, where a quoted field starts.
size_t split_quoted(std::string_view line, std::string* buffer,
                    std::string_view* fields, size_t capacity, size_t count,
                    size_t at, bool* open_quote);
}  // namespace csv_detail

// Unquoted fields are split here, inline on the per-line path; from the
// first quoted field on, csv_detail::split_quoted goes on.
inline size_t split_csv(std::string_view line, std::string* buffer,
                        std::string_view* fields, size_t capacity,
                        bool* open_quote = nullptr) {
  buffer->clear();
  const char* text = line.data();
  const size_t n = line.size();
  size_t count = 0;
  for (size_t i = 0; count < capacity;) {
    if (i < n && text[i] == '"') {
      return csv_detail::split_quoted(line, buffer, fields, capacity, count, i,
                                      open_quote);
    }
    const void* comma = i < n ? std::memchr(text + i, ',', n - i) : nullptr;
    const size_t end =
        comma != nullptr ? static_cast<const char*>(comma) - text : n;
    fields[count++] = std::string_view(text + i, end - i);
    if (end >= n) break;
    i = end + 1;
  }
  if (open_quote != nullptr) *open_quote = false;
  return count;
}

// A date-time without the fraction of its seconds ("2020-01-01 00:04:50.1920"
// gives "2020-01-01 00:04:50"): a "." behind the last ":" and all after it.
inline std::string_view without_fraction(std::string_view time) {
  size_t colon = time.rfind(':');
  if (colon == std::string_view::npos) return time;
  size_t dot = time.find('.', colon);
  return dot == std::string_view::npos ? time : time.substr(0, dot);
}

// The text before the first `delimiter` of `*text`, which loses that text and
// the delimiter's first character: how date parts are cut.
inline std::string_view take_token(std::string_view* text,
                                   std::string_view delimiter) {
  size_t at = find_delimiter(*text, delimiter);
  if (at == std::string_view::npos) return *text;
  std::string_view token = text->substr(0, at);
  text->remove_prefix(at + 1);
  return token;
}

}  // namespace cycledock

#pragma once
// Line splitting utilities shared by the driver, the readers and the date
// normalisers. Nothing here allocates on the per-line path except where a
// std::string is the interface.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cycledock {

// "\N" stands for a missing value in several cities' files.
inline constexpr std::string_view kMissingMarker = "\\N";
// Fields of a fully quoted line are separated by a quote, comma and quote.
inline constexpr std::string_view kQuotedSeparator = "\",\"";

// `text` without its apostrophes, written into `out` (cleared first).
// Station names lose them before they are stored or looked up.
inline void remove_apostrophes(std::string_view text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  for (char c : text) {
    if (c != '\'') out->push_back(c);
  }
}

// Splits `text` in place at every occurrence of the whole `delimiter`
// (adjacent delimiters give empty fields). Pass null to continue with the
// text of the previous call. Keeps its position across calls: not reentrant.
char* strtokm(char* text, const char* delimiter);

// Returns the text before the first `delimiter` and removes it and the
// delimiter's first character from `line`; without a delimiter returns the
// whole line and leaves it unchanged.
std::string str_token(std::string* line, const char* delimiter);

// Removes a final carriage return + line feed pair.
void rm_dos_end(char* line);

bool line_has_quotes(const char* line);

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

// Splits one CSV record (RFC 4180) into at most `capacity` fields and
// returns how many it stored. A field enclosed in double quotes may hold
// commas and writes a quote as ""; unquoted fields are taken as they stand,
// quotes included. Fields are views into `line`, or into `*buffer` for quoted
// fields that had to be rewritten; `*buffer` is reused and never grows past
// the line, so its views stay valid until the next call. An unterminated
// quoted field runs to the end of the line; text after a closing quote is
// kept as it stands.
size_t split_csv(std::string_view line, std::string* buffer,
                 std::string_view* fields, size_t capacity);

// A date-time without the fraction of its seconds ("2020-01-01 00:04:50.1920"
// gives "2020-01-01 00:04:50"): a "." behind the last ":" and all after it.
inline std::string_view without_fraction(std::string_view time) {
  size_t colon = time.rfind(':');
  if (colon == std::string_view::npos) return time;
  size_t dot = time.find('.', colon);
  return dot == std::string_view::npos ? time : time.substr(0, dot);
}

// The reentrant form of strtokm's splitting on a view: each next() returns
// the text up to the next whole delimiter and continues behind it; after the
// last field it returns nothing.
class FieldCursor {
 public:
  explicit FieldCursor(std::string_view text) : rest_(text), done_(false) {}

  std::optional<std::string_view> next(std::string_view delimiter) {
    if (done_) return std::nullopt;
    size_t at = find_delimiter(rest_, delimiter);
    if (at == std::string_view::npos) {
      done_ = true;
      return rest_;
    }
    std::string_view field = rest_.substr(0, at);
    rest_.remove_prefix(at + delimiter.size());
    return field;
  }

  // The text not split yet (empty once the last field was returned).
  std::string_view rest() const { return done_ ? std::string_view() : rest_; }
  bool done() const { return done_; }

 private:
  std::string_view rest_;
  bool done_;
};

// The text before the first `delimiter` of `*text`, which loses that text and
// the delimiter's first character (str_token on a view).
inline std::string_view take_token(std::string_view* text,
                                   std::string_view delimiter) {
  size_t at = find_delimiter(*text, delimiter);
  if (at == std::string_view::npos) return *text;
  std::string_view token = text->substr(0, at);
  text->remove_prefix(at + 1);
  return token;
}

}  // namespace cycledock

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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The bytes equal to `c` among the 16 at `p`, one bit a byte.
inline uint32_t byte_bits(const char* p, char c) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
#else
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= uint32_t{p[i] == c} << i;
  return bits;
#endif
}

// Where `c` first occurs in `text` from `from` on; npos for nowhere. A
// field's end usually lies in the next 32 bytes: those are tested inline,
// 16 at a time, the rest of the text by memchr.
inline size_t find_byte(std::string_view text, size_t from, char c) {
  const size_t n = text.size();
  if (from >= n) return std::string_view::npos;
#if defined(__SSE2__)
  for (int block = 0; block < 2 && from + 16 <= n; ++block, from += 16) {
    const uint32_t hits = byte_bits(text.data() + from, c);
    if (hits != 0) return from + static_cast<size_t>(__builtin_ctz(hits));
  }
#endif
  const void* hit = std::memchr(text.data() + from, c, n - from);
  return hit == nullptr ? std::string_view::npos
                        : static_cast<const char*>(hit) - text.data();
}

// Unquoted fields are split here, inline on the per-line path; from the
// first quoted field on, csv_detail::split_quoted goes on. The commas are
// found 16 bytes at a time: a line's fields cost one scan, not a search
// call each.
inline size_t split_csv(std::string_view line, std::string* buffer,
                        std::string_view* fields, size_t capacity,
                        bool* open_quote = nullptr) {
  buffer->clear();
  const char* text = line.data();
  const size_t n = line.size();
  size_t count = 0;
  if (capacity == 0) return 0;
  if (n > 0 && text[0] == '"') {
    return csv_detail::split_quoted(line, buffer, fields, capacity, 0, 0,
                                    open_quote);
  }
  size_t start = 0;  // of the field being split
  for (size_t block = 0; block < n;) {
    uint32_t commas;
    const size_t base = block;
    if (block + 16 <= n) {
      commas = byte_bits(text + block, ',');
      block += 16;
    } else if (n >= 16) {
      // The last bytes, read as the block that ends the line.
      commas = byte_bits(text + n - 16, ',') >> (16 - (n - block));
      block = n;
    } else {
      commas = 0;
      for (size_t i = block; i < n; ++i) {
        commas |= uint32_t{text[i] == ','} << (i - block);
      }
      block = n;
    }
    for (; commas != 0; commas &= commas - 1) {
      const size_t comma = base + static_cast<size_t>(__builtin_ctz(commas));
      fields[count++] = std::string_view(text + start, comma - start);
      start = comma + 1;
      if (count == capacity) {
        if (open_quote != nullptr) *open_quote = false;
        return count;
      }
      if (start < n && text[start] == '"') {
        return csv_detail::split_quoted(line, buffer, fields, capacity, count,
                                        start, open_quote);
      }
    }
  }
  fields[count++] = std::string_view(text + start, n - start);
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

/*
 * Tests whether bytes are valid UTF-8 and re-encodes those that are not. The conversion runs the
 * test over the whole text first, so one bad sequence makes it read every byte as a character of
 * its own, including those of sequences that were valid. No state is kept between calls.
 */
#include "text_encoding.h"

#include <cstdint>

namespace cycledock {
namespace {

// Windows-1252's 0x80-0x9F; 0 where it defines no character.
constexpr std::uint16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes one to three bytes, enough for the single bytes and table values passed in: 0x20AC
// becomes E2 82 AC.
void append_code_point(std::uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra;
    std::uint32_t code;
    // C0 and C1 could only start overlong forms, so they are refused with the stray continuation
    // bytes.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // As i < n the subtraction cannot wrap; a sequence cut off by the end fails before its bytes
    // are read.
    if (n - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (s[i + k] & 0x3F);
    }
    if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (extra == 3 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string as_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    std::uint32_t code = c;
    // Bytes from 0xA0 up, and those with a 0 in the table, keep their value as code point: 0x81
    // becomes C2 81.
    if (c >= 0x80 && c < 0xA0 && kHighControls[c - 0x80] != 0) {
      code = kHighControls[c - 0x80];
    }
    append_code_point(code, &out);
  }
  return out;
}

}  // namespace cycledock

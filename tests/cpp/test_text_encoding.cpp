/*
 * Runs as_utf8 over valid, malformed and single-byte texts, comparing exact bytes and checking
 * that each result is valid UTF-8.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text_encoding.h"

TEST(TextEncoding, ValidUtf8IsKeptAndOtherBytesReadAsWindows1252) {
  struct Case {
    std::string in;
    std::string out;
  };
  // In malformed sequences each byte is converted by itself: 0x80 becomes the euro sign, three
  // bytes in UTF-8, so the four bytes from 0xf4, beyond the last code point, grow to ten.
  const std::vector<Case> cases = {
      {"Plain Street", "Plain Street"},
      {"Caf\xc3\xa9 & Sq", "Caf\xc3\xa9 & Sq"},  // UTF-8 as it is
      {"Caf\xe9 & Sq", "Caf\xc3\xa9 & Sq"},      // Latin-1 e acute
      {"\x93quoted\x94 \x80", "\xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x82\xac"},
      {"x\x81y", "x\xc2\x81y"},                          // undefined: C1
      {"\xc3", "\xc3\x83"},                              // a cut sequence
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},                  // overlong
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"},  // a surrogate
      {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xe2\x82\xac\xe2\x82\xac"},
      {"\xf0\x9f\x9a\xb2 bike", "\xf0\x9f\x9a\xb2 bike"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cycledock::as_utf8(c.in), c.out) << c.in;
    EXPECT_TRUE(cycledock::is_valid_utf8(cycledock::as_utf8(c.in))) << c.in;
  }
}

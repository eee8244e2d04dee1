#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text_utils.h"

using cycledock::is_plain_decimal;
using cycledock::line_has_quotes;
using cycledock::replace_all;
using cycledock::rm_dos_end;
using cycledock::split_csv;
using cycledock::str_token;
using cycledock::strtokm;

namespace {

// Every field strtokm yields for `text` with one delimiter, then one more
// call to show it stays exhausted.
std::vector<std::string> split_all(std::string text, const char* delimiter) {
  std::vector<std::string> fields;
  for (char* field = strtokm(text.data(), delimiter); field != nullptr;
       field = strtokm(nullptr, delimiter)) {
    fields.emplace_back(field);
  }
  EXPECT_EQ(strtokm(nullptr, delimiter), nullptr);
  return fields;
}

}  // namespace

TEST(Strtokm, KeepsEmptyFieldsAtEveryPosition) {
  struct Case {
    const char* text;
    const char* delimiter;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,,b", ",", {"a", "", "b"}},
      {"a,b,", ",", {"a", "b", ""}},
      {",a", ",", {"", "a"}},
      {"", ",", {""}},
      {"a\",\"b\",\"", "\",\"", {"a", "b", ""}},
      {"x--y----z", "--", {"x", "y", "", "z"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_all(c.text, c.delimiter), c.fields) << c.text;
  }
}

TEST(Strtokm, NullTextBeforeAnyTextAndNullDelimiter) {
  // Exhaust whatever an earlier test left behind.
  std::string done = "x";
  strtokm(done.data(), ",");
  EXPECT_EQ(strtokm(nullptr, ","), nullptr);

  std::string text = "a,b";
  EXPECT_STREQ(strtokm(text.data(), ","), "a");
  EXPECT_EQ(strtokm(nullptr, nullptr), nullptr);  // leaves the sequence alone
  EXPECT_STREQ(strtokm(nullptr, ","), "b");
}

TEST(Strtokm, QuotedFieldsWithChangingDelimiters) {
  std::string text = "\"x\",\"y\"";
  EXPECT_STREQ(strtokm(text.data(), "\""), "");
  EXPECT_STREQ(strtokm(nullptr, "\",\""), "x");
  EXPECT_STREQ(strtokm(nullptr, "\",\""), "y\"");
  EXPECT_EQ(strtokm(nullptr, "\",\""), nullptr);
}

TEST(StrToken, TakesTheFirstFieldAndOneDelimiterCharacter) {
  struct Case {
    const char* line;
    const char* delimiter;
    const char* token;
    const char* rest;
  } cases[] = {
      {"12:30", ":", "12", "30"}, {"30", ":", "30", "30"},
      {"abc,", ",", "abc", ""},   {",abc", ",", "", "abc"},
      {"", ",", "", ""},          {"Name\",rest", "\",", "Name", ",rest"},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    EXPECT_EQ(str_token(&line, c.delimiter), c.token) << c.line;
    EXPECT_EQ(line, c.rest) << c.line;
  }
}

TEST(RmDosEnd, RemovesOnlyAFinalCarriageReturnLineFeedPair) {
  struct Case {
    const char* line;
    const char* cleaned;
  } cases[] = {
      {"a,b\r\n", "a,b"}, {"\r\n", ""},         {"a,b\n", "a,b\n"},
      {"a,b\r", "a,b\r"}, {"a\rb\n", "a\rb\n"}, {"a\r\nb\r\n", "a\r\nb"},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    rm_dos_end(line.data());
    EXPECT_STREQ(line.c_str(), c.cleaned) << c.line;
  }
}

TEST(LineHasQuotes, AnyDoubleQuoteCounts) {
  EXPECT_FALSE(line_has_quotes(""));
  EXPECT_FALSE(line_has_quotes("a,b,c"));
  EXPECT_TRUE(line_has_quotes("a,\"b"));
  EXPECT_TRUE(line_has_quotes("\""));
}

TEST(ReplaceAll, DoesNotRescanInsertedText) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* result;
  } cases[] = {
      {"a,,b", ",,", ", ,", "a, ,b"},
      {"a,,,,b", ",,", ", ,", "a, ,, ,b"},
      {"x\\Ny\\N", "\\N", "\"\"", "x\"\"y\"\""},
      {"none", "zz", "y", "none"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    replace_all(text, c.from, c.to);
    EXPECT_EQ(text, c.result) << c.text;
  }
}

TEST(IsPlainDecimal, AcceptsOnlyPlainNumbers) {
  for (const char* yes :
       {"0", "-73.9690", "40.7501", "1e-05", "2E+3", "12.5e7"}) {
    EXPECT_TRUE(is_plain_decimal(yes)) << yes;
  }
  for (const char* no : {"", "-", ".5", "5.", "+1", "1e", "0x10", "NA", "Inf",
                         " 1", "1 ", "1);DROP", "1,2", "--1"}) {
    EXPECT_FALSE(is_plain_decimal(no)) << no;
  }
}

// The view-based splitters readers use must split exactly like strtokm and
// str_token.
TEST(FieldCursor, SplitsLikeStrtokm) {
  for (const char* text : {"a,,b", "a,b,", ",a", "", ",", "abc", "x--y----z",
                           "\"x\",\"y\"", "a\",\"b\",\""}) {
    for (const char* delimiter : {",", "--", "\",\"", "\""}) {
      cycledock::FieldCursor cursor(text);
      std::vector<std::string> fields;
      while (auto field = cursor.next(delimiter)) fields.emplace_back(*field);
      EXPECT_FALSE(cursor.next(delimiter).has_value());
      EXPECT_TRUE(cursor.done());
      EXPECT_EQ(fields, split_all(text, delimiter))
          << text << " / " << delimiter;
    }
  }
  // Delimiters may change from field to field, as for quoted layouts.
  cycledock::FieldCursor cursor("\"x\",\"y\"");
  EXPECT_EQ(cursor.next("\""), "");
  EXPECT_EQ(cursor.next("\",\""), "x");
  EXPECT_EQ(cursor.rest(), "y\"");
  EXPECT_EQ(cursor.next("\",\""), "y\"");
  EXPECT_EQ(cursor.rest(), "");
}

TEST(TakeToken, SplitsLikeStrToken) {
  for (const char* line : {"12:30", "30", "abc,", ",abc", "", "Name\",rest",
                           "a\",b\",c", "\",x"}) {
    for (const char* delimiter : {":", ",", "\","}) {
      std::string text = line;
      std::string expected_token = str_token(&text, delimiter);
      std::string_view view = line;
      std::string token(cycledock::take_token(&view, delimiter));
      EXPECT_EQ(token, expected_token) << line << " / " << delimiter;
      EXPECT_EQ(std::string(view), text) << line << " / " << delimiter;
    }
  }
}

namespace {

std::vector<std::string> split_all(const std::string& line, size_t capacity) {
  std::string buffer = "stale";
  std::vector<std::string_view> fields(capacity);
  size_t n = split_csv(line, &buffer, fields.data(), capacity);
  return std::vector<std::string>(fields.begin(), fields.begin() + n);
}

}  // namespace

TEST(SplitCsv, QuotesCommasEscapesAndEmptyFields) {
  struct Case {
    const char* line;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"", {""}},
      {",", {"", ""}},
      {"a,,c,", {"a", "", "c", ""}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"\",x,\"\"", {"", "x", ""}},
      {"\"say \"\"hi\"\"\",2", {"say \"hi\"", "2"}},
      {"\"\"\"\"", {"\""}},
      {"\"a\"\"\",\"b,\"\"c\"\"\",d", {"a\"", "b,\"c\"", "d"}},
      // Unquoted fields keep any quote they hold.
      {"ab\"c,d\"", {"ab\"c", "d\""}},
      // Text after a closing quote stays with its field.
      {"\"ab\"cd,e", {"abcd", "e"}},
      // An unterminated quote takes the rest of the line, commas included.
      {"1,\"open, never closed", {"1", "open, never closed"}},
      {"\"", {""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_all(c.line, 8), c.fields) << c.line;
  }
  // Fields past the capacity are left unsplit.
  EXPECT_EQ(split_all("a,b,c,d", 2), (std::vector<std::string>{"a", "b"}));
}
TEST(SplitCsv, RewrittenFieldsStayValidTogether) {
  // Every field needs the buffer; none may move when a later one is added.
  std::string line;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    line += (i ? "," : "") + std::string("\"x\"\"") + std::to_string(i) + "\"";
    expected.push_back("x\"" + std::to_string(i));
  }
  std::string buffer;  // starts without capacity
  std::string_view fields[40];
  ASSERT_EQ(split_csv(line, &buffer, fields, 40), 40u);
  EXPECT_EQ(std::vector<std::string>(fields, fields + 40), expected);
}

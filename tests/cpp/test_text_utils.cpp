#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "text_utils.h"

using cycledock::is_plain_decimal;
using cycledock::replace_all;
using cycledock::split_csv;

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
  // Only a quoted field still open at the end leaves the record open.
  for (const auto& [line, open] : std::vector<std::pair<std::string, bool>>{
           {"1,\"open, never closed", true},
           {"\"", true},
           {"\"a\"\"", true},
           {"\"a\"\"\"", false},
           {"a\"b,c", false},
           {"\"a\nb\",c", false},
           {"x,\"a\"", false}}) {
    std::string buffer;
    std::string_view fields[8];
    bool open_quote = !open;
    split_csv(line, &buffer, fields, 8, &open_quote);
    EXPECT_EQ(open_quote, open) << line;
  }
  // Fields past the capacity are left unsplit.
  EXPECT_EQ(split_all("a,b,c,d", 2), (std::vector<std::string>{"a", "b"}));
}
namespace {

// The splitting rules, one character at a time.
std::vector<std::string> split_by_characters(const std::string& line,
                                             size_t capacity, bool* open) {
  std::vector<std::string> fields;
  const size_t n = line.size();
  *open = false;
  for (size_t i = 0; fields.size() < capacity; ++i) {
    std::string field;
    if (i < n && line[i] == '"') {
      bool quoted = true;
      for (++i; i < n; ++i) {
        const char c = line[i];
        if (quoted && c == '"') {
          if (i + 1 < n && line[i + 1] == '"') {
            field += '"';
            ++i;
          } else {
            quoted = false;
          }
        } else if (!quoted && c == ',') {
          break;
        } else {
          field += c;
        }
      }
      *open = quoted;
    } else {
      for (; i < n && line[i] != ','; ++i) field += line[i];
    }
    fields.push_back(field);
    if (i >= n) break;
  }
  return fields;
}

}  // namespace

TEST(SplitCsv, AgreesWithTheRulesAcrossBlockEdges) {
  // The splitter reads 16 bytes at a time: commas, quotes, doubled quotes
  // and line breaks on either side of every block edge.
  std::mt19937 random(20);
  const char alphabet[] = {'a', 'a', 'a', ',', ',', '"', '\n'};
  for (int round = 0; round < 20000; ++round) {
    std::string line(random() % 70, 'a');
    for (char& c : line) c = alphabet[random() % sizeof alphabet];
    if (round % 3 == 0) {  // mostly unquoted, as most files are
      for (char& c : line) c = c == '"' ? 'a' : c;
    }
    for (size_t capacity : {1, 3, 16}) {
      std::string buffer;
      std::string_view fields[16];
      bool open = false, expected_open = true;
      const size_t n = split_csv(line, &buffer, fields, capacity, &open);
      const std::vector<std::string> expected =
          split_by_characters(line, capacity, &expected_open);
      ASSERT_EQ(std::vector<std::string>(fields, fields + n), expected) << line;
      ASSERT_EQ(open, expected_open) << line;
    }
  }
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

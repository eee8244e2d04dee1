#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "temp_files.h"
#include "trip_import/line_reader.h"

using cycledock::LineReader;
using cycledock::testing::TempDir;

namespace {

std::vector<std::string> read_all(const std::string& path) {
  LineReader reader(path);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(&line)) {
    lines.emplace_back(line);
    EXPECT_EQ(reader.line_number(), static_cast<long>(lines.size()));
  }
  EXPECT_FALSE(reader.next(&line)) << "stays at the end";
  return lines;
}

}  // namespace

TEST(LineReader, StripsLfAndCrLfEndingsAlike) {
  TempDir dir;
  const std::vector<std::string> expected = {"h,e,a,d", "a,b", "", "c\rd", "e"};
  // The last line has no ending at all.
  EXPECT_EQ(read_all(dir.write("lf.csv", "h,e,a,d\na,b\n\nc\rd\ne")), expected);
  EXPECT_EQ(read_all(dir.write("crlf.csv", "h,e,a,d\r\na,b\r\n\r\nc\rd\r\ne")),
            expected);
  EXPECT_EQ(read_all(dir.write("crlf-end.csv",
                               "h,e,a,d\r\na,b\r\n\r\nc\rd\r\ne\r\n")),
            expected);
}

TEST(LineReader, EmptyFileHasNoLine) {
  TempDir dir;
  EXPECT_TRUE(read_all(dir.write("empty.csv", "")).empty());
  EXPECT_EQ(read_all(dir.write("one-blank.csv", "\n")),
            std::vector<std::string>{""});
}

TEST(LineReader, ReadsLongLinesWhole) {
  TempDir dir;
  // Reads happen in blocks of 256 KiB: lines of these lengths end on, just
  // before and just after a block boundary, with the CR of a CRLF pair as
  // the last byte of a block; the longest needs the buffer to grow twice.
  const size_t block = size_t{1} << 18;
  for (size_t length :
       {size_t{600}, block - 2, block - 1, block, block + 1, 3 * block + 7}) {
    for (const char* eol : {"\n", "\r\n"}) {
      std::string long_line(length, 'x');
      long_line[0] = 'a';
      long_line[length - 1] = 'z';
      std::vector<std::string> lines = {"header", long_line, "after"};
      std::string file = dir.write_lines("long.csv", lines, eol);
      EXPECT_EQ(read_all(file), lines)
          << length << (eol[0] == '\r' ? " crlf" : " lf");
    }
  }
}

TEST(LineReader, ManyLinesAcrossBlocks) {
  TempDir dir;
  std::vector<std::string> lines;
  size_t total = 0;
  for (int i = 0; total < (size_t{3} << 18); ++i) {
    // Lengths cycle through 0..1020 so line ends fall everywhere in a block.
    lines.push_back(std::to_string(i) + std::string((i * 37) % 1021, ','));
    total += lines.back().size() + 2;
  }
  EXPECT_EQ(read_all(dir.write_lines("many-crlf.csv", lines, "\r\n")), lines);
  EXPECT_EQ(read_all(dir.write_lines("many-lf.csv", lines, "\n")), lines);
}

TEST(LineReader, UnopenableFilesNameThePath) {
  TempDir dir;
  const std::string missing = dir.path("missing.csv");
  try {
    LineReader reader(missing);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos)
        << e.what();
  }
  const std::string folder = dir.path("");
  try {
    LineReader reader(folder);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(folder), std::string::npos)
        << e.what();
  }
}

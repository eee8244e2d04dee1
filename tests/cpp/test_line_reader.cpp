#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "temp_files.h"
#include "trip_import/line_reader.h"
#include "zip_files.h"

using cycledock::LineReader;
using cycledock::TripInput;
using cycledock::testing::TempDir;
using cycledock::testing::write_zip;
using cycledock::testing::ZipEntry;

namespace {

std::vector<std::string> read_all(LineReader& reader) {
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(&line)) {
    lines.emplace_back(line);
    EXPECT_EQ(reader.line_number(), static_cast<std::int64_t>(lines.size()));
  }
  EXPECT_FALSE(reader.next(&line)) << "stays at the end";
  return lines;
}

std::vector<std::string> read_all(const TripInput& input) {
  LineReader reader(input);
  return read_all(reader);
}

std::vector<std::string> read_all(const std::string& path) {
  LineReader reader(path);
  return read_all(reader);
}

// The same bytes as a plain file and as a stored and a deflated member.
std::vector<TripInput> inputs_of(const TempDir& dir, const std::string& name,
                                 const std::string& bytes) {
  std::string file = dir.write(name, bytes);
  std::string stored = write_zip(dir.path(name + ".stored.zip"),
                                 {{"in/" + name, bytes, /* deflate */ false}});
  std::string deflated = write_zip(dir.path(name + ".zip"),
                                   {{"in/" + name, bytes, /* deflate */ true}});
  return {{file, "", name},
          {stored, "in/" + name, name},
          {deflated, "in/" + name, name}};
}

std::string error_of(const TripInput& input) {
  try {
    LineReader reader(input);
    read_all(reader);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

TEST(LineReader, LineEndsAreLfCrLfOrCrToldFromTheFirst) {
  TempDir dir;
  const std::vector<std::string> expected = {"h,e,a,d", "a,b", "", "c", "e"};
  // The last line has no ending at all, or its own.
  for (const char* bytes :
       {"h,e,a,d\na,b\n\nc\ne", "h,e,a,d\na,b\n\nc\ne\n",
        "h,e,a,d\r\na,b\r\n\r\nc\r\ne", "h,e,a,d\r\na,b\r\n\r\nc\r\ne\r\n",
        "h,e,a,d\ra,b\r\rc\re", "h,e,a,d\ra,b\r\rc\re\r"}) {
    for (const TripInput& input : inputs_of(dir, "t.csv", bytes)) {
      EXPECT_EQ(read_all(input), expected) << input.label() << ": " << bytes;
    }
  }
}

TEST(LineReader, StrayLineEndsAreErrorsNamingFileAndLine) {
  TempDir dir;
  struct Case {
    const char* bytes;
    std::string error;  // its end
  };
  const std::string cr =
      "Trip file has a stray CR (carriage return) inside a line";
  const std::vector<Case> cases = {
      {"h\na,b\nc\rd\n", cr + " (file %s, line 3)"},
      {"h\na,b\r\n", cr + " (file %s, line 2)"},
      {"h\na,b\nc\r", cr + " (file %s, line 3)"},
      {"h\r\na\r\r\n", cr + " (file %s, line 2)"},  // CR CR LF
      {"h\ra\nb\r",
       "Trip file has a stray LF (line feed) inside a line "
       "(file %s, line 2)"},
      {"h\r\na\nb\r\n",
       "Trip file has a line ending in LF alone where "
       "its line ends are CRLF (file %s, line 2)"},
  };
  for (const Case& c : cases) {
    for (const TripInput& input : inputs_of(dir, "t.csv", c.bytes)) {
      std::string expected = c.error;
      expected.replace(expected.find("%s"), 2, input.label());
      EXPECT_EQ(error_of(input), expected) << c.bytes;
    }
  }
}

// The line end and a stray CR or LF are found in one pass over the line,
// a vector at a time: a stray is found at every place in that vector and
// beside a block boundary, and a CRLF pair split by one is no stray.
TEST(LineReader, StrayLineEndsAreFoundAnywhereInALine) {
  TempDir dir;
  const size_t block = size_t{1} << 18;
  for (const std::string eol : {"\n", "\r\n", "\r"}) {
    const char stray = eol == "\r" ? '\n' : '\r';
    const std::string error = stray == '\r'
                                  ? "Trip file has a stray CR (carriage return)"
                                  : "Trip file has a stray LF (line feed)";
    std::vector<size_t> places;
    // (An LF first in a CR file's second line would make its line ends
    // CRLF.)
    for (size_t at = eol == "\r"; at < 70; ++at) places.push_back(at);
    // Where the second line starts, 1 + eol bytes into the file.
    const size_t start = 1 + eol.size();
    for (size_t at : {block - 1, block, block + 1})
      places.push_back(at - start);
    for (size_t at : places) {
      std::string line(std::max<size_t>(70, at + 40), 'x');
      line[at] = stray;
      const std::string file =
          dir.write("stray.csv", "h" + eol + line + eol + "x" + eol);
      const TripInput input{file, "", "stray.csv"};
      EXPECT_EQ(error_of(input),
                error + " inside a line (file " + input.label() + ", line 2)")
          << at << " " << eol.size();
    }
    // Without the stray the same lines read, the block boundary inside them.
    std::string line(block + 40, 'x');
    const std::string file =
        dir.write("clean.csv", "h" + eol + line + eol + "x" + eol);
    EXPECT_EQ(read_all(TripInput{file, "", "clean.csv"}),
              (std::vector<std::string>{"h", line, "x"}))
        << eol.size();
  }
}

TEST(LineReader, TellsWhetherTheLastLineEnded) {
  TempDir dir;
  struct Case {
    const char* bytes;
    bool unterminated;
  };
  // A CRLF file cut between CR and LF has its last line whole.
  for (const Case& c : std::vector<Case>{{"h\na,b\n", false},
                                         {"h\r\na,b\r\n", false},
                                         {"h\na,b\n\n", false},
                                         {"h\ra,b\r", false},
                                         {"h\r\na,b\r", false},
                                         {"h\na,b", true},
                                         {"h\ra,b", true},
                                         {"h\r\na,b", true},
                                         {"a,b", true}}) {
    for (const TripInput& input : inputs_of(dir, "t.csv", c.bytes)) {
      LineReader reader(input);
      std::string_view line;
      bool last = false;
      while (reader.next(&line)) last = reader.last_line_unterminated();
      EXPECT_EQ(last, c.unterminated) << input.label() << ": " << c.bytes;
      EXPECT_EQ(reader.last_line_unterminated(), c.unterminated);
    }
  }
  // Only the last line can be unterminated; the flag is false before it.
  LineReader reader(TripInput{dir.write("cut.csv", "h\nx,y"), "", "cut.csv"});
  std::string_view line;
  ASSERT_TRUE(reader.next(&line));
  EXPECT_FALSE(reader.last_line_unterminated());
}

TEST(LineReader, ReadsLongLinesWhole) {
  TempDir dir;
  // Reads happen in blocks of 256 KiB: lines of these lengths end on, just
  // before and just after a block boundary, with the CR of a CRLF pair as
  // the last byte of a block; the longest needs the buffer to grow twice.
  const size_t block = size_t{1} << 18;
  for (size_t length :
       {size_t{600}, block - 2, block - 1, block, block + 1, 3 * block + 7}) {
    for (const char* eol : {"\n", "\r\n", "\r"}) {
      std::string long_line(length, 'x');
      long_line[0] = 'a';
      long_line[length - 1] = 'z';
      std::vector<std::string> lines = {"header", long_line, "after"};
      std::string bytes;
      for (const std::string& line : lines) bytes += line + eol;
      for (const TripInput& input : inputs_of(dir, "long.csv", bytes)) {
        EXPECT_EQ(read_all(input), lines) << input.label() << " " << length
                                          << (eol[0] == '\r' ? " crlf" : " lf");
      }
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
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + eol;
    for (const TripInput& input : inputs_of(dir, "many.csv", bytes)) {
      EXPECT_EQ(read_all(input), lines) << input.label() << " " << eol[0];
    }
  }
}

TEST(LineReader, EmptyFilesAndMembersAreErrors) {
  TempDir dir;
  std::vector<TripInput> empty = inputs_of(dir, "empty.csv", "");
  for (const TripInput& input : empty) {
    EXPECT_EQ(error_of(input),
              input.label() + " is empty: an interrupted download?");
  }
  // The path-only reader takes an empty file for one without lines.
  EXPECT_TRUE(read_all(empty[0].path).empty());
  EXPECT_EQ(read_all(dir.write("one-blank.csv", "\n")),
            std::vector<std::string>{""});
}

TEST(LineReader, UnopenableFilesNameThePath) {
  TempDir dir;
  const std::string missing = dir.path("missing.csv");
  const std::string folder = dir.path("");
  for (const std::string& path : {missing, folder}) {
    EXPECT_TRUE(contains(error_of({path, "", "x.csv"}), path)) << path;
    try {
      LineReader reader(path);
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(contains(e.what(), path)) << e.what();
    }
  }
  EXPECT_EQ(error_of({folder, "", "x"}),
            "Unable to open trip file: " + folder + " (is a directory)");
}

// A FIFO would block open() until a writer comes. Should the reader ever
// wait in it, a writer opening it now and then for 10 s lets the test fail
// instead of hanging.
TEST(LineReader, RefusesFifosAndDevicesWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir.path("pipe.csv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread([fifo] {
    for (int i = 0; i < 200; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
    }
  }).detach();

  struct Case {
    TripInput input;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{fifo, "", "pipe.csv"},
       "Unable to open trip file: " + fifo +
           " (is a FIFO, not a regular file)"},
      {{fifo, "a.csv", "a.csv"},
       "Unable to open trip file: " + fifo +
           " (is a FIFO, not a regular file)"},
      {{"/dev/null", "", "null"},
       "Unable to open trip file: /dev/null (is a character device, not a "
       "regular file)"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.input), c.error);
}

TEST(LineReader, DamagedArchivesAreErrorsNamingArchiveAndMember) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text += "line " + std::to_string(i) + ",a,b\n";
  using cycledock::testing::file_bytes;
  using cycledock::testing::overwrite;

  // A changed byte inside stored data is found by the CRC at the end.
  std::string crc = write_zip(dir.path("crc.zip"), {{"m.csv", text, false}});
  std::string bytes = file_bytes(crc);
  size_t at = bytes.find("line 19000,");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'L';
  overwrite(crc, bytes);

  // Changed bytes inside deflated data break the stream or the CRC.
  std::string inflate = write_zip(dir.path("inflate.zip"), {{"m.csv", text}});
  bytes = file_bytes(inflate);
  for (size_t i = 100; i < 140; ++i)
    bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  overwrite(inflate, bytes);

  // The directory records more bytes than the member holds: a member cut
  // short, whose archive was completed afterwards.
  std::string longer =
      write_zip(dir.path("longer.zip"), {{"m.csv", text, false}});
  bytes = file_bytes(longer);
  size_t entry = bytes.find("PK\x01\x02");
  ASSERT_NE(entry, std::string::npos);
  bytes[entry + 26] = static_cast<char>(bytes[entry + 26] + 1);  // +64 KiB
  overwrite(longer, bytes);

  // Cut short: its central directory is gone.
  std::string cut = write_zip(dir.path("cut.zip"), {{"m.csv", text}});
  bytes = file_bytes(cut);
  overwrite(cut, bytes.substr(0, bytes.size() / 2));

  std::string other = write_zip(dir.path("other.zip"), {{"m.csv", text}});

  struct Case {
    TripInput input;
    std::vector<std::string> parts;  // of the error
  };
  const std::vector<Case> cases = {
      {{crc, "m.csv", "m.csv"}, {crc + ": m.csv", "CRC error", "damaged"}},
      {{inflate, "m.csv", "m.csv"}, {inflate + ": m.csv", "damaged"}},
      {{longer, "m.csv", "m.csv"}, {longer + ": m.csv", "damaged"}},
      {{cut, "m.csv", "m.csv"}, {"Unable to read zip archive: " + cut}},
      {{other, "n.csv", "n.csv"},
       {other + ": n.csv", "no such member in the archive"}},
  };
  for (const Case& c : cases) {
    std::string error = error_of(c.input);
    for (const std::string& part : c.parts) {
      EXPECT_TRUE(contains(error, part)) << c.input.label() << ": " << error;
    }
  }
}

/*
 * Tests how CSV members are listed and read from zip archives, plain or nested, and which messages
 * come back when an archive is damaged. Each test writes its archives into its own temporary
 * directory, lists them, then passes the listed names to a line reader to show that listing and
 * reading agree. Damage is made by editing the bytes of a finished archive, so the writing library
 * cannot correct it. Two helpers turn a thrown runtime error into its text, with an empty string
 * meaning that nothing was thrown.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "temp_files.h"
#include "trip_import/line_reader.h"
#include "trip_import/zip_archive.h"
#include "zip_files.h"

using cycledock::archive_csv_members;
using cycledock::ArchiveMember;
using cycledock::testing::TempDir;
using cycledock::testing::write_zip;

namespace {

// Only std::runtime_error is caught, so an exception of another type escapes and fails the calling
// test. The empty result for a successful listing can't match an expected message, so a missing
// error also shows up as a failure.
std::string listing_error(const std::string& archive) {
  try {
    archive_csv_members(archive);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(ArchiveMembers, CsvMembersInBaseNameOrderWithTheirStoredBytes) {
  TempDir dir;
  // "\x82" is CP437's e acute; "\xc3\xa9" the UTF-8 one.
  const std::string cp437 = "caf\x82.csv";
  const std::string utf8 = "2019/caf\xc3\xa9.csv";
  // The entries are out of order on purpose and mix members to keep with ones to leave out:
  // folders (one named like a CSV file), macOS twins and a text file. "b.CSV" shows that the
  // extension matches in upper case too.
  std::string archive =
      write_zip(dir.path("a.zip"), {{"b.CSV", "b\n"},
                                    {"2019/", ""},
                                    {utf8, "u\n"},
                                    {"__MACOSX/2019/._a.csv", "fork"},
                                    {"2019/._c.csv", "fork"},
                                    {"notes.txt", "n\n"},
                                    {"folder.csv/", ""},
                                    {cp437, "c\n"},
                                    {"a.csv", "a\n"}});
  std::vector<ArchiveMember> members = archive_csv_members(archive);
  std::vector<std::string> names, utf8_names;
  for (const ArchiveMember& m : members) {
    names.push_back(m.name);
    utf8_names.push_back(m.utf8_name);
  }
  // The member in "2019/" comes last because its base name begins with "caf". Ordering by full
  // path would put it first, as '2' sorts before 'a'.
  EXPECT_EQ(names, (std::vector<std::string>{"a.csv", "b.CSV", cp437, utf8}));
  EXPECT_EQ(utf8_names, (std::vector<std::string>{"a.csv", "b.CSV",
                                                  "caf\xc3\xa9.csv", utf8}));
  // Each name, as listed, opens its member.
  for (const ArchiveMember& m : members) {
    cycledock::LineReader reader({archive, m.name, m.name});
    std::string_view line;
    ASSERT_TRUE(reader.next(&line)) << m.utf8_name;
    // Each kept member holds one letter and a newline, so a length of 1 shows that the line ending
    // is not part of the line.
    EXPECT_EQ(line.size(), 1u);
  }
}

TEST(ArchiveMembers, UnreadableArchivesAreErrorsNamingThem) {
  TempDir dir;
  std::string archive = write_zip(dir.path("good.zip"), {{"a.csv", "a\n"}});
  std::string bytes = cycledock::testing::file_bytes(archive);
  // A zip file ends with an end-of-directory record of at least 22 bytes. Losing the last 10
  // leaves that record incomplete, so the file is no longer recognised as an archive.
  const std::string cut =
      dir.write("cut.zip", bytes.substr(0, bytes.size() - 10));
  const std::string text = dir.write("text.zip", "not an archive\n");
  const std::string empty = dir.write("empty.zip", "");
  const std::string missing = dir.path("missing.zip");
  for (const std::string& path : {cut, text}) {
    EXPECT_EQ(listing_error(path),
              "Unable to read zip archive: " + path + " (Not a zip archive)");
  }
  EXPECT_EQ(listing_error(empty),
            empty + " is empty: an interrupted download?");
  EXPECT_EQ(listing_error(missing), "Unable to open trip file: " + missing +
                                        " (No such file or directory)");
  // An archive without CSV members is not an error: it gives an empty list.
  EXPECT_TRUE(
      archive_csv_members(write_zip(dir.path("none.zip"), {{"a.txt", "a"}}))
          .empty());
}

namespace {

// The first central directory entry's field at `offset` (of 4 bytes,
// little-endian) set to `value`.
void set_central_field(const std::string& path, size_t offset, uint32_t value) {
  std::string bytes = cycledock::testing::file_bytes(path);
  // This signature starts a central directory entry, and `offset` counts from its first byte.
  // Local headers, which come earlier in the file, have another signature and keep their original
  // values.
  size_t entry = bytes.find("PK\x01\x02");
  ASSERT_NE(entry, std::string::npos);
  for (int k = 0; k < 4; ++k) {
    // The lowest byte goes first: 3180 is 0x0c6c and is written as 6c 0c 00 00.
    bytes[entry + offset + k] = static_cast<char>((value >> (8 * k)) & 0xff);
  }
  cycledock::testing::overwrite(path, bytes);
}

std::string read_error(const cycledock::TripInput& input) {
  try {
    // The reader is built inside the try so that failures to open are reported like failures to
    // read. The loop then drains the member, since a wrong size or CRC may only show once all its
    // bytes have been read.
    cycledock::LineReader reader(input);
    std::string_view line;
    while (reader.next(&line)) {
    }
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// The directory's sizes and CRC are checked against the bytes a member
// yields, stored or deflated: a wrong one is an error naming archive and
// member, never a member read short, long or as empty.
TEST(ArchiveMembers, MembersAreCheckedAgainstTheirRecordedSizesAndCrc) {
  TempDir dir;
  std::string text;
  // The text is 3190 bytes long: 300 times 8 fixed characters, plus 790 digits. The size cases
  // therefore record 3180 and 3200.
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + ",a\n";
  const uint32_t size = static_cast<uint32_t>(text.size());
  constexpr size_t kCrc = 16, kCompressed = 20, kSize = 24;
  struct Case {
    const char* name;
    size_t field;
    uint32_t value;  // 0xffffffff: the CRC with one bit changed
    std::string error;
  };
  const std::vector<Case> cases = {
      {"compressed-0", kCompressed, 0, "damaged or incomplete"},
      {"size-small", kSize, size - 10, "more bytes than the "},
      {"size-large", kSize, size + 10, "damaged or incomplete"},
      {"crc", kCrc, 0xffffffff, "CRC error"},
  };
  for (bool deflate : {false, true}) {
    for (const Case& c : cases) {
      // Every case gets a freshly written archive under its own name, such as "crc-d.zip", so one
      // case's damage never carries over to the next.
      const std::string path = write_zip(
          dir.path(std::string(c.name) + (deflate ? "-d" : "-s") + ".zip"),
          {{"m.csv", text, deflate}});
      uint32_t value = c.value;
      // The right CRC is known only once the archive is written, so this case reads it back from
      // the directory and derives the wrong value from it.
      if (value == 0xffffffff) {
        std::string bytes = cycledock::testing::file_bytes(path);
        size_t entry = bytes.find("PK\x01\x02");
        value = 0;
        for (int k = 3; k >= 0; --k) {
          // Bytes are taken from the highest down, the reverse of how set_central_field stores
          // them. The cast to unsigned char keeps bytes above 0x7f from being sign-extended and
          // spoiling the higher bits.
          value = (value << 8) |
                  static_cast<unsigned char>(bytes[entry + kCrc + k]);
        }
        value ^= 1;
      }
      set_central_field(path, c.field, value);
      const std::string error = read_error({path, "m.csv", "m.csv"});
      EXPECT_TRUE(contains(error, path + ": m.csv") && contains(error, c.error))
          << c.name << (deflate ? " deflated: " : " stored: ") << error;
    }
  }
}

TEST(ArchiveMembers, ArchivesInsideArchivesAreListedInPlaceAndRead) {
  TempDir dir;
  // A year of monthly archives, each a folder of parts, with macOS twins,
  // a readme, a folder entry and a symbolic link.
  auto month = [&](const std::string& m) {
    // Returns the finished archive's bytes, ready to be an entry of another archive. Part 2 is
    // written before part 1 so that the listing has to sort them, and is stored uncompressed so
    // that its text can be found in the bytes later. Mode 0120777 marks the entry as a symbolic
    // link.
    const std::string folder = "2019" + m + "-tripdata/";
    return cycledock::testing::file_bytes(write_zip(
        dir.path(m + ".zip"),
        {{folder, ""},
         {folder + "2019" + m + "-tripdata_2.csv", "h\n" + m + ",2\n", false},
         {folder + "2019" + m + "-tripdata_1.csv", "h\n" + m + ",1\n"},
         {"__MACOSX/" + folder + "._2019" + m + "-tripdata_1.csv", "fork"},
         {"link.csv", "h\n", true, 0120777},
         {folder + ".hidden.csv", "h\n"}}));
  };
  const std::string january = month("01"), february = month("02");
  const std::string year = write_zip(dir.path("2019.zip"),
                                     {{"201902-tripdata.zip", february},
                                      {"readme.txt", "about\n"},
                                      {"201901-tripdata.zip", january, false}});
  cycledock::ArchiveListing listing = cycledock::list_archive(year);
  std::vector<std::string> shown, bases;
  for (const ArchiveMember& m : listing.members) {
    shown.push_back(m.utf8_name);
    bases.push_back(m.base_name);
  }
  EXPECT_EQ(shown,
            (std::vector<std::string>{
                "201901-tripdata.zip: 201901-tripdata/201901-tripdata_1.csv",
                "201901-tripdata.zip: 201901-tripdata/201901-tripdata_2.csv",
                "201902-tripdata.zip: 201902-tripdata/201902-tripdata_1.csv",
                "201902-tripdata.zip: 201902-tripdata/201902-tripdata_2.csv"}));
  EXPECT_EQ(bases[0], "201901-tripdata_1.csv");
  // Files left out are reported in the order they were met, the outer archive's own first, then
  // those of each inner archive. Folder entries appear in neither list.
  EXPECT_EQ(listing.passed_over,
            (std::vector<std::string>{
                "readme.txt",
                "201901-tripdata.zip: "
                "__MACOSX/201901-tripdata/._201901-tripdata_1.csv",
                "201901-tripdata.zip: link.csv",
                "201901-tripdata.zip: 201901-tripdata/.hidden.csv",
                "201902-tripdata.zip: "
                "__MACOSX/201902-tripdata/._201902-tripdata_1.csv",
                "201902-tripdata.zip: link.csv",
                "201902-tripdata.zip: 201902-tripdata/.hidden.csv"}));
  // One shelf reads them all, each inner archive opened once.
  cycledock::ArchiveShelf shelf;
  std::vector<std::string> seconds;
  for (const ArchiveMember& m : listing.members) {
    cycledock::LineReader reader({year, m.name, m.base_name, m.utf8_name},
                                 &shelf);
    std::string_view line;
    // The first call reads the header "h"; the second leaves the data row in `line`, such as
    // "01,1".
    ASSERT_TRUE(reader.next(&line) && reader.next(&line));
    seconds.emplace_back(line);
  }
  EXPECT_EQ(seconds,
            (std::vector<std::string>{"01,1", "01,2", "02,1", "02,2"}));
  // A nested member's name joins the inner archive and the path with kMemberSeparator, while
  // messages show ": " between them. The listing passes this link over, and asking for it by name
  // is refused as well.
  const std::string link = std::string("201901-tripdata.zip") +
                           cycledock::kMemberSeparator + "link.csv";
  EXPECT_EQ(read_error({year, link, "link.csv"}),
            "Unable to open trip file: " + year +
                ": 201901-tripdata.zip: link.csv (a symbolic link, not a "
                "file)");

  // A damaged inner archive names the outer archive, the inner one and,
  // for a damaged member, the member.
  std::string bad_month = january;
  // Finds the row of January's stored part 2. Changing it to "91,2" keeps the length, so every
  // offset in the archive still holds.
  size_t at = bad_month.find("01,2");
  ASSERT_NE(at, std::string::npos);
  bad_month[at] = '9';  // stored data: the CRC finds it
  const std::string damaged = write_zip(
      dir.path("damaged.zip"), {{"201901-tripdata.zip", bad_month, false},
                                {"201902-tripdata.zip", "not an archive\n"}});
  try {
    cycledock::list_archive(damaged);
    // Without this, a listing that threw nothing would skip the catch block and the test would
    // pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Unable to read zip archive: " + damaged +
                  ": 201902-tripdata.zip (Not a zip archive)");
  }
  const std::string part = std::string("201901-tripdata.zip") +
                           cycledock::kMemberSeparator +
                           "201901-tripdata/201901-tripdata_2.csv";
  // January's directory is intact, so its part still opens, and the changed byte shows up only on
  // reading. The unreadable February archive beside it does not get in the way.
  const std::string error = read_error({damaged, part, "x"});
  EXPECT_TRUE(contains(error, damaged +
                                  ": 201901-tripdata.zip: 201901-tripdata/"
                                  "201901-tripdata_2.csv (CRC error)"))
      << error;
}

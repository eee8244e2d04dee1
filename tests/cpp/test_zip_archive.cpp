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
  EXPECT_EQ(names, (std::vector<std::string>{"a.csv", "b.CSV", cp437, utf8}));
  EXPECT_EQ(utf8_names, (std::vector<std::string>{"a.csv", "b.CSV",
                                                  "caf\xc3\xa9.csv", utf8}));
  // Each name, as listed, opens its member.
  for (const ArchiveMember& m : members) {
    cycledock::LineReader reader({archive, m.name, m.name});
    std::string_view line;
    ASSERT_TRUE(reader.next(&line)) << m.utf8_name;
    EXPECT_EQ(line.size(), 1u);
  }
}

TEST(ArchiveMembers, UnreadableArchivesAreErrorsNamingThem) {
  TempDir dir;
  std::string archive = write_zip(dir.path("good.zip"), {{"a.csv", "a\n"}});
  std::string bytes = cycledock::testing::file_bytes(archive);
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
  EXPECT_TRUE(
      archive_csv_members(write_zip(dir.path("none.zip"), {{"a.txt", "a"}}))
          .empty());
}

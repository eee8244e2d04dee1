#include <gtest/gtest.h>
#include <xxhash.h>

#include <string>

#include "database/ledger.h"
#include "skip_reasons.h"
#include "temp_files.h"
#include "trip_import/byte_source.h"
#include "zip_files.h"

using cycledock::ContentDigest;
using cycledock::FileReport;
using cycledock::read_content_id;
using cycledock::TripInput;
using cycledock::testing::TempDir;
using cycledock::testing::write_zip;

namespace {

std::string digest_of(const std::string& bytes, size_t chunk) {
  ContentDigest digest;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    digest.update(bytes.data() + at, std::min(chunk, bytes.size() - at));
  }
  return digest.hex();
}

// XXH3-128 of `bytes` by the library's one-call default path, in the
// canonical form.
std::string one_call_digest(const std::string& bytes) {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical,
                           XXH3_128bits(bytes.data(), bytes.size()));
  std::string text;
  for (unsigned char byte : canonical.digest) {
    text.push_back("0123456789abcdef"[byte >> 4]);
    text.push_back("0123456789abcdef"[byte & 0xf]);
  }
  return text;
}

}  // namespace

TEST(ContentDigest, IsXxh3Of128BitsWhateverTheChunks) {
  // XXH3-128 of no bytes, in its canonical (big-endian) form.
  EXPECT_EQ(ContentDigest().hex(), "99aa06d3014798d86001c324468d497f");
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += std::to_string(i) + ",\r\n";
  const std::string whole = digest_of(bytes, bytes.size());
  EXPECT_EQ(digest_of(bytes, 1), whole);
  EXPECT_EQ(digest_of(bytes, 4093), whole);
  // Stored checksums stay valid whichever vector unit computed them.
  EXPECT_EQ(whole, one_call_digest(bytes));
  for (size_t size : {0, 1, 16, 17, 128, 129, 240, 241, 1024, 65536}) {
    EXPECT_EQ(digest_of(bytes.substr(0, size), 7),
              one_call_digest(bytes.substr(0, size)))
        << size;
  }
  EXPECT_NE(digest_of(bytes.substr(1), bytes.size()), whole);
}

// A member is known by its content: the same bytes as a plain file give
// the same size and checksum, stored or deflated: every byte counts, line
// ends included.
TEST(ContentDigest, OfAMemberIsThatOfTheSameBytesOnDisk) {
  TempDir dir;
  std::string text = "a,b\r\n1,2\r\n3,4";
  for (int i = 0; i < 50000; ++i) text += "\r\n5,6";
  const std::string plain = dir.write("m.csv", text);
  const std::string stored =
      write_zip(dir.path("s.zip"), {{"in/m.csv", text, false}});
  const std::string deflated =
      write_zip(dir.path("d.zip"), {{"in/m.csv", text, true}});
  const auto file = read_content_id({plain, "", "m.csv"}, nullptr);
  EXPECT_EQ(file.size, static_cast<long long>(text.size()));
  EXPECT_EQ(file.checksum, digest_of(text, text.size()));
  for (const std::string& zip : {stored, deflated}) {
    const auto member = read_content_id({zip, "in/m.csv", "m.csv"}, nullptr);
    EXPECT_EQ(member.size, file.size) << zip;
    EXPECT_EQ(member.checksum, file.checksum) << zip;
  }
}

TEST(UnrecordedReason, NamesWhyAFileIsNotRecorded) {
  struct Case {
    long lines, stored, unlisted;
    std::string note;
    bool recorded;
  };
  const Case cases[] = {
      {10, 10, 0, "", true},
      {10, 5, 5, "", true},   // half is not more than half
      {10, 4, 6, "", false},  // most name stations the list lacks
      {10, 0, 0, "", false},
      {0, 0, 0, "", false},
      {0, 0, 0, "a Logical Terminal file: not read", false},
  };
  for (const Case& c : cases) {
    FileReport report;
    report.lines = c.lines;
    report.stored = c.stored;
    report.skipped[cycledock::kSkipNotInDcList] = c.unlisted;
    report.note = c.note;
    const std::string why = cycledock::unrecorded_reason(report);
    EXPECT_EQ(why.empty(), c.recorded) << c.lines << " " << c.stored;
    if (!c.note.empty()) EXPECT_EQ(why, c.note);
  }
}

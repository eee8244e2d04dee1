#pragma once
// Zip archives read in place through libzip: the trip files they hold, at
// any depth of archives inside archives, and a member as a byte source,
// inflated while it is read and checked against its CRC and its recorded
// size. Nothing is unpacked to disk; an archive inside an archive is held
// in memory (its own size, compressed) while its members are read.

#include <memory>
#include <string>
#include <vector>

#include "trip_import/byte_source.h"
#include "trip_import/trip_input.h"

namespace cycledock {

struct ArchiveMember {
  // The member's stored names, outermost first, byte for byte, joined by
  // kMemberSeparator: the TripInput::member that opens it.
  std::string name;
  // The same names in UTF-8 (names that are not UTF-8 read as CP437),
  // joined by ": ", for messages.
  std::string utf8_name;
  // The UTF-8 name of the trip file without its folders: the name recorded.
  std::string base_name;
};

struct ArchiveListing {
  // Trip files: each archive's entries in the byte order of their base
  // names, an archive inside it listed in place of its name.
  std::vector<ArchiveMember> members;
  // Entries that are neither trip files, archives nor folders (readme
  // files, `__MACOSX/` and `._` twins, symbolic links), as utf8_name.
  std::vector<std::string> passed_over;
};

// Lists `archive`, opening each archive inside it once. Throws naming the
// archive (and the inner archive) when one cannot be read, or when they
// nest deeper than any published archive does.
ArchiveListing list_archive(const std::string& archive);

// The trip files of `archive` (list_archive's members).
std::vector<ArchiveMember> archive_csv_members(const std::string& archive);

// The archives of the member last opened, kept open with their directories
// read once, so that one pass over the members of an archive opens it once.
// Used by one thread at a time.
class ArchiveShelf {
 public:
  ArchiveShelf();
  ArchiveShelf(const ArchiveShelf&) = delete;
  ArchiveShelf& operator=(const ArchiveShelf&) = delete;
  ~ArchiveShelf();

  // `input.member` of the archive `input.path`. Throws naming both when
  // the member is missing, empty, no file (a folder or a symbolic link) or
  // cannot be opened; its reads throw when its data is damaged, fails its
  // CRC or yields fewer or more bytes than its archive records.
  std::unique_ptr<ByteSource> open_member(const TripInput& input);

  struct OpenArchive;

 private:
  std::string path_;
  std::vector<std::shared_ptr<OpenArchive>> levels_;  // outermost first
};

// open_member() of a shelf of its own: opens the archive for this member.
std::unique_ptr<ByteSource> open_archive_member(const TripInput& input);

}  // namespace cycledock

#pragma once
// Zip archives read in place through libzip: the trip files they hold, and
// a member as a byte source, inflated while it is read and checked against
// its CRC and size at its end. Nothing is unpacked to disk.

#include <memory>
#include <string>
#include <vector>

#include "trip_import/byte_source.h"
#include "trip_import/trip_input.h"

namespace cycledock {

struct ArchiveMember {
  std::string name;       // as stored in the archive, byte for byte
  std::string utf8_name;  // the same bytes if they are UTF-8, else as CP437
};

// The ".csv" members of `archive` in the (byte) order of their base names,
// passing over directories, entries under "__MACOSX/" and "._" resource
// forks. Throws naming the archive when it cannot be read.
std::vector<ArchiveMember> archive_csv_members(const std::string& archive);

// `input.member` of the archive `input.path`. Throws naming both when the
// member is missing, empty or cannot be opened; its reads throw when its
// data is damaged, fails its CRC or ends before its recorded size.
std::unique_ptr<ByteSource> open_archive_member(const TripInput& input);

}  // namespace cycledock

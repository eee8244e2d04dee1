#pragma once
// One trip file to read: a plain file, or a member of a zip archive read in
// place, and the name under which the store records it.

#include <string>

namespace cycledock {

struct TripInput {
  std::string path;    // the file, or the archive holding `member`
  std::string member;  // the member's name within the archive; empty: a file
  std::string name;    // recorded in `datafiles`: the base name of either

  bool in_archive() const { return !member.empty(); }
  // How progress lines and errors name it: "a.zip: b.csv" or the path.
  std::string label() const { return in_archive() ? path + ": " + member : path; }
};

}  // namespace cycledock

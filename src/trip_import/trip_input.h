#pragma once
// One trip file to read: a plain file, or a member of a zip archive read in
// place, and the name under which the store records it.

#include <string>

namespace cycledock {

struct TripInput {
  std::string path;    // the file, or the archive holding `member`
  std::string member;  // the member's name within the archive; empty: a file
  std::string name;    // recorded in `datafiles`: the base name of either
  // The member's name in UTF-8 for messages, when its bytes are not UTF-8
  // (a CP437 name); empty: `member` itself.
  std::string shown_member;

  bool in_archive() const { return !member.empty(); }
  // How progress lines and errors name it: "a.zip: b.csv" or the path.
  std::string label() const {
    if (!in_archive()) return path;
    return path + ": " + (shown_member.empty() ? member : shown_member);
  }
};

}  // namespace cycledock

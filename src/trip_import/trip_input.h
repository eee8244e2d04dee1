#pragma once
// One trip file to read: a plain file, or a member of a zip archive read in
// place, and the name under which the store records it.

#include <string>

namespace cycledock {

// Joins the names of a member of an archive inside an archive, outermost
// first: a control character no published name holds.
inline constexpr char kMemberSeparator = '\x1f';

struct TripInput {
  std::string path;  // the file, or the archive holding `member`
  // The member's name within the archive (names joined by
  // kMemberSeparator for archives inside it); empty: a file.
  std::string member;
  std::string name;  // recorded in `datafiles`: the base name of either
  // The member's name in UTF-8 for messages, when its bytes are not UTF-8
  // (a CP437 name); empty: `member` itself.
  std::string shown_member;

  bool in_archive() const { return !member.empty(); }
  // How progress lines and errors name it: "a.zip: b.csv",
  // "a.zip: b.zip: c.csv" or the path.
  std::string label() const {
    if (!in_archive()) return path;
    if (!shown_member.empty()) return path + ": " + shown_member;
    std::string shown = path + ": ";
    for (char c : member) {
      if (c == kMemberSeparator) {
        shown += ": ";
      } else {
        shown += c;
      }
    }
    return shown;
  }
};

}  // namespace cycledock

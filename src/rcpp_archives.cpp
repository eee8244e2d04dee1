// R entry points of the zip archive reading: convert, delegate, return.
#include <Rcpp.h>

#include "trip_import/line_reader.h"
#include "trip_import/zip_archive.h"

namespace {

// A member name for R that reaches the core again byte for byte: UTF-8
// when its bytes are, else marked "bytes" so that R never re-encodes it.
SEXP stored_name(const cycledock::ArchiveMember& member) {
  cetype_t encoding = member.name == member.utf8_name ? CE_UTF8 : CE_BYTES;
  return Rf_mkCharLenCE(member.name.data(), member.name.size(), encoding);
}

}  // namespace

// [[Rcpp::export]]
Rcpp::List rcpp_archive_members(std::string archive) {
  std::vector<cycledock::ArchiveMember> members =
      cycledock::archive_csv_members(archive);
  Rcpp::CharacterVector member(members.size()), utf8_name(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    const std::string& utf8 = members[i].utf8_name;
    SET_STRING_ELT(member, i, stored_name(members[i]));
    SET_STRING_ELT(utf8_name, i,
                   Rf_mkCharLenCE(utf8.data(), utf8.size(), CE_UTF8));
  }
  return Rcpp::List::create(Rcpp::Named("member") = member,
                            Rcpp::Named("utf8_name") = utf8_name);
}

// The first line of a trip file, or of the member `member` ("" for none)
// of the archive `path`, without its line end; "" when it has no line.
// [[Rcpp::export]]
std::string rcpp_first_line(std::string path, std::string member) {
  cycledock::LineReader reader(cycledock::TripInput{path, member, ""});
  std::string_view line;
  return reader.next(&line) ? std::string(line) : std::string();
}

// R entry points of the zip archive reading: convert, delegate, return.
#include <Rcpp.h>

#include "text_encoding.h"
#include "trip_import/zip_archive.h"

namespace {

// A member name for R that reaches the core again byte for byte: UTF-8
// when its bytes are, else marked "bytes" so that R never re-encodes it.
SEXP stored_name(const cycledock::ArchiveMember& member) {
  cetype_t encoding = member.name == member.utf8_name ? CE_UTF8 : CE_BYTES;
  return Rf_mkCharLenCE(member.name.data(), member.name.size(), encoding);
}

SEXP utf8(const std::string& text) {
  return Rf_mkCharLenCE(text.data(), text.size(), CE_UTF8);
}

}  // namespace

// [[Rcpp::export]]
Rcpp::List rcpp_archive_members(std::string archive) {
  cycledock::ArchiveListing listing = cycledock::list_archive(archive);
  const std::vector<cycledock::ArchiveMember>& members = listing.members;
  Rcpp::CharacterVector member(members.size()), utf8_name(members.size()),
      base_name(members.size()), passed_over(listing.passed_over.size());
  for (size_t i = 0; i < members.size(); ++i) {
    SET_STRING_ELT(member, i, stored_name(members[i]));
    SET_STRING_ELT(utf8_name, i, utf8(members[i].utf8_name));
    SET_STRING_ELT(base_name, i, utf8(members[i].base_name));
  }
  for (size_t i = 0; i < listing.passed_over.size(); ++i) {
    SET_STRING_ELT(passed_over, i, utf8(listing.passed_over[i]));
  }
  return Rcpp::List::create(Rcpp::Named("member") = member,
                            Rcpp::Named("utf8_name") = utf8_name,
                            Rcpp::Named("base_name") = base_name,
                            Rcpp::Named("passed_over") = passed_over);
}

// Names as UTF-8 for messages and records: bytes that are not UTF-8 read
// as Windows-1252. The bytes are taken as R holds them, never translated.
// [[Rcpp::export]]
Rcpp::CharacterVector rcpp_utf8_names(Rcpp::CharacterVector names) {
  Rcpp::CharacterVector out(names.size());
  for (R_xlen_t i = 0; i < names.size(); ++i) {
    SEXP name = STRING_ELT(names, i);
    if (name == NA_STRING) {
      SET_STRING_ELT(out, i, NA_STRING);
      continue;
    }
    SET_STRING_ELT(out, i,
                   utf8(cycledock::as_utf8(std::string_view(
                       CHAR(name), static_cast<size_t>(LENGTH(name))))));
  }
  return out;
}

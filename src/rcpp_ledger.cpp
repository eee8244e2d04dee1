// R entry point of the file ledger: convert, delegate, return.
#include <Rcpp.h>

#include "database/store.h"
#include "rcpp_convert.h"

// [[Rcpp::export]]
Rcpp::List rcpp_remove_files(std::string path, std::string city,
                             Rcpp::CharacterVector names, double timeout) {
  // A missing name stops the call here, before the database is opened.
  const std::vector<std::string> files = cycledock_glue::texts_without_na(
      names, "Unable to remove files: a missing file name");
  const cycledock::RemovedFiles removed =
      cycledock::remove_files(path, city, files, timeout);
  const R_xlen_t n = static_cast<R_xlen_t>(removed.files.size());
  Rcpp::CharacterVector file(n);
  Rcpp::NumericVector trips(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    file[i] = removed.files[i].name;
    // An R integer ends at 2147483647, so a count of 3000000000 would not fit, while a double
    // holds it exactly.
    trips[i] = static_cast<double>(removed.files[i].trips);
  }
  // The inner list is two parallel columns, not a data frame; when nothing was removed both have
  // length zero.
  return Rcpp::List::create(
      Rcpp::Named("files") = Rcpp::List::create(Rcpp::Named("file") = file,
                                                Rcpp::Named("trips") = trips),
      Rcpp::Named("stations") = static_cast<double>(removed.stations));
}

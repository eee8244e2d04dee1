// R entry points of the imports: convert, delegate, return.
#include <Rcpp.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "database/database.h"
#include "database/station_store.h"
#include "rcpp_convert.h"
#include "stations/stations.h"
#include "trip_import/import_driver.h"

namespace {

std::vector<std::string> file_name_vector(const Rcpp::CharacterVector& names,
                                          const char* refusal) {
  return cycledock_glue::texts_without_na(
      names, std::string(refusal) + "NA (a missing file name)");
}

}  // namespace

// Each single step's routine has a `_timed` twin that takes the call's
// timeout in seconds (see rcpp_database.cpp).

// [[Rcpp::export]]
int rcpp_import_stn_df_timed(std::string path, Rcpp::DataFrame stn_data,
                             std::string city, double timeout) {
  return cycledock::import_station_list(
      path, cycledock_glue::station_columns(stn_data), city, timeout);
}

// [[Rcpp::export]]
int rcpp_import_stn_df(std::string path, Rcpp::DataFrame stn_data,
                       std::string city) {
  return rcpp_import_stn_df_timed(path, stn_data, city,
                                  cycledock::kDefaultTimeoutSeconds);
}

// `file_id` NA takes the next free id. Ids are 64-bit: R gives and takes
// them as doubles past 2^31.
// [[Rcpp::export]]
SEXP rcpp_import_to_file_table_timed(std::string path,
                                     Rcpp::CharacterVector datafiles,
                                     std::string city, double file_id,
                                     double timeout) {
  const bool next_free = std::isnan(file_id);
  // A double past the 64-bit range has no id to convert to.
  if (!next_free && !(file_id >= -0x1p63 && file_id < 0x1p63)) {
    throw std::runtime_error("Unable to record data files: no id " +
                             std::to_string(file_id));
  }
  return cycledock_glue::count_for_r(cycledock::import_to_file_table(
      path, file_name_vector(datafiles, "Unable to record data file "), city,
      next_free ? 0 : static_cast<std::int64_t>(file_id), next_free, timeout));
}

// [[Rcpp::export]]
SEXP rcpp_import_to_file_table(std::string path,
                               Rcpp::CharacterVector datafiles,
                               std::string city, double file_id) {
  return rcpp_import_to_file_table_timed(path, datafiles, city, file_id,
                                         cycledock::kDefaultTimeoutSeconds);
}

// The count may pass 2^31.
// [[Rcpp::export]]
SEXP rcpp_import_to_trip_table_timed(const char* path,
                                     Rcpp::CharacterVector datafiles,
                                     std::string city, bool quiet,
                                     double timeout) {
  const cycledock::InterruptHooks interrupts = cycledock_glue::r_interrupts();
  cycledock::ImportHooks hooks;
  hooks.progress = [](const std::string& line) {
    Rcpp::Function message("message");
    message(line);
  };
  hooks.check_interrupt = cycledock_glue::interrupt_check(interrupts);
  return cycledock_glue::count_for_r(cycledock::import_to_trip_table(
      path, file_name_vector(datafiles, "Unable to open trip file: "), city,
      quiet, hooks, /* threads */ 1, interrupts, timeout));
}

// [[Rcpp::export]]
SEXP rcpp_import_to_trip_table(const char* path,
                               Rcpp::CharacterVector datafiles,
                               std::string city, bool quiet) {
  return rcpp_import_to_trip_table_timed(path, datafiles, city, quiet,
                                         cycledock::kDefaultTimeoutSeconds);
}

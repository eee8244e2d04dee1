// R entry points of the imports: convert, delegate, return.
#include <Rcpp.h>

#include <stdexcept>

#include "database/database.h"
#include "stations/stations.h"
#include "trip_import/import_driver.h"

namespace {

// Rcpp would turn a missing name into the text "NA": refuse it instead,
// before anything is read or written.
std::vector<std::string> file_name_vector(const Rcpp::CharacterVector& names,
                                          const char* refusal) {
  std::vector<std::string> files;
  files.reserve(names.size());
  for (R_xlen_t i = 0; i < names.size(); ++i) {
    if (STRING_ELT(names, i) == NA_STRING) {
      throw std::runtime_error(std::string(refusal) +
                               "NA (a missing file name)");
    }
    files.emplace_back(Rcpp::as<std::string>(names[i]));
  }
  return files;
}

std::vector<std::string> column_texts(const Rcpp::DataFrame& frame,
                                      const char* name) {
  Rcpp::Function as_character("as.character");
  return Rcpp::as<std::vector<std::string>>(as_character(frame[name]));
}

}  // namespace

// [[Rcpp::export]]
int rcpp_import_stn_df(const char* path, Rcpp::DataFrame stn_data,
                       std::string city) {
  cycledock::StationColumns columns;
  columns.id = column_texts(stn_data, "id");
  columns.name = column_texts(stn_data, "name");
  columns.lon = column_texts(stn_data, "lon");
  columns.lat = column_texts(stn_data, "lat");
  return cycledock::import_stn_df(path, columns, city);
}

// [[Rcpp::export]]
int rcpp_import_to_file_table(const char* path,
                              Rcpp::CharacterVector datafiles,
                              std::string city, int file_id) {
  return cycledock::import_to_file_table(
      path, file_name_vector(datafiles, "Unable to record data file "), city,
      file_id);
}

// [[Rcpp::export]]
int rcpp_import_to_trip_table(const char* path,
                              Rcpp::CharacterVector datafiles,
                              std::string city, bool quiet) {
  cycledock::ImportHooks hooks;
  hooks.progress = [](const std::string& line) {
    Rcpp::Rcout << line << std::endl;  // std::endl flushes R's console
  };
  hooks.check_interrupt = [] { Rcpp::checkUserInterrupt(); };
  return cycledock::import_to_trip_table(
      path, file_name_vector(datafiles, "Unable to open trip file: "), city,
      quiet, hooks);
}

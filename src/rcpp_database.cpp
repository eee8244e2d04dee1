// R entry points of the store: convert, delegate, return.
#include <Rcpp.h>

#include "cities/cities.h"
#include "database/database.h"
#include "rcpp_convert.h"

// The single steps' routines keep their arguments, and wait for a held
// database at most kDefaultTimeoutSeconds; each `_timed` twin takes the
// call's timeout in seconds, as the exported functions pass it.

// [[Rcpp::export]]
int rcpp_create_city_index_timed(std::string path, bool reindex,
                                 double timeout) {
  // Fresh hooks are made for this call, so an interrupt noticed in an earlier call cannot carry
  // over into this one.
  return cycledock::create_city_index(path, reindex,
                                      cycledock_glue::r_interrupts(), timeout);
}

// [[Rcpp::export]]
int rcpp_create_city_index(std::string path, bool reindex) {
  // Going through the timed twin keeps a single body for both entry points, so this one answers
  // interrupts in the same way.
  return rcpp_create_city_index_timed(path, reindex,
                                      cycledock::kDefaultTimeoutSeconds);
}

// [[Rcpp::export]]
int rcpp_create_db_indexes_timed(std::string path, Rcpp::CharacterVector tables,
                                 Rcpp::CharacterVector cols, bool reindex,
                                 double timeout) {
  // Both R vectors are copied into C++ strings before the core runs, so it works on plain data and
  // needs no R objects for the names.
  return cycledock::create_db_indexes(
      path, Rcpp::as<std::vector<std::string>>(tables),
      Rcpp::as<std::vector<std::string>>(cols), reindex,
      cycledock_glue::r_interrupts(), timeout);
}

// [[Rcpp::export]]
int rcpp_create_db_indexes(std::string path, Rcpp::CharacterVector tables,
                           Rcpp::CharacterVector cols, bool reindex) {
  return rcpp_create_db_indexes_timed(path, tables, cols, reindex,
                                      cycledock::kDefaultTimeoutSeconds);
}

// [[Rcpp::export]]
int rcpp_create_sqlite3_db_timed(const char* path, double timeout) {
  // Unlike the index routines, this call hands over no interrupt hooks; the timeout is its only
  // limit set from here.
  return cycledock::create_sqlite3_db(path, timeout);
}

// [[Rcpp::export]]
int rcpp_create_sqlite3_db(const char* path) {
  // No timeout is passed, so the wait is the one the core's own declaration gives.
  return cycledock::create_sqlite3_db(path);
}

// [[Rcpp::export]]
Rcpp::DataFrame rcpp_city_table() {
  const R_xlen_t n = static_cast<R_xlen_t>(cycledock::kCityCount);
  // Every column is allocated at its full length n before the loop, and index i means the same
  // city in each, so a field added to the table needs its vector here, its assignment in the loop
  // and its entry in the returned frame.
  Rcpp::CharacterVector code(n), name(n), time_zone(n), positional_layout(n),
      listing_url(n);
  Rcpp::NumericVector seconds_per_unit(n);
  Rcpp::LogicalVector needs_station_list(n), gives_stations(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    const cycledock::City& city = cycledock::kCities[i];
    // The text is copied through a std::string, so the R vector keeps its own strings, independent
    // of the city table.
    code[i] = std::string(city.code);
    name[i] = std::string(city.name);
    time_zone[i] = std::string(city.time_zone);
    seconds_per_unit[i] = city.seconds_per_unit;
    needs_station_list[i] = city.needs_station_list;
    gives_stations[i] = city.gives_stations;
    positional_layout[i] = std::string(city.positional_layout);
    listing_url[i] = std::string(city.listing_url);
  }
  // The last entry is no column: Rcpp takes stringsAsFactors out as an option, and false keeps the
  // texts as character vectors on R versions before 4.0, where the default made factors.
  return Rcpp::DataFrame::create(
      Rcpp::Named("code") = code, Rcpp::Named("name") = name,
      Rcpp::Named("time_zone") = time_zone,
      Rcpp::Named("seconds_per_unit") = seconds_per_unit,
      Rcpp::Named("needs_station_list") = needs_station_list,
      Rcpp::Named("gives_stations") = gives_stations,
      Rcpp::Named("positional_layout") = positional_layout,
      Rcpp::Named("listing_url") = listing_url,
      Rcpp::Named("stringsAsFactors") = false);
}

// [[Rcpp::export]]
int rcpp_schema_version() { return cycledock::kSchemaVersion; }

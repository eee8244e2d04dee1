// R entry points of the store: convert, delegate, return.
#include <Rcpp.h>

#include "cities/cities.h"
#include "database/database.h"
#include "rcpp_convert.h"

// [[Rcpp::export]]
int rcpp_create_city_index(std::string path, bool reindex) {
  return cycledock::create_city_index(path, reindex,
                                      cycledock_glue::r_interrupts());
}

// [[Rcpp::export]]
int rcpp_create_db_indexes(std::string path, Rcpp::CharacterVector tables,
                           Rcpp::CharacterVector cols, bool reindex) {
  return cycledock::create_db_indexes(
      path, Rcpp::as<std::vector<std::string>>(tables),
      Rcpp::as<std::vector<std::string>>(cols), reindex,
      cycledock_glue::r_interrupts());
}

// [[Rcpp::export]]
int rcpp_create_sqlite3_db(const char* path) {
  return cycledock::create_sqlite3_db(path);
}

// [[Rcpp::export]]
Rcpp::DataFrame rcpp_city_table() {
  Rcpp::CharacterVector code, name, time_zone, listing_url;
  Rcpp::LogicalVector writes_stations;
  Rcpp::NumericVector seconds_per_unit;
  for (const cycledock::City& city : cycledock::kCities) {
    code.push_back(std::string(city.code));
    name.push_back(std::string(city.name));
    writes_stations.push_back(city.writes_stations);
    seconds_per_unit.push_back(city.seconds_per_unit);
    time_zone.push_back(std::string(city.time_zone));
    listing_url.push_back(std::string(city.listing_url));
  }
  return Rcpp::DataFrame::create(
      Rcpp::Named("code") = code, Rcpp::Named("name") = name,
      Rcpp::Named("writes_stations") = writes_stations,
      Rcpp::Named("seconds_per_unit") = seconds_per_unit,
      Rcpp::Named("time_zone") = time_zone,
      Rcpp::Named("listing_url") = listing_url,
      Rcpp::Named("stringsAsFactors") = false);
}

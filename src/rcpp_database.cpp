// R entry points of the store: convert, delegate, return.
#include <Rcpp.h>

#include "database/database.h"

// [[Rcpp::export]]
int rcpp_create_city_index(const char* path, bool reindex) {
  return cycledock::create_city_index(path, reindex);
}

// [[Rcpp::export]]
int rcpp_create_db_indexes(const char* path, Rcpp::CharacterVector tables,
                           Rcpp::CharacterVector cols, bool reindex) {
  return cycledock::create_db_indexes(
      path, Rcpp::as<std::vector<std::string>>(tables),
      Rcpp::as<std::vector<std::string>>(cols), reindex,
      [] { Rcpp::checkUserInterrupt(); });
}

// [[Rcpp::export]]
int rcpp_create_sqlite3_db(const char* path) {
  return cycledock::create_sqlite3_db(path);
}

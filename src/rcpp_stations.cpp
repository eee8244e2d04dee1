// R entry point of station lists: convert, delegate, return.
#include <Rcpp.h>

#include "database/station_store.h"
#include "rcpp_convert.h"

// [[Rcpp::export]]
int rcpp_store_station_list(std::string path, Rcpp::DataFrame stations,
                            std::string city, std::string seen,
                            double timeout) {
  return cycledock::store_station_list(
      path, cycledock_glue::station_columns(stations), city, seen, timeout);
}

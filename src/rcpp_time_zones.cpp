// R entry points of the zone conversion: clock times (seconds since 1970 of
// the clock, as R holds them labelled UTC) to instants, by the core's rule.
#include <Rcpp.h>

#include <cmath>
#include <string>

#include "cities/time_zones.h"

namespace {

// Whole seconds go through the zone; a fraction is kept as it is.
double instant_of(const cycledock::TimeZone& zone, double clock) {
  const double whole = std::floor(clock);
  return static_cast<double>(zone.utc_from_local(static_cast<int64_t>(whole))) +
         (clock - whole);
}

}  // namespace

// [[Rcpp::export]]
Rcpp::NumericVector rcpp_clock_instants(Rcpp::NumericVector clock,
                                        std::string zone_name) {
  const cycledock::TimeZone zone(zone_name);
  Rcpp::NumericVector out(clock.size());
  for (R_xlen_t i = 0; i < clock.size(); ++i) {
    out[i] = std::isfinite(clock[i]) ? instant_of(zone, clock[i]) : NA_REAL;
  }
  return out;
}

// The stops of trips whose starts are already instants.
// [[Rcpp::export]]
Rcpp::NumericVector rcpp_stop_instants(Rcpp::NumericVector start_instant,
                                       Rcpp::NumericVector stop_clock,
                                       std::string zone_name) {
  if (start_instant.size() != stop_clock.size()) {
    throw std::runtime_error("Unable to convert stop times: lengths differ");
  }
  const cycledock::TimeZone zone(zone_name);
  Rcpp::NumericVector out(stop_clock.size());
  for (R_xlen_t i = 0; i < stop_clock.size(); ++i) {
    if (!std::isfinite(stop_clock[i])) {
      out[i] = NA_REAL;
    } else if (!std::isfinite(start_instant[i])) {
      out[i] = instant_of(zone, stop_clock[i]);
    } else {
      const double whole = std::floor(stop_clock[i]);
      out[i] = static_cast<double>(zone.stop_utc(
                   static_cast<int64_t>(std::floor(start_instant[i])),
                   static_cast<int64_t>(whole))) +
               (stop_clock[i] - whole);
    }
  }
  return out;
}

// R entry points of the zone conversion: clock times (seconds since 1970 of
// the clock, as R holds them labelled UTC) to instants, by the core's rule.
#include <Rcpp.h>

#include <cmath>
#include <string>

#include "cities/time_zones.h"

namespace {

// Whole seconds go through the zone; a fraction is kept as it is. A column
// read back is mostly of a few months, so the clock's kept range spares
// most lookups.
double instant_of(cycledock::ZoneClock& clock, const cycledock::TimeZone& zone,
                  double local) {
  const double whole = std::floor(local);
  return static_cast<double>(
             clock.utc_from_local(zone, static_cast<int64_t>(whole))) +
         (local - whole);
}

}  // namespace

// [[Rcpp::export]]
Rcpp::NumericVector rcpp_clock_instants(Rcpp::NumericVector clock,
                                        std::string zone_name) {
  const cycledock::TimeZone zone(zone_name);
  cycledock::ZoneClock ranges;
  Rcpp::NumericVector out(clock.size());
  for (R_xlen_t i = 0; i < clock.size(); ++i) {
    out[i] =
        std::isfinite(clock[i]) ? instant_of(ranges, zone, clock[i]) : NA_REAL;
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
  cycledock::ZoneClock ranges;
  Rcpp::NumericVector out(stop_clock.size());
  for (R_xlen_t i = 0; i < stop_clock.size(); ++i) {
    if (!std::isfinite(stop_clock[i])) {
      out[i] = NA_REAL;
    } else if (!std::isfinite(start_instant[i])) {
      out[i] = instant_of(ranges, zone, stop_clock[i]);
    } else {
      const double whole = std::floor(stop_clock[i]);
      out[i] = static_cast<double>(ranges.stop_utc(
                   zone, static_cast<int64_t>(std::floor(start_instant[i])),
                   static_cast<int64_t>(whole))) +
               (stop_clock[i] - whole);
    }
  }
  return out;
}

#pragma once
// Conversions the R entry points share: R values to the core's plain data.
#include <Rcpp.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/call_connection.h"
#include "stations/stations.h"
#include "trip_import/import_driver.h"

namespace cycledock_glue {

// Rcpp would turn a missing value into the text "NA": refuse it with
// `refusal` instead, before anything is read or written.
inline std::vector<std::string> texts_without_na(
    const Rcpp::CharacterVector& values, const std::string& refusal) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (R_xlen_t i = 0; i < values.size(); ++i) {
    if (STRING_ELT(values, i) == NA_STRING) throw std::runtime_error(refusal);
    out.emplace_back(Rcpp::as<std::string>(values[i]));
  }
  return out;
}

// A count or id for R as length() gives one: an integer where it fits, a
// double (exact to 2^53) past it.
inline SEXP count_for_r(std::int64_t n) {
  if (n >= -2147483647 && n <= 2147483647) {
    return Rcpp::wrap(static_cast<int>(n));
  }
  return Rcpp::wrap(static_cast<double>(n));
}

// The id, name, lon and lat columns of a station data frame, as texts.
inline cycledock::StationColumns station_columns(const Rcpp::DataFrame& frame) {
  Rcpp::Function as_character("as.character");
  auto column = [&](const char* name) {
    return Rcpp::as<std::vector<std::string>>(as_character(frame[name]));
  };
  cycledock::StationColumns columns;
  columns.id = column("id");
  columns.name = column("name");
  columns.lon = column("lon");
  columns.lat = column("lat");
  return columns;
}

// Draws the steps of a store as progress bars through the package's R
// function show_progress() (cli's bars: silent under suppressMessages()).
inline std::function<void(const cycledock::ProgressStep&)> progress_bars() {
  Rcpp::Environment ns = Rcpp::Environment::namespace_env("cycledock");
  Rcpp::Function show = ns["show_progress"];
  return [show](const cycledock::ProgressStep& step) {
    const bool indexes = step.stage == cycledock::ProgressStep::Stage::kIndexes;
    show(indexes ? "indexes" : "file", static_cast<double>(step.step + 1),
         static_cast<double>(step.steps), step.label,
         static_cast<double>(step.done), static_cast<double>(step.total),
         step.finished);
  };
}

namespace detail {
inline void check_interrupt(void*) { R_CheckUserInterrupt(); }
}  // namespace detail

// R's interrupt as the core asks for it. Asking takes the interrupt from R
// (R_ToplevelExec keeps it from unwinding through the core), so it is kept
// here until raised as Rcpp's interrupt.
inline cycledock::InterruptHooks r_interrupts() {
  auto seen = std::make_shared<bool>(false);
  cycledock::InterruptHooks hooks;
  hooks.pending = [seen] {
    if (!*seen && R_ToplevelExec(detail::check_interrupt, nullptr) == FALSE) {
      *seen = true;
    }
    return *seen;
  };
  hooks.raise = [seen] {
    if (*seen) throw Rcpp::internal::InterruptedException();
  };
  return hooks;
}

// The import's interrupt check over the same hooks: throws once the user
// asked to interrupt.
inline std::function<void()> interrupt_check(
    const cycledock::InterruptHooks& hooks) {
  return [hooks] {
    if (hooks.pending()) hooks.raise();
  };
}

}  // namespace cycledock_glue

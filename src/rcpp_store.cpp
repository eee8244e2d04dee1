// R entry points of the one-transaction store: convert, delegate, return.
#include <Rcpp.h>

#include <stdexcept>

#include "database/store.h"
#include "rcpp_convert.h"
#include "skip_reasons.h"

namespace {

std::vector<std::string> texts(const Rcpp::CharacterVector& values,
                               const char* what) {
  return cycledock_glue::texts_without_na(
      values, std::string("Unable to store trips: a missing ") + what);
}

// The report as columns: name, lines, stored, one per skip reason, note,
// status; the counts as doubles, which hold them exactly past 2^31.
Rcpp::List report_frame(const cycledock::StoreResult& result) {
  const std::vector<cycledock::FileReport>& files = result.files;
  const R_xlen_t n = static_cast<R_xlen_t>(files.size());
  Rcpp::CharacterVector name(n), note(n), status(n);
  Rcpp::NumericVector lines(n), stored(n);
  std::vector<Rcpp::NumericVector> skipped;
  for (int r = 1; r < cycledock::kSkipReasonCount; ++r) {
    skipped.emplace_back(n);
  }
  for (R_xlen_t i = 0; i < n; ++i) {
    const cycledock::FileReport& file = files[i];
    name[i] = file.name;
    lines[i] = static_cast<double>(file.lines);
    stored[i] = static_cast<double>(file.stored);
    for (int r = 1; r < cycledock::kSkipReasonCount; ++r) {
      skipped[r - 1][i] = static_cast<double>(file.skipped[r]);
    }
    note[i] = file.note;
    status[i] = cycledock::file_status_text(result.status[i]);
  }
  Rcpp::List frame;
  frame.push_back(name, "file");
  frame.push_back(lines, "lines");
  frame.push_back(stored, "stored");
  for (int r = 1; r < cycledock::kSkipReasonCount; ++r) {
    frame.push_back(skipped[r - 1], cycledock::skip_reason_column(r));
  }
  frame.push_back(note, "note");
  frame.push_back(status, "status");
  return frame;
}

}  // namespace

// `members` holds "" for a plain file; archive members are read in place
// and named in messages by `shown_members` (UTF-8).
// [[Rcpp::export]]
Rcpp::List rcpp_store_trips(std::string path, std::string city,
                            Rcpp::CharacterVector sources,
                            Rcpp::CharacterVector members,
                            Rcpp::CharacterVector names,
                            Rcpp::CharacterVector shown_members,
                            Rcpp::Nullable<Rcpp::DataFrame> stations,
                            bool index, double timeout, bool quiet, int threads,
                            bool replace, int cache_mb) {
  cycledock::StoreRequest request;
  request.path = path;
  request.city = city;
  const std::vector<std::string> source = texts(sources, "file name");
  const std::vector<std::string> member = texts(members, "member name");
  const std::vector<std::string> name = texts(names, "file name");
  const std::vector<std::string> shown = texts(shown_members, "member name");
  if (member.size() != source.size() || name.size() != source.size() ||
      shown.size() != source.size()) {
    throw std::runtime_error(
        "Unable to store trips: input columns differ in length");
  }
  for (size_t i = 0; i < source.size(); ++i) {
    request.files.push_back({source[i], member[i], name[i], shown[i]});
  }
  cycledock::StationColumns columns;
  if (stations.isNotNull()) {
    Rcpp::DataFrame frame(stations.get());
    columns = cycledock_glue::station_columns(frame);
    request.stations = &columns;
  }
  request.index = index;
  request.timeout_seconds = timeout;
  request.quiet = quiet;
  request.threads = threads;
  request.replace = replace;
  request.cache_mb = cache_mb;

  const cycledock::InterruptHooks interrupts = cycledock_glue::r_interrupts();
  cycledock::ImportHooks hooks;
  hooks.progress = [](const std::string& line) {
    Rcpp::Function message("message");
    message(line);
  };
  hooks.check_interrupt = cycledock_glue::interrupt_check(interrupts);
  if (!quiet) hooks.step_progress = cycledock_glue::progress_bars();
  cycledock::StoreResult result =
      cycledock::store_trips(request, hooks, interrupts);
  Rcpp::NumericVector write_seconds(result.files.size());
  for (size_t i = 0; i < result.files.size(); ++i) {
    write_seconds[i] = result.files[i].write_seconds;
  }
  Rcpp::CharacterVector replaced(result.replaced.files.size());
  for (size_t i = 0; i < result.replaced.files.size(); ++i) {
    replaced[i] = result.replaced.files[i].name;
  }
  return Rcpp::List::create(
      Rcpp::Named("files") = report_frame(result),
      Rcpp::Named("replaced") = replaced,
      Rcpp::Named("stations_added") = result.stations_added,
      Rcpp::Named("write_seconds") = write_seconds,
      Rcpp::Named("commit_seconds") = result.commit_seconds,
      Rcpp::Named("interrupted") = result.interrupted_after_commit);
}

// Before a path is opened through RSQLite: refuses while another connection
// of this session holds the file, and lets SQLite tell a database and play
// back a journal a killed store left. With `add_views`, a database of an
// earlier version gains the views.
// [[Rcpp::export]]
int rcpp_check_database(std::string path, double timeout, bool add_views) {
  cycledock::check_database(path, timeout, add_views);
  return 0;
}

#pragma once
// The trip import: all files of one city into `trips` in one transaction.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "skip_reasons.h"
#include "trip_import/trip_input.h"

namespace cycledock {

// Declared only, so that a change of the readers or the layout table
// recompiles the readers and the driver, not the driver's callers.
struct City;
struct FileLayout;
class StationValueMap;

// What the host supplies: a printer for progress lines (given without the
// end of line) and an interrupt check that throws to stop the import.
// The reader thread of a threaded import calls neither: both run on the
// calling thread only.
struct ProgressStep;
struct ImportHooks {
  std::function<void(const std::string&)> progress;
  std::function<void()> check_interrupt;
  // Where a long step stands, for a progress bar; see ProgressStep.
  std::function<void(const ProgressStep&)> step_progress;
};

// One step of a store, as a progress bar shows it: a file being stored
// (`done` and `total` in bytes of the file) or the index build (`done` and
// `total` in indexes). Reported on the calling thread from the writer's
// batches: when a step starts, at most every kProgressInterval while it
// runs, and when it finishes.
struct ProgressStep {
  enum class Stage { kFile, kIndexes };
  Stage stage = Stage::kFile;
  size_t step = 0;   // 0-based: the file of the import
  size_t steps = 0;  // files of the import
  std::string label;
  long long done = 0;
  long long total = -1;  // -1: unknown
  bool finished = false;
};

inline constexpr std::chrono::milliseconds kProgressInterval(200);

// Reports the steps of `hooks.step_progress`, if any, no more often than
// kProgressInterval; the start and end of a step always.
class ProgressReporter {
 public:
  ProgressReporter(const ImportHooks& hooks, bool quiet)
      : hooks_(hooks), on_(!quiet && hooks.step_progress) {}
  bool active() const { return on_; }
  void report(const ProgressStep& step, bool always = false) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!always && !step.finished && now - last_ < kProgressInterval) return;
    last_ = now;
    hooks_.step_progress(step);
  }

 private:
  const ImportHooks& hooks_;
  bool on_;
  std::chrono::steady_clock::time_point last_{};
};

// The interrupt check runs every this many lines, too, so that a long file
// stops within a fraction of a second.
inline constexpr long kLinesPerInterruptCheck = 1 << 16;

// Rows the writer of a threaded import steps with one insert statement:
// enough that SQLite's per-statement work is spread thin, few enough that the
// statement stays small.
inline constexpr int kRowsPerGroupInsert = 64;

// What the import made of one file.
struct FileReport {
  std::string name;
  // Counts in 64 bits: a file may hold more than 2^31 lines.
  std::int64_t lines = 0;   // data lines read (header, blank lines not counted)
  std::int64_t stored = 0;  // lines handed to the trip insert
  std::int64_t skipped[kSkipReasonCount] = {};  // by reason; [kStore] stays 0
  std::string note;  // e.g. why the file was not read
  // Bytes read (a member's inflated bytes) and their checksum (see
  // ContentDigest), once the file is read to its end.
  long long size = 0;
  std::string checksum;
  // Seconds the calling thread spent storing the file's rows: binding and
  // stepping them, and on one thread reading them as well. Shows how much of
  // an import the reader thread hides.
  double write_seconds = 0;
};

// The city of `code`; throws for an unknown code.
const City& city_of_code(const std::string& code);

// The layout of each input for `city`, from its first line (a member's read
// in place); throws for a file of another city (see file_layout) before any
// file is read further.
std::vector<FileLayout> file_layouts(const std::vector<TripInput>& files,
                                     const City& city);

// The import on the caller's connection, inside the caller's transaction:
// reads `files` into `trips`, appends one report per file and collects the
// stations the files describe into `stations` (written by the caller, see
// write_trip_stations). Returns the number of rows stored. With `threads` 2
// or more, one thread reads and normalises ahead while the calling thread
// steps the rows: the same rows in the same order, and the same errors.
std::int64_t import_trip_files(sqlite3* db, const std::vector<TripInput>& files,
                               const std::string& city, bool quiet,
                               const ImportHooks& hooks,
                               std::vector<FileReport>* reports,
                               StationValueMap* stations, int threads = 1);

// Writes the stations an import collected, if any.
void write_trip_stations(sqlite3* db, const StationValueMap& stations);

}  // namespace cycledock

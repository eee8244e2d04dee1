#pragma once
// The trip import: all files of one city into `trips` in one transaction.

#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cities/current_layouts.h"
#include "stations/stations.h"
#include "trip_import/skip_reasons.h"
#include "trip_import/trip_input.h"

namespace cycledock {

// What the host supplies: a printer for progress lines (given without the
// end of line) and an interrupt check that throws to stop the import.
// `local_path`, when set, names the file to read for an input (for an
// archive member: where it was unpacked); without it a member cannot be read.
struct ImportHooks {
  std::function<void(const std::string&)> progress;
  std::function<void()> check_interrupt;
  std::function<std::string(const TripInput&)> local_path;
};

// The interrupt check runs every this many lines, too, so that a long file
// stops within a fraction of a second.
inline constexpr long kLinesPerInterruptCheck = 1 << 16;

// What the import made of one file.
struct FileReport {
  std::string name;
  long lines = 0;   // data lines read (the header and blank lines not counted)
  long stored = 0;  // lines handed to the trip insert
  long skipped[kSkipReasonCount] = {};  // by reason; [kStore] stays 0
  std::string note;                     // e.g. why the file was not read
};

// How one file is read, decided from its header line.
struct FileFormat {
  bool skip = false;              // London "Logical Terminal" files
  std::string separator = ",";    // "\",\"" when the header holds a quote
  bool has_station_number = false;  // Washington DC layout flags
  bool end_date_first = false;
  Layout layout = Layout::kByCity;  // a layout of today's files, if any
};

bool is_city_code(const std::string& city);

// Throws "DC trip file has no Start Station field" for such DC headers.
FileFormat inspect_header(const std::string& city, std::string_view header);

// Imports `files` for `city` into the database at `path`; returns the number
// of rows stored. Nothing of the call is stored when it fails or is
// interrupted before the commit.
int import_to_trip_table(const char* path, const std::vector<std::string>& files,
                         const std::string& city, bool quiet,
                         const ImportHooks& hooks);

// The import on the caller's connection, inside the caller's transaction:
// reads `files` into `trips`, appends one report per file and collects the
// stations the files describe into `stations` (written by the caller, see
// write_trip_stations). Returns the number of rows stored.
int import_trip_files(sqlite3* db, const std::vector<TripInput>& files,
                      const std::string& city, bool quiet,
                      const ImportHooks& hooks,
                      std::vector<FileReport>* reports,
                      StationValueMap* stations);

// Writes the stations an import of `city` collected, if it writes any.
void write_trip_stations(sqlite3* db, const std::string& city,
                         const StationValueMap& stations);

}  // namespace cycledock

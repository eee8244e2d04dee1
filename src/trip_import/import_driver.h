#pragma once
// The trip import: all files of one city into `trips` in one transaction.

#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cities/current_layouts.h"

namespace cycledock {

// What the host supplies: a printer for progress lines (given without the
// end of line) and an interrupt check that throws to stop the import.
struct ImportHooks {
  std::function<void(const std::string&)> progress;
  std::function<void()> check_interrupt;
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

}  // namespace cycledock

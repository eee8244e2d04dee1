#pragma once
// The trip import: all files of one city into `trips` in one transaction.

#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cities/layouts.h"

namespace cycledock {

// What the host supplies: a printer for progress lines (given without the
// end of line) and an interrupt check that throws to stop the import.
struct ImportHooks {
  std::function<void(const std::string&)> progress;
  std::function<void()> check_interrupt;
};

// The city of `code`; throws for an unknown code.
const City& city_of_code(const std::string& code);

// The layout of each file for `city`, from its first line; throws for a
// file of another city (see file_layout) before any file is read further.
std::vector<FileLayout> file_layouts(const std::vector<std::string>& files,
                                     const City& city);

// Imports `files` for `city` into the database at `path`; returns the number
// of rows stored. Nothing of the call is stored when it fails or is
// interrupted before the commit.
int import_to_trip_table(const char* path, const std::vector<std::string>& files,
                         const std::string& city, bool quiet,
                         const ImportHooks& hooks);

}  // namespace cycledock

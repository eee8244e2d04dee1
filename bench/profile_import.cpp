// Runs one trip import through the R-free core, for profilers (perf,
// callgrind) that cannot see into an Rscript process usefully.
//   profile_import DB CITY FILE...   (DB must already hold the schema)
// Built with -DIMPORT_THREADS=N, it imports with N threads.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "database/database.h"
#include "trip_import/import_driver.h"

#ifndef IMPORT_THREADS
#define IMPORT_THREADS 1
#endif

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s DB CITY FILE...\n", argv[0]);
    return 2;
  }
  std::vector<std::string> files(argv + 3, argv + argc);
  try {
#if IMPORT_THREADS > 1
    int rows = cycledock::import_to_trip_table(
        argv[1], files, argv[2], /* quiet */ true, {}, IMPORT_THREADS);
#else
    int rows = cycledock::import_to_trip_table(argv[1], files, argv[2],
                                               /* quiet */ true, {});
#endif
    std::printf("%d\n", rows);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

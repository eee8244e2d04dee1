// A whole import of one fuzzed file per city into a temporary database: the
// call either stores rows or fails cleanly, and never leaves a transaction
// or a half-written import behind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "database/database.h"
#include "sqlite_handles.h"
#include "trip_import/import_driver.h"

using namespace cycledock;

namespace {

int count_trips(const std::string& path) {
  Connection db = open_database(path.c_str());
  Statement query(db, "SELECT COUNT(*) FROM trips");
  if (!query || sqlite3_step(query.get()) != SQLITE_ROW) std::abort();
  return sqlite3_column_int(query.get(), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* kCities[] = {"ny", "bo", "ch", "dc", "lo", "la", "ph"};
  static const std::string dir = [] {
    // Memory-backed when available: the file database syncs on every commit.
    char shm[] = "/dev/shm/cycledock-fuzz-XXXXXX";
    char tmp[] = "/tmp/cycledock-fuzz-XXXXXX";
    char* pattern = access("/dev/shm", W_OK) == 0 ? shm : tmp;
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    return std::string(made);
  }();
  const std::string city = kCities[data[0] % 7];
  const std::string db_path = dir + "/trips.sqlite";
  const std::string trip_path = dir + "/trips.csv";

  std::remove(db_path.c_str());
  create_sqlite3_db(db_path.c_str());
  if (city == "dc") {
    Connection db = open_database(db_path.c_str());
    exec_sql(db,
             "INSERT INTO stations (city, stn_id, name, longitude, latitude) "
             "VALUES ('dc','dc31024','Virginia Square','-77.1','38.9'),"
             "('dc','dc31039','N Quincy St & Wilson Blvd','-77.1','38.9');");
    db.close();
  }
  std::FILE* file = std::fopen(trip_path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(data + 1, 1, size - 1, file);
  std::fclose(file);

  ImportHooks hooks;
  int stored = -1;
  try {
    stored = import_to_trip_table(db_path.c_str(), {trip_path}, city,
                                  /* quiet */ true, hooks);
  } catch (const std::runtime_error&) {
    stored = -1;
  }
  const int rows = count_trips(db_path);
  // A failed import stores nothing; a successful one stores its count.
  if (stored < 0 ? rows != 0 : rows != stored) std::abort();
  return 0;
}

/*
 * Runs a trip import or a station list import as a single call on a database it opens without
 * creating. Both paths refuse a newer schema first, then do their writes in one immediate
 * transaction and commit as the last step. An exception on the way skips the commit and is handed
 * to the call's waits object with the connection.
 */
#include <cstdint>
#include <stdexcept>

#include "database/call_connection.h"
#include "database/database.h"
#include "database/station_store.h"
#include "sqlite_handles.h"

namespace cycledock {

std::int64_t import_to_trip_table(const char* path,
                                  const std::vector<std::string>& files,
                                  const std::string& city, bool quiet,
                                  const ImportHooks& hooks, int threads,
                                  const InterruptHooks& interrupts,
                                  double timeout_seconds) {
  city_of_code(city);  // an unknown code is refused before the file opens
  std::vector<TripInput> inputs;
  inputs.reserve(files.size());
  for (const std::string& file : files) inputs.push_back({file, "", file});
  CallWaits waits(path, timeout_seconds, interrupts);
  Connection db = open_for_call(path, /* create */ false, waits);
  refuse_newer_schema_for_call(db, waits);
  std::int64_t count = 0;
  try {
    // Declared inside the try block, so it is destroyed before the handler runs, while the
    // connection is still open.
    Transaction transaction(db, /* immediate */ true);
    // Filled by the import and written in the same transaction, so trips and station values commit
    // together.
    StationValueMap stations;
    count = import_trip_files(db, inputs, city, quiet, hooks, nullptr,
                              &stations, threads);
    write_trip_stations(db, stations);
    waits.check_interrupt();
    waits.pass_commit_point(db);
    transaction.commit();
  } catch (...) {
    waits.rethrow(db);
  }
  return count;
}

int import_station_list(const std::string& path, const StationColumns& columns,
                        const std::string& city, double timeout_seconds) {
  CallWaits waits(path, timeout_seconds);
  Connection db = open_for_call(path, /* create */ false, waits);
  refuse_newer_schema_for_call(db, waits);
  int added = 0;
  try {
    // The list is stored whole or not at all.
    Transaction transaction(db, /* immediate */ true);
    // The seen time is the city's clock now, or UTC for a code of no city.
    added = import_stn_df(db.get(), columns, city, clock_now(city));
    waits.pass_commit_point(db);
    transaction.commit();
  } catch (...) {
    waits.rethrow(db);
  }
  return added;
}

}  // namespace cycledock

#include <cstdint>
#include <stdexcept>

#include "database/call_connection.h"
#include "database/database.h"
#include "sqlite_handles.h"

namespace cycledock {

std::int64_t import_to_trip_table(const char* path,
                                  const std::vector<std::string>& files,
                                  const std::string& city, bool quiet,
                                  const ImportHooks& hooks, int threads,
                                  const InterruptHooks& interrupts) {
  city_of_code(city);  // an unknown code is refused before the file opens
  std::vector<TripInput> inputs;
  inputs.reserve(files.size());
  for (const std::string& file : files) inputs.push_back({file, "", file});
  CallWaits waits(path, kDefaultTimeoutSeconds, interrupts);
  Connection db = open_for_call(path, /* create */ false, waits);
  std::int64_t count = 0;
  try {
    Transaction transaction(db, /* immediate */ true);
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

}  // namespace cycledock

#pragma once
// The whole store of one call: station list, trips, the stations they name,
// the data-file records and the indexes, in one transaction on one
// connection.

#include <string>
#include <vector>

#include "database/call_connection.h"
#include "database/ledger.h"
#include "stations/stations.h"
#include "trip_import/import_driver.h"
#include "trip_import/trip_input.h"

namespace cycledock {

struct StoreRequest {
  std::string path;  // the database; created when missing
  std::string city;
  std::vector<TripInput> files;              // in import order
  const StationColumns* stations = nullptr;  // a station list to import first
  bool index = true;                         // create the missing trip indexes
  double timeout_seconds = 60;  // wait for a busy database this long
  bool quiet = false;
  int threads = 1;  // 2 or more: the files are read on a thread of their own
  // Files of the names stored before are removed with their trips and read
  // again, in the same transaction; otherwise a name stored with the same
  // content is skipped and one with other content is an error.
  bool replace = false;
  // Most MB of SQLite's page cache while rows go into indexes kept current
  // (allocated as pages are touched); 0 leaves SQLite's default.
  int cache_mb = 0;
};

// One report per input, in the order given; files already recorded for the
// city (or named twice) are not read and carry a note saying so, and so do
// files read but not recorded (see unrecorded_reason), whose trips are not
// kept.
struct StoreResult {
  std::vector<FileReport> files;
  int stations_added = 0;  // rows the station list added
  RemovedFiles replaced;   // the files `replace` removed
  // Seconds of the commit: SQLite writing the transaction's pages out and
  // syncing the file, which a durable store waits for.
  double commit_seconds = 0;
  // An interrupt came once the commit had begun: the call completed.
  bool interrupted_after_commit = false;
};

// Stores everything or nothing: any failure, or an interrupt before the
// commit begins, rolls the whole call back before it returns, and the error
// passes through. Every wait of the call together lasts at most the
// request's timeout.
StoreResult store_trips(const StoreRequest& request, const ImportHooks& hooks,
                        const InterruptHooks& interrupts = {});

// Removes the city's stored files `names` with their trips in one
// transaction (see remove_ledger_files); waits for a busy database as a
// store does.
RemovedFiles remove_files(const std::string& path, const std::string& city,
                          const std::vector<std::string>& names,
                          double timeout_seconds);

// What a store would find in the database at `path`: the file names
// recorded for `city`, and the number of DC stations. A missing file, a
// zero-byte file or missing tables give none.
struct StoreStatus {
  std::vector<std::string> stored;
  int dc_stations = 0;
};
StoreStatus get_store_status(const std::string& path, const std::string& city,
                             double timeout_seconds);

}  // namespace cycledock

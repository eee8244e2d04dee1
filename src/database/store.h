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

// What a store made of one input: the report's `status`. Files already
// recorded for the city, or named earlier in the call, are not read; a file
// whose layout holds no trips is not read either; a file read but not
// recorded (see unrecorded_reason) keeps none of its trips.
enum class FileStatus {
  kStored,
  kAlreadyStored,
  kNamedEarlier,
  kNotRecorded,
  kNotRead,
};
// "stored", "already stored", "named earlier", "not recorded", "not read".
const char* file_status_text(FileStatus status);

// One report per input, in the order given, each with its status; a file
// not stored carries a note saying why.
struct StoreResult {
  std::vector<FileReport> files;
  std::vector<FileStatus> status;  // by input, as `files`
  int stations_added = 0;          // rows the station list added
  RemovedFiles replaced;           // the files `replace` removed
  // Seconds of the commit: SQLite writing the transaction's pages out and
  // syncing the file, which a durable store waits for.
  double commit_seconds = 0;
  // An interrupt came once the commit had begun: the call completed.
  bool interrupted_after_commit = false;
};

// The whole store of one call, every decision in it made here: which inputs
// are read (not those already stored or named earlier), their layouts (a
// file of another city's layout is refused before any trip is read), the
// station list a city's older layouts need, whether the indexes are built
// after the rows, and which files are recorded. Stores everything or
// nothing: any failure, or an interrupt before the commit begins, rolls the
// whole call back before it returns, and the error passes through. Every
// wait of the call together lasts at most the request's timeout. From the
// start of the commit the call completes and returns its report.
StoreResult store_trips(const StoreRequest& request, const ImportHooks& hooks,
                        const InterruptHooks& interrupts = {});

// Removes the city's stored files `names` with their trips in one
// transaction (see remove_ledger_files); waits for a busy database as a
// store does.
RemovedFiles remove_files(const std::string& path, const std::string& city,
                          const std::vector<std::string>& names,
                          double timeout_seconds);

}  // namespace cycledock

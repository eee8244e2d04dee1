#pragma once
// The file ledger: for each stored file, what it held (size and checksum)
// and which trips it stored, so that a file is known by its name and its
// content, and can be removed or replaced with its trips. Every ledger row
// has the row of the same id in `datafiles`.

#include <sqlite3.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "trip_import/import_driver.h"
#include "trip_import/trip_input.h"

namespace cycledock {

inline constexpr const char* kLedgerTable = "file_ledger";

// Creates the ledger when it is missing (a database of an earlier version
// gains it on its first store) and adds a column for any skip reason it
// lacks. Inside the caller's transaction.
void create_ledger(sqlite3* db);

// The ledger's record of one file.
struct LedgerEntry {
  long long file_id = 0;
  std::string name;
  long long size = 0;
  std::string checksum;
  long long first_trip_id = 0;
  long long last_trip_id = 0;
  std::string stored_at;  // UTC, "YYYY-MM-DD HH:MM:SS"
  // The file on disk when it was read (see FileStamp); -1: not recorded.
  long long disk_size = -1;
  long long mtime_ns = -1;
};

// The file on disk that holds an input (the archive, for a member): its
// bytes and modification time in nanoseconds since 1970. A stored file
// whose name, bytes and time match the ledger's is taken as the same
// content without reading it; any other is read and its checksum compared.
struct FileStamp {
  long long disk_size = -1;
  long long mtime_ns = -1;
  bool known() const { return disk_size >= 0; }
};
FileStamp file_stamp(const TripInput& input);
bool same_stamp(const LedgerEntry& entry, const FileStamp& stamp);

// Records the stamp of a stored file whose content was found the same, so
// that the next re-run need not read it.
void update_stamp(sqlite3* db, long long file_id, const FileStamp& stamp);

// The city's ledger by file name; empty when the table is missing.
std::map<std::string, LedgerEntry> get_ledger(sqlite3* db,
                                              const std::string& city);

// Names (without directory) that `datafiles` records for the city without a
// ledger row: files stored by earlier versions or by the single steps, known
// by name only.
std::vector<std::string> get_unledgered_names(sqlite3* db,
                                              const std::string& city);

// Why a file just read is not recorded as stored, or "" when it is: it
// stored no trip, or more than half of its data lines name stations that
// the DC station list lacks (a later store with the list reads it again).
std::string unrecorded_reason(const FileReport& report);

// Records a stored file under `file_id`, in `datafiles` and the ledger, with
// the stamp its file had before it was read.
void record_stored_file(sqlite3* db, const std::string& city,
                        const FileReport& report, const FileStamp& stamp,
                        long long file_id, long long first_trip_id,
                        long long last_trip_id);

// Deletes the trips with ids `first` to `last` and their side rows; returns
// the number of trips deleted.
long long remove_trip_rows(sqlite3* db, long long first, long long last);

// Deletes side rows whose trip id lies above every trip's: rows of trips
// deleted by hand, which a new trip would otherwise take as its own.
void remove_orphan_trip_details(sqlite3* db);

// The size and checksum of an input's content, read to its end as a store
// reads it; `check_interrupt` (if any) runs every kLinesPerInterruptCheck
// lines.
struct ContentId {
  long long size = 0;
  std::string checksum;
};
ContentId read_content_id(const TripInput& input,
                          const std::function<void()>& check_interrupt);

struct RemovedFile {
  std::string name;
  long long trips = 0;
};
struct RemovedFiles {
  std::vector<RemovedFile> files;
  long long stations = 0;  // rows of `stations` no trip names any more
};

// Removes the city's files `names` (as recorded, without directory) with
// their trips, their `datafiles` and ledger rows, and the stations that only
// their trips named (a city whose trips are checked against a station list
// keeps its list). Throws, before anything is removed, for a name that the
// ledger does not hold. Inside the caller's transaction.
RemovedFiles remove_ledger_files(sqlite3* db, const std::string& city,
                                 const std::vector<std::string>& names);

}  // namespace cycledock

#pragma once
// Shared pieces of the fuzz targets: an in-memory database with the schema
// and the trip insert statement, fed one line the way the driver does.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.h"
#include "sqlite_handles.h"
#include "trip_row.h"

namespace cycledock::fuzz {

class LineHarness {
 public:
  LineHarness()
      : db_(open_database(":memory:", /* create */ true)),
        insert_((create_schema(db_), Statement(db_, kTripInsertSql))),
        row_(insert_.get()) {
    if (!insert_) std::abort();
  }

  // Each input runs in a transaction that is rolled back, so the in-memory
  // database stays empty however long the fuzzer runs.
  void begin_input() {
    if (!exec_sql(db_, "BEGIN").ok()) std::abort();
  }
  void end_input() {
    if (!exec_sql(db_, "ROLLBACK").ok()) std::abort();
  }

  template <class Reader>
  void run(std::string_view city, std::string_view line, Reader reader) {
    // A heap copy of exactly the line's bytes (no terminating NUL, no spare
    // capacity), so a read past the view's end is caught by ASan.
    std::vector<char> copy(line.begin(), line.end());
    std::string_view view(copy.data(), copy.size());
    row_.begin_line();
    row_.bind_view(kCity, city);
    int result = 1;
    try {
      result = reader(row_, view);
    } catch (const std::runtime_error&) {
      // A refused line is a legitimate outcome; any other exception is not.
    }
    if (result == 0) {
      row_.finish_line();
      // Stepping reads every bound view: ASan sees one that dangles.
      if (sqlite3_step(insert_.get()) != SQLITE_DONE) std::abort();
    }
    sqlite3_reset(insert_.get());
  }

  sqlite3* db() { return db_; }

 private:
  Connection db_;
  Statement insert_;
  TripRow row_;
};

// Splits fuzz input into lines (without their endings), as the driver's
// line reader does.
template <class Fn>
void for_each_line(const uint8_t* data, size_t size, Fn fn) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fn(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace cycledock::fuzz

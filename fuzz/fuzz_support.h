#pragma once
// Shared pieces of the fuzz targets: an in-memory database with the schema
// and the trip insert statement, fed one line the way the driver does.

#include <string>
#include <string_view>

#include "database/database.h"
#include "sqlite_handles.h"
#include "trip_import/trip_row.h"

namespace cycledock::fuzz {

class LineHarness {
 public:
  LineHarness()
      : db_(open_database(":memory:", /* create */ true)),
        insert_((create_schema(db_), Statement(db_, kTripInsertSql))),
        row_(insert_.get()) {}

  template <class Reader>
  void run(std::string_view city, std::string_view line, Reader reader) {
    // A private copy, so reading past the view's end is caught by ASan.
    line_.assign(line.data(), line.size());
    std::string_view view(line_.data(), line_.size());
    row_.begin_line();
    row_.bind_view(kCity, city);
    int result = 1;
    try {
      result = reader(row_, view);
    } catch (const std::runtime_error&) {
      // A refused line is a legitimate outcome.
    }
    if (result == 0) {
      row_.finish_line();
      sqlite3_step(insert_.get());
    }
    sqlite3_reset(insert_.get());
  }

  sqlite3* db() { return db_; }

 private:
  Connection db_;
  Statement insert_;
  TripRow row_;
  std::string line_;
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

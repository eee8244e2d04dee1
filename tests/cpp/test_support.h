#pragma once
// Shared fixtures: an in-memory database with the trip schema, and a harness
// that feeds one line to a reader exactly as the import driver does.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cities/layouts.h"
#include "database/database.h"
#include "sqlite_handles.h"
#include "trip_row.h"

namespace cycledock::testing {

using Value = std::optional<std::string>;  // nullopt is SQL NULL
using Row = std::vector<Value>;

inline cycledock::Connection memory_db() {
  cycledock::Connection db = cycledock::open_database(":memory:", true);
  cycledock::create_schema(db);
  return db;
}

// All rows of a query, every column as text (NULL as nullopt).
inline std::vector<Row> query(sqlite3* db, const std::string& sql) {
  cycledock::Statement statement(db, sql);
  EXPECT_TRUE(static_cast<bool>(statement))
      << sql << ": " << sqlite3_errmsg(db);
  std::vector<Row> rows;
  if (!statement) return rows;
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    Row row;
    for (int i = 0; i < sqlite3_column_count(statement.get()); ++i) {
      const unsigned char* text = sqlite3_column_text(statement.get(), i);
      row.push_back(text ? Value(reinterpret_cast<const char*>(text))
                         : std::nullopt);
    }
    rows.push_back(row);
  }
  return rows;
}

class ReaderHarness {
 public:
  ReaderHarness()
      : db_(memory_db()),
        insert_(db_, cycledock::kTripInsertSql),
        details_(db_, cycledock::kDetailInsertSql),
        row_(insert_.get(), details_.get()) {}

  // Binds the city, calls `reader(row, line)`, steps when it returns 0 and
  // resets, as the driver does. Returns the reader's result.
  template <class Reader>
  int run(const std::string& city, const std::string& line, Reader reader) {
    line_ = line;  // the driver keeps the line alive until the step
    row_.begin_line();
    row_.bind_view(cycledock::kCity, city_ = city);
    int result = reader(row_, std::string_view(line_));
    if (result == 0) {
      row_.finish_line();
      EXPECT_EQ(sqlite3_step(insert_.get()), SQLITE_DONE)
          << sqlite3_errmsg(db_);
      if (row_.has_details()) {
        sqlite3_bind_int64(details_.get(), 1, sqlite3_last_insert_rowid(db_));
        EXPECT_EQ(sqlite3_step(details_.get()), SQLITE_DONE)
            << sqlite3_errmsg(db_);
        sqlite3_reset(details_.get());
      }
    }
    sqlite3_reset(insert_.get());
    return result;
  }

  // Columns city .. gender of the stored trips, in id order.
  std::vector<Row> trips() {
    return query(db_,
                 "SELECT city, trip_duration, start_time, stop_time, "
                 "start_station_id, end_station_id, bike_id, user_type, "
                 "birth_year, gender FROM trips ORDER BY id");
  }
  Row last_trip() {
    auto rows = trips();
    return rows.empty() ? Row() : rows.back();
  }
  // The side row of the last stored trip, ride_id .. end_lng; empty when it
  // has none.
  Row last_details() {
    auto rows = query(db_,
                      "SELECT ride_id, rideable_type, start_lat, start_lng, "
                      "end_lat, end_lng FROM trip_details WHERE trip_id = "
                      "(SELECT max(id) FROM trips)");
    return rows.empty() ? Row() : rows.back();
  }

  sqlite3* db() { return db_; }

 private:
  cycledock::Connection db_;
  cycledock::Statement insert_;
  cycledock::Statement details_;
  cycledock::TripRow row_;
  std::string line_;
  std::string city_;
};

// `text` read in `form`: the stored text, or "<unreadable>".
inline std::string normalised(cycledock::TimeForm form, std::string_view text) {
  std::string buffer = "stale";
  std::string_view out;
  int64_t seconds = 0;
  if (!cycledock::read_time(form, text, &buffer, &out, &seconds)) {
    return "<unreadable>";
  }
  return std::string(out);
}

// What a station map holds, one text per key in the form of an SQL row:
// "('city','key','latest name',latitude,longitude)", NULL for no position.
using StationRows = std::map<std::string, std::string>;
inline StationRows station_rows(const cycledock::StationValueMap& map) {
  StationRows rows;
  for (const auto& [key, entry] : map) {
    std::string row = "(";
    cycledock::append_sql_literal(row, entry.city);
    row += ",";
    cycledock::append_sql_literal(row, key);
    row += ",";
    cycledock::append_sql_literal(row, entry.latest_name().name);
    const cycledock::StationName* place = entry.position();
    row += "," + (place ? place->latitude : "NULL") + "," +
           (place ? place->longitude : "NULL") + ")";
    rows[key] = row;
  }
  return rows;
}

// Runs `line` through the reader of the layout table row `layout` as the
// driver does, with `context`'s city, stations and DC register.
inline cycledock::SkipReason read_by_layout(cycledock::TripRow& row,
                                            std::string_view line,
                                            std::string_view layout,
                                            cycledock::ReadContext context) {
  context.layout = cycledock::layout_named(layout);
  EXPECT_NE(context.layout, nullptr) << layout;
  return context.layout->read(row, line, context);
}

// Runs one line through the reader of a layout table row, as the driver does.
struct LayoutReader {
  ReaderHarness h;
  cycledock::StationValueMap stations;
  cycledock::DcStationIds dc_ids = {"dc31117", "dc31228"};
  cycledock::DcStationTable dc_table;

  int run(const std::string& city, std::string_view layout,
          const std::string& line) {
    cycledock::ReadContext context;
    context.city = cycledock::find_city(city);
    context.stations = &stations;
    context.dc_ids = &dc_ids;
    context.dc_table = &dc_table;
    return h.run(city, line, [&](cycledock::TripRow& row, std::string_view l) {
      return read_by_layout(row, l, layout, context);
    });
  }
};

}  // namespace cycledock::testing

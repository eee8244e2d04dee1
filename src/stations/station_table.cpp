#include <stdexcept>

#include "sqlite_handles.h"
#include "stations/stations.h"
#include "text_encoding.h"
#include "text_utils.h"

namespace cycledock {
namespace {

// Coordinates are bound as text and read as the SQL number literal of the
// same text would be (a REAL with a point or an exponent, else an
// INTEGER), so that the text stored is the one a literal stored.
constexpr const char* kStationInsert =
    "INSERT OR IGNORE INTO stations (city, stn_id, name, latitude, longitude) "
    "VALUES (?1, ?2, ?3, "
    "CASE WHEN ?4 GLOB '*[.eE]*' THEN CAST(?4 AS REAL) "
    "ELSE CAST(?4 AS INTEGER) END, "
    "CASE WHEN ?5 GLOB '*[.eE]*' THEN CAST(?5 AS REAL) "
    "ELSE CAST(?5 AS INTEGER) END)";

// The next field of a row value that add_station wrote: a quoted literal
// (its quotes undoubled into `scratch`) or a plain decimal, then the comma
// or closing parenthesis after it.
std::string_view next_field(std::string_view* row, std::string* scratch) {
  if (!row->empty() && (row->front() == '(' || row->front() == ',')) {
    row->remove_prefix(1);
  }
  if (row->empty() || row->front() != '\'') {
    size_t end = row->find_first_of(",)");
    std::string_view field = row->substr(0, end);
    row->remove_prefix(end == std::string_view::npos ? row->size() : end);
    return field;
  }
  scratch->clear();
  size_t i = 1;
  while (i < row->size()) {
    if ((*row)[i] == '\'') {
      if (i + 1 < row->size() && (*row)[i + 1] == '\'') {
        scratch->push_back('\'');
        i += 2;
        continue;
      }
      ++i;
      break;
    }
    scratch->push_back((*row)[i++]);
  }
  row->remove_prefix(i);
  return *scratch;
}

void bind_copy(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text(statement, index, text.data(),
                    static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

int get_stn_table_size(sqlite3* db) {
  Statement query(db, "SELECT COUNT(*) FROM stations");
  if (!query || sqlite3_step(query.get()) != SQLITE_ROW) return 0;
  return sqlite3_column_int(query.get(), 0);
}

void append_sql_literal(std::string& out, std::string_view text) {
  out.push_back('\'');
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
}

bool add_station(StationValueMap* stations, std::string_view key,
                 std::string_view city, std::string_view name,
                 std::string_view latitude, std::string_view longitude) {
  // A known station is the common case on every line: ask for it first.
  if (stations->contains(key)) return false;
  if (!is_plain_decimal(latitude) || !is_plain_decimal(longitude)) return false;
  auto at = stations->lower_bound(key);
  // The older files are Windows-1252 where they are not UTF-8.
  std::string value = "(";
  append_sql_literal(value, city);
  value.push_back(',');
  append_sql_literal(value, key);
  value.push_back(',');
  append_sql_literal(value, as_utf8(name));
  value.push_back(',');
  value.append(latitude);
  value.push_back(',');
  value.append(longitude);
  value.push_back(')');
  stations->emplace_hint(at, std::string(key), std::move(value));
  return true;
}

int import_to_station_table(sqlite3* db, const StationValueMap& stations) {
  if (stations.empty()) return 0;
  Statement insert(db, kStationInsert);
  if (!insert) {
    throw std::runtime_error("Unable to insert stations into station table");
  }
  std::string city, key, name;
  for (const auto& entry : stations) {
    std::string_view row = entry.second;
    // Each view is bound (and copied by SQLite) before the next is read.
    bind_copy(insert.get(), 1, next_field(&row, &city));
    bind_copy(insert.get(), 2, next_field(&row, &key));
    bind_copy(insert.get(), 3, next_field(&row, &name));
    bind_copy(insert.get(), 4, next_field(&row, &name));
    bind_copy(insert.get(), 5, next_field(&row, &name));
    const int rc = sqlite3_step(insert.get());
    sqlite3_reset(insert.get());
    if (rc != SQLITE_DONE) {
      throw std::runtime_error("Unable to insert stations into station table");
    }
  }
  insert.finalize();
  // Only meaningful where a spatial extension is loaded; failures are ignored.
  exec_sql(
      db, "SELECT AddGeometryColumn('stations', 'geom', 4326, 'POINT', 'XY');");
  return exec_sql(
             db,
             "UPDATE stations SET geom = MakePoint(longitude, latitude, 4326);")
      .code;
}

}  // namespace cycledock

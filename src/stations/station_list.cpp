// Station lists handed over from R, written in multi-row statements so that
// hundreds of stations cost only a few executions.

#include <algorithm>
#include <stdexcept>

#include "database/database.h"
#include "sqlite_handles.h"
#include "stations/stations.h"
#include "text_utils.h"

namespace cycledock {
namespace {

constexpr size_t kFirstBatch = 101;
constexpr size_t kLaterBatch = 100;

// The texts are bound, so no name can ever be read as SQL; the coordinates
// are written as numeric literals (checked to be plain decimals first) so
// the database converts them to the column's text exactly as it converts a
// number.
std::string batch_sql(const StationColumns& columns, size_t begin, size_t end) {
  std::string sql =
      "INSERT OR IGNORE INTO stations (city, stn_id, name, longitude, "
      "latitude) VALUES ";
  for (size_t i = begin; i < end; ++i) {
    if (i > begin) sql.push_back(',');
    sql.append("(?,?,?,").append(columns.lon[i]).push_back(',');
    sql.append(columns.lat[i]).push_back(')');
  }
  sql.push_back(';');
  return sql;
}

bool has_plain_coordinates(const StationColumns& columns, size_t begin,
                           size_t end) {
  for (size_t i = begin; i < end; ++i) {
    if (!is_plain_decimal(columns.lon[i]) ||
        !is_plain_decimal(columns.lat[i])) {
      return false;
    }
  }
  return true;
}

void bind_text(sqlite3_stmt* statement, int param, const std::string& text) {
  sqlite3_bind_text(statement, param, text.data(),
                    static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Rows [begin, end) in one statement; false when it is refused or would
// carry a coordinate that is no plain decimal number.
bool insert_batch(sqlite3* db, const StationColumns& columns,
                  const std::string& city, size_t begin, size_t end) {
  if (!has_plain_coordinates(columns, begin, end)) return false;
  Statement insert(db, batch_sql(columns, begin, end));
  if (!insert) return false;
  int param = 1;
  std::string key;
  for (size_t i = begin; i < end; ++i) {
    key.assign(city).append(columns.id[i]);
    bind_text(insert.get(), param++, city);
    bind_text(insert.get(), param++, key);
    bind_text(insert.get(), param++, columns.name[i]);
  }
  return sqlite3_step(insert.get()) == SQLITE_DONE;
}

}  // namespace

int import_stn_df(sqlite3* db, const StationColumns& columns,
                  const std::string& city) {
  const size_t rows = columns.id.size();
  if (columns.name.size() != rows || columns.lon.size() != rows ||
      columns.lat.size() != rows) {
    throw std::invalid_argument(
        "Station columns id, name, lon and lat differ in length");
  }
  const std::string error = "Unable to insert stations for " + city;
  const int before = get_stn_table_size(db);

  // Outside a transaction each statement commits on its own: a failure keeps
  // the earlier batches.
  size_t begin = 0;
  size_t batch = kFirstBatch;
  while (begin < rows) {
    size_t end = std::min(rows, begin + batch);
    if (!insert_batch(db, columns, city, begin, end)) {
      throw std::runtime_error(error);
    }
    begin = end;
    batch = kLaterBatch;
  }

  return get_stn_table_size(db) - before;
}

int import_stn_df(const char* path, const StationColumns& columns,
                  const std::string& city) {
  Connection db = open_database(path);
  const int added = import_stn_df(db.get(), columns, city);
  db.close();
  return added;
}

}  // namespace cycledock

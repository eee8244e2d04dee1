#include <cstdint>
#include <stdexcept>
#include <string>

#include "database/call_connection.h"
#include "database/database.h"
#include "sqlite_handles.h"

namespace cycledock {

std::int64_t record_data_files(sqlite3* db,
                               const std::vector<std::string>& file_names,
                               const std::string& city, std::int64_t first_id) {
  // Ids run up from first_id; they must not wrap. (Ids below 1 are the
  // caller's to refuse: register_files() does.)
  if (first_id > INT64_MAX - static_cast<std::int64_t>(file_names.size())) {
    throw std::runtime_error(
        "Unable to record data files: no room for their ids from " +
        std::to_string(first_id));
  }
  std::int64_t next_id = first_id;
  if (!file_names.empty()) {
    // Bound values keep every name byte for byte, quotes included.
    Statement insert(db,
                     "INSERT INTO datafiles (id,city,name) VALUES (?,?,?);");
    if (!insert) {
      throw std::runtime_error("Unable to record data files: " +
                               last_error(db));
    }
    for (const std::string& name : file_names) {
      sqlite3_bind_int64(insert.get(), 1, next_id);
      sqlite3_bind_text(insert.get(), 2, city.data(),
                        static_cast<int>(city.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert.get(), 3, name.data(),
                        static_cast<int>(name.size()), SQLITE_STATIC);
      const int rc = sqlite3_step(insert.get());
      const int code = sqlite3_extended_errcode(db);
      const std::string reason = last_error(db);
      sqlite3_reset(insert.get());
      if (rc == SQLITE_DONE) {
        ++next_id;
      } else if (code == SQLITE_CONSTRAINT_PRIMARYKEY) {
        throw std::runtime_error("Unable to record data file " + name +
                                 ": id " + std::to_string(next_id) +
                                 " is taken in datafiles");
      } else {
        throw std::runtime_error("Unable to record data file " + name + ": " +
                                 reason);
      }
    }
  }
  return next_id;
}

std::int64_t import_to_file_table(const std::string& path,
                                  const std::vector<std::string>& file_names,
                                  const std::string& city,
                                  std::int64_t first_id, bool next_free,
                                  double timeout_seconds) {
  CallWaits waits(path, timeout_seconds);
  Connection db = open_for_call(path, /* create */ false, waits);
  refuse_newer_schema_for_call(db, waits);
  std::int64_t next_id = 0;
  try {
    // Immediate: two calls that both take the next free id run one after
    // the other, so neither loses its names.
    Transaction transaction(db, /* immediate */ true);
    next_id = record_data_files(db, file_names, city,
                                next_free ? get_next_file_id(db) : first_id);
    transaction.commit();
  } catch (...) {
    waits.rethrow(db);
  }
  return next_id;
}

std::int64_t get_next_file_id(sqlite3* db) {
  // A largest id of INT64_MAX has no next: SQLite's sum turns to a real,
  // read back as INT64_MAX, which the range check above refuses.
  Statement query(db, "SELECT COALESCE(MAX(id), 0) + 1 FROM datafiles");
  if (!query || sqlite3_step(query.get()) != SQLITE_ROW) return 1;
  return sqlite3_column_int64(query.get(), 0);
}

}  // namespace cycledock

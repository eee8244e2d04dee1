#include <stdexcept>

#include "database/database.h"
#include "sqlite_handles.h"

namespace cycledock {

int record_data_files(sqlite3* db, const std::vector<std::string>& file_names,
                      const std::string& city, int first_id) {
  int next_id = first_id;
  if (!file_names.empty()) {
    // Bound values keep every name byte for byte, quotes included.
    Statement insert(db,
                     "INSERT INTO datafiles (id,city,name) VALUES (?,?,?);");
    if (!insert) {
      throw std::runtime_error("Unable to record data files: " +
                               last_error(db));
    }
    for (const std::string& name : file_names) {
      sqlite3_bind_int(insert.get(), 1, next_id);
      sqlite3_bind_text(insert.get(), 2, city.data(),
                        static_cast<int>(city.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert.get(), 3, name.data(),
                        static_cast<int>(name.size()), SQLITE_STATIC);
      int rc = sqlite3_step(insert.get());
      int primary = sqlite3_extended_errcode(db);
      sqlite3_reset(insert.get());
      if (rc == SQLITE_DONE) {
        ++next_id;
      } else if (primary != SQLITE_CONSTRAINT_PRIMARYKEY) {
        // Only a taken id is an expected refusal; anything else is a fault.
        throw std::runtime_error("Unable to record data file " + name + ": " +
                                 last_error(db));
      }
    }
  }
  return next_id;
}

int import_to_file_table(const char* path,
                         const std::vector<std::string>& file_names,
                         const std::string& city, int first_id) {
  Connection db = open_database(path);
  int next_id = record_data_files(db, file_names, city, first_id);
  db.close();
  return next_id;
}

namespace {

int query_int(sqlite3* db, const char* sql) {
  Statement query(db, sql);
  if (!query || sqlite3_step(query.get()) != SQLITE_ROW) return 0;
  return sqlite3_column_int(query.get(), 0);
}

}  // namespace

int get_next_file_id(sqlite3* db) {
  return query_int(db, "SELECT COALESCE(MAX(id), 0) + 1 FROM datafiles");
}

}  // namespace cycledock

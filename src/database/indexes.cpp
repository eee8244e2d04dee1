#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "database/database.h"
#include "sqlite_handles.h"
#include "text_utils.h"

namespace cycledock {
namespace {

constexpr const char* kIndexError = "Unable to execute index query: ";

// Table and column texts come from the caller: the statement must be exactly
// one statement, so nothing appended to them can run on its own.
void execute_index_statement(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()) + 1,
                              &raw, &tail);
  Statement index(raw);
  bool single = rc == SQLITE_OK && index && tail != nullptr;
  if (single) {
    while (*tail == ' ' || *tail == '\t' || *tail == '\n' || *tail == '\r') {
      ++tail;
    }
    single = *tail == '\0';
  }
  if (!single || sqlite3_step(index.get()) != SQLITE_DONE) {
    throw std::runtime_error(kIndexError + sql);
  }
}

std::string index_statement(const std::string& name, const std::string& table,
                            const std::string& column, bool rebuild) {
  if (rebuild) return "REINDEX " + name;
  return "CREATE INDEX " + name + " ON " + table + "(" + column + ")";
}

}  // namespace

std::string index_name(const std::string& table, const std::string& column) {
  std::string name = "idx_" + table + "_" + column;
  replace_all(name, "(", "_");
  replace_all(name, ")", "_");
  replace_all(name, " ", "_");
  return name;
}

int create_db_indexes(const char* path, const std::vector<std::string>& tables,
                      const std::vector<std::string>& columns, bool rebuild,
                      const std::function<void()>& check_interrupt) {
  if (tables.size() < columns.size()) {
    throw std::runtime_error(
        "Unable to create indexes: fewer table names than column names");
  }
  Connection db = open_database(path);
  for (size_t i = 0; i < columns.size(); ++i) {
    if (check_interrupt) check_interrupt();
    const std::string name = index_name(tables[i], columns[i]);
    execute_index_statement(
        db, index_statement(name, tables[i], columns[i], rebuild));
  }
  db.close();
  return 0;
}

bool index_exists(sqlite3* db, const std::string& name) {
  Statement query(db,
                  "SELECT 1 FROM sqlite_master WHERE type = 'index' AND "
                  "name = ?");
  if (!query) throw std::runtime_error(kIndexError + last_error(db));
  sqlite3_bind_text(query.get(), 1, name.data(), static_cast<int>(name.size()),
                    SQLITE_TRANSIENT);
  return sqlite3_step(query.get()) == SQLITE_ROW;
}

void drop_trip_indexes(sqlite3* db) {
  for (const char* column : kTripIndexColumns) {
    execute_index_statement(
        db, "DROP INDEX IF EXISTS " + index_name("trips", column));
  }
  execute_index_statement(db,
                          std::string("DROP INDEX IF EXISTS ") + kCountIndex);
}

int create_missing_trip_indexes(sqlite3* db,
                                const std::function<void()>& check_interrupt,
                                const IndexProgress& built) {
  // Name and statement of each missing index.
  std::vector<std::pair<std::string, std::string>> missing;
  for (const char* column : kTripIndexColumns) {
    const std::string name = index_name("trips", column);
    if (!index_exists(db, name)) {
      missing.emplace_back(name, index_statement(name, "trips", column, false));
    }
  }
  if (!index_exists(db, kCountIndex)) {
    missing.emplace_back(kCountIndex, count_index_sql());
  }
  const int total = static_cast<int>(missing.size());
  int created = 0;
  for (const auto& [name, statement] : missing) {
    if (check_interrupt) check_interrupt();
    if (built) built(created, total, name);
    execute_index_statement(db, statement);
    ++created;
  }
  if (built && total > 0) built(created, total, "");
  return created;
}

int create_city_index(const char* path, bool rebuild) {
  Connection db = open_database(path);
  execute_index_statement(
      db, rebuild ? "REINDEX idx_trips_city"
                  : "CREATE INDEX idx_trips_city ON trips(city)");
  db.close();
  return 0;
}

}  // namespace cycledock

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "database/call_connection.h"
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
  if (!single) {
    throw std::runtime_error(
        kIndexError + sql +
        (rc != SQLITE_OK ? ": " + last_error(db) : ": not one statement"));
  }
  if (sqlite3_step(index.get()) != SQLITE_DONE) {
    // SQLite's reason: a full disk, a read-only file, an interrupt.
    throw std::runtime_error(kIndexError + sql + ": " + last_error(db));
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

int create_db_indexes(const std::string& path,
                      const std::vector<std::string>& tables,
                      const std::vector<std::string>& columns, bool rebuild,
                      const InterruptHooks& interrupts) {
  if (tables.size() < columns.size()) {
    throw std::runtime_error(
        "Unable to create indexes: fewer table names than column names");
  }
  CallWaits waits(path, kDefaultTimeoutSeconds, interrupts);
  Connection db = open_for_call(path, /* create */ false, waits);
  int done = 0;
  try {
    // All or none: an index that fails, or an interrupt, keeps none of the
    // call's indexes, and a re-run passes over those that exist.
    Transaction transaction(db, /* immediate */ true);
    for (size_t i = 0; i < columns.size(); ++i) {
      waits.check_interrupt();
      const std::string name = index_name(tables[i], columns[i]);
      if (!rebuild && index_exists(db, name)) continue;
      execute_index_statement(
          db, index_statement(name, tables[i], columns[i], rebuild));
      ++done;
    }
    waits.check_interrupt();
    waits.pass_commit_point(db);
    transaction.commit();
  } catch (...) {
    waits.rethrow(db);
  }
  return done;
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

int create_city_index(const std::string& path, bool rebuild,
                      const InterruptHooks& interrupts) {
  return create_db_indexes(path, {"trips"}, {"city"}, rebuild, interrupts);
}

}  // namespace cycledock

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "database/call_connection.h"
#include "database/database.h"
#include "sqlite_handles.h"
#include "text_utils.h"

namespace cycledock {
namespace {

constexpr const char* kIndexError = "Unable to execute index query: ";

// An index build sorts its rows in pieces of the page cache's size, each
// sorted in memory without a call of the progress handler: at SQLite's
// default (2 MB) one piece takes up to a second under load, and an
// interrupt waits for it. Pieces of this size sort within milliseconds,
// and the build is no slower.
constexpr long long kIndexSortKib = 512;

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

// SQLite's sorter sorts an index build's pieces on worker threads while in
// scope, then works alone again. Workers pay only where comparing two keys
// is dear: over 5M New York trips on a quiet machine (load average 3-7),
// the index on city, stations and start time built in 11.0 s with four
// workers against 20.4 s alone, while a one-column index took as long
// either way (start_station_id 5.7 s against 5.5 s) for twice the CPU; the
// five indexes in turn took 28.0-28.5 s and 62-64 s of CPU with workers
// for all, 28.1-29.9 s and 43-45 s with workers for the first one only.
// More workers would take cores from the caller's other work for little
// more.
class SorterThreads {
 public:
  SorterThreads(sqlite3* db, bool wanted) : db_(db) {
    if (!wanted) return;
    const unsigned cores = std::thread::hardware_concurrency();
    const int workers =
        static_cast<int>(std::min(4u, cores > 1 ? cores - 1 : 0u));
    Statement query(db, "PRAGMA threads");
    if (workers == 0 || !query || sqlite3_step(query.get()) != SQLITE_ROW) {
      return;
    }
    old_ = sqlite3_column_int(query.get(), 0);
    if (old_ >= workers) return;
    set(workers);
    changed_ = true;
  }
  SorterThreads(const SorterThreads&) = delete;
  SorterThreads& operator=(const SorterThreads&) = delete;
  ~SorterThreads() {
    if (changed_) set(old_);
  }

 private:
  void set(int workers) {
    const std::string sql = "PRAGMA threads = " + std::to_string(workers);
    sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3* db_;
  int old_ = 0;
  bool changed_ = false;
};

// The columns of the key of index `name`.
int index_key_columns(sqlite3* db, const std::string& name) {
  Statement query(db, "SELECT COUNT(*) FROM pragma_index_info(?)");
  if (!query) throw std::runtime_error(kIndexError + last_error(db));
  sqlite3_bind_text(query.get(), 1, name.data(), static_cast<int>(name.size()),
                    SQLITE_TRANSIENT);
  return sqlite3_step(query.get()) == SQLITE_ROW
             ? sqlite3_column_int(query.get(), 0)
             : 0;
}

// An identifier as SQL: in double quotes, a quote inside doubled.
std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// `term` is SQL already: a quoted column, or a term made by index_term.
std::string index_statement(const std::string& name, const std::string& table,
                            const std::string& term, bool rebuild) {
  if (rebuild) return "REINDEX " + quoted_name(name);
  return "CREATE INDEX " + quoted_name(name) + " ON " + quoted_name(table) +
         "(" + term + ")";
}

// SQLite's names are the same whatever the case of their ASCII letters.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The functions of one column an index term may apply, and its collations.
constexpr std::string_view kTermFunctions[] = {
    "date",  "time",  "datetime", "julianday", "unixepoch",
    "lower", "upper", "length",   "abs",       "trim"};
constexpr std::string_view kCollations[] = {"BINARY", "NOCASE", "RTRIM"};

template <size_t N>
const std::string_view* find_word(const std::string_view (&words)[N],
                                  std::string_view word) {
  for (const std::string_view& known : words) {
    if (same_word(known, word)) return &known;
  }
  return nullptr;
}

// The columns of `table` as SQLite names them; none when there is no such
// table.
std::vector<std::string> table_columns(sqlite3* db, const std::string& table) {
  Statement query(db, "SELECT name FROM pragma_table_info(?)");
  if (!query) throw std::runtime_error(kIndexError + last_error(db));
  sqlite3_bind_text(query.get(), 1, table.data(),
                    static_cast<int>(table.size()), SQLITE_TRANSIENT);
  std::vector<std::string> columns;
  while (sqlite3_step(query.get()) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(query.get(), 0);
    columns.emplace_back(name ? reinterpret_cast<const char*>(name) : "");
  }
  return columns;
}

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

// Splits an index term into words: names of ASCII letters, digits and "_",
// and the brackets "(" and ")". False when it holds anything else.
bool term_words(std::string_view text, std::vector<std::string_view>* words) {
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++at;
    } else if (c == '(' || c == ')') {
      words->push_back(text.substr(at++, 1));
    } else if (is_name_byte(c)) {
      const size_t start = at;
      while (at < text.size() && is_name_byte(text[at])) ++at;
      words->push_back(text.substr(start, at - start));
    } else {
      return false;
    }
  }
  return true;
}

// The SQL of the index term `column` of `table`: a column of the table, or
// one of kTermFunctions of a column, then optionally COLLATE and one of
// kCollations, and ASC or DESC. Every name is checked against the table's
// columns and quoted, so no text of the caller reaches the SQL as it is.
std::string index_term(sqlite3* db, const std::string& table,
                       const std::string& column) {
  const std::string where = table + "(" + column + ")";
  const std::vector<std::string> columns = table_columns(db, table);
  if (columns.empty()) {
    throw std::runtime_error("Unable to create index on " + where +
                             ": no such table: " + table);
  }
  auto column_named = [&](std::string_view name) -> const std::string* {
    for (const std::string& known : columns) {
      if (same_word(known, name)) return &known;
    }
    return nullptr;
  };
  // A column name as it stands, whatever it holds.
  if (const std::string* whole = column_named(column)) {
    return quoted_name(*whole);
  }
  auto not_a_column = [&](std::string_view name) {
    std::string list;
    for (const std::string& known : columns) {
      list.append(list.empty() ? "" : ", ").append(known);
    }
    return std::runtime_error("Unable to create index on " + where + ": \"" +
                              std::string(name) + "\" is not a column of " +
                              table + " (its columns: " + list + ")");
  };
  auto refused = [&] {
    std::string functions;
    for (const std::string_view& name : kTermFunctions) {
      functions.append(functions.empty() ? "" : ", ").append(name);
    }
    return std::runtime_error(
        "Unable to create index on " + where + ": \"" + column +
        "\" is neither a column of " + table + " nor one of " + functions +
        " of a column, optionally followed by COLLATE BINARY, NOCASE or "
        "RTRIM and by ASC or DESC");
  };
  auto is_bracket = [](std::string_view word) {
    return word == "(" || word == ")";
  };
  std::vector<std::string_view> words;
  if (!term_words(column, &words) || words.empty() || is_bracket(words[0])) {
    throw refused();
  }
  const size_t n = words.size();
  std::string sql;
  size_t i = 0;
  if (n >= 2 && words[1] == "(") {
    const std::string_view* function = find_word(kTermFunctions, words[0]);
    if (function == nullptr || n < 4 || is_bracket(words[2]) ||
        words[3] != ")") {
      throw refused();
    }
    const std::string* known = column_named(words[2]);
    if (known == nullptr) throw not_a_column(words[2]);
    sql = std::string(*function) + "(" + quoted_name(*known) + ")";
    i = 4;
  } else {
    const std::string* known = column_named(words[0]);
    if (known == nullptr) throw not_a_column(words[0]);
    sql = quoted_name(*known);
    i = 1;
  }
  if (i < n && same_word(words[i], "COLLATE")) {
    const std::string_view* collation =
        i + 1 < n ? find_word(kCollations, words[i + 1]) : nullptr;
    if (collation == nullptr) throw refused();
    sql += " COLLATE " + std::string(*collation);
    i += 2;
  }
  if (i < n && (same_word(words[i], "ASC") || same_word(words[i], "DESC"))) {
    sql += same_word(words[i], "ASC") ? " ASC" : " DESC";
    ++i;
  }
  if (i != n) throw refused();
  return sql;
}

}  // namespace

long long trip_rows_estimate(sqlite3* db) {
  Statement query(db, "SELECT COALESCE(MAX(id), 0) FROM trips");
  if (!query || sqlite3_step(query.get()) != SQLITE_ROW) return 0;
  return sqlite3_column_int64(query.get(), 0);
}

namespace {

bool trips_empty(sqlite3* db) {
  Statement query(db, "SELECT 1 FROM trips LIMIT 1");
  return !query || sqlite3_step(query.get()) != SQLITE_ROW;
}

// Bytes of a line, about the shortest of any layout, so that where a file's
// own lines cannot be sampled (an archive) the number of lines is rather
// over- than underestimated.
constexpr long long kBytesPerLine = 100;
// Bytes sampled from the start of a plain file for its line length.
constexpr size_t kSampleBytes = 1 << 16;

// The lines of a plain file, from the length of the lines of its first
// kSampleBytes; by kBytesPerLine when it cannot be sampled.
long long estimated_lines(const std::string& path, long long size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return size / kBytesPerLine;
  std::string sample(kSampleBytes, '\0');
  in.read(&sample[0], static_cast<std::streamsize>(sample.size()));
  sample.resize(static_cast<size_t>(in.gcount()));
  const long long ends = std::count(sample.begin(), sample.end(), '\n');
  if (ends < 2) return size / kBytesPerLine;
  return size * ends / static_cast<long long>(sample.size());
}

// Whether a batch is large beside the table: then dropping the indexes and
// building them after the rows is faster than keeping them current. A kept
// row costs somewhat more the larger the table while the page cache holds
// the indexes (29-31 us at 5M trips, 39-44 us at 20M); a build costs every row
// of the table (7-10 us a row from 5.5M to 26M rows). Measured by the shell
// with New York rows in one transaction each, kept ones with a 1 GB cache (load
// average 1-5): into 5M indexed trips, 0.5M lines took 15.3 s kept and 40.8 s
// rebuilt, 1M 29.4 and 41.2 s, 2M 59.6 and 69.9 s; into 20M, 1M lines 43.7 and
// 176.3 s, 3M 127.3 s kept, 6M 234.4 and 254.5 s. A store's kept rows cost
// about 14% more than the shell's (3M into 20M: 145.6 s), so the two break even
// between a quarter and a third of the table's rows at 20M and near 40% at
// 5M; rebuilt, a batch takes more CPU and far less memory.
bool batch_is_large(const std::vector<TripInput>& files, long long table_rows) {
  // An archive counts once, by its packed size: an estimate on the low side.
  std::set<std::string> sizes_taken;
  long long lines = 0;
  for (const TripInput& input : files) {
    if (!sizes_taken.insert(input.path).second) continue;
    std::error_code failed;
    const auto size = std::filesystem::file_size(input.path, failed);
    if (failed) continue;
    const long long bytes = static_cast<long long>(size);
    lines += input.in_archive() ? bytes / kBytesPerLine
                                : estimated_lines(input.path, bytes);
  }
  return lines >= table_rows / 3;
}

}  // namespace

bool build_indexes_after(sqlite3* db, const std::vector<TripInput>& files) {
  // Into an empty table, or for a batch large beside the table, the indexes
  // are built after the rows, which is faster than keeping them current row
  // by row; otherwise the table keeps its indexes current, so that a store
  // costs its own rows only.
  return !files.empty() &&
         (trips_empty(db) || batch_is_large(files, trip_rows_estimate(db)));
}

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
                      const InterruptHooks& interrupts,
                      double timeout_seconds) {
  if (tables.size() < columns.size()) {
    throw std::runtime_error(
        "Unable to create indexes: fewer table names than column names");
  }
  CallWaits waits(path, timeout_seconds, interrupts);
  Connection db = open_for_call(path, /* create */ false, waits);
  refuse_newer_schema_for_call(db, waits);
  int done = 0;
  try {
    // All or none: an index that fails, or an interrupt, keeps none of the
    // call's indexes, and a re-run passes over those that exist.
    Transaction transaction(db, /* immediate */ true);
    PageCache pieces(db, kIndexSortKib);
    for (size_t i = 0; i < columns.size(); ++i) {
      waits.check_interrupt();
      const std::string name = index_name(tables[i], columns[i]);
      if (!rebuild && index_exists(db, name)) continue;
      const std::string term =
          rebuild ? std::string() : index_term(db, tables[i], columns[i]);
      // A new index has one term; a rebuilt one may have more.
      SorterThreads sorter(db, rebuild && index_key_columns(db, name) > 1);
      execute_index_statement(db,
                              index_statement(name, tables[i], term, rebuild));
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
      missing.emplace_back(
          name, index_statement(name, "trips", quoted_name(column), false));
    }
  }
  if (!index_exists(db, kCountIndex)) {
    missing.emplace_back(kCountIndex, count_index_sql());
  }
  const int total = static_cast<int>(missing.size());
  int created = 0;
  PageCache pieces(db, kIndexSortKib);
  for (const auto& [name, statement] : missing) {
    if (check_interrupt) check_interrupt();
    if (built) built(created, total, name);
    SorterThreads sorter(db, name == kCountIndex);
    execute_index_statement(db, statement);
    ++created;
  }
  if (built && total > 0) built(created, total, "");
  return created;
}

int create_city_index(const std::string& path, bool rebuild,
                      const InterruptHooks& interrupts,
                      double timeout_seconds) {
  return create_db_indexes(path, {"trips"}, {"city"}, rebuild, interrupts,
                           timeout_seconds);
}

}  // namespace cycledock

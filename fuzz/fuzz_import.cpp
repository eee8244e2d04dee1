// A whole import of fuzzed files per city into a temporary database: the
// call either stores its rows and stations or fails cleanly, and never
// leaves a transaction or a half-written import behind.
//
// Input: one byte picks the city (and whether the first file's lines after
// its header are repeated, so that a file holds more rows than one group
// insert of the reader thread's writer); the rest is split at the first
// "\x00\x00" into a first and, when present, a second trip file, so that
// failures in a later file are seen to undo the rows of an earlier one.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cities/cities.h"
#include "database/database.h"
#include "sqlite_handles.h"
#include "trip_import/import_driver.h"

using namespace cycledock;

namespace {

int count_rows(const std::string& path, const char* table) {
  Connection db = open_database(path.c_str());
  Statement query(db, std::string("SELECT COUNT(*) FROM ") + table);
  if (!query || sqlite3_step(query.get()) != SQLITE_ROW) std::abort();
  return sqlite3_column_int(query.get(), 0);
}

// Every stored value with its type, in id order.
std::string trip_content(const std::string& path) {
  Connection db = open_database(path.c_str());
  Statement query(db, "SELECT * FROM trips ORDER BY id");
  if (!query) std::abort();
  std::string content;
  while (sqlite3_step(query.get()) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(query.get()); ++c) {
      content += std::to_string(sqlite3_column_type(query.get(), c));
      const unsigned char* text = sqlite3_column_text(query.get(), c);
      if (text != nullptr) content += reinterpret_cast<const char*>(text);
      content += '\x1f';
    }
    content += '\n';
  }
  return content;
}

// Nothing may be left open: another connection can take the write lock.
void check_unlocked(const std::string& path) {
  Connection db = open_database(path.c_str());
  if (!exec_sql(db, "BEGIN IMMEDIATE; ROLLBACK;").ok()) std::abort();
}

void write_file(const std::string& path, std::string_view content) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (!content.empty()) std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);
}

const std::string& work_dir() {
  static const std::string dir = [] {
    // Memory-backed when available: the file database syncs on every commit.
    char shm[] = "/dev/shm/cycledock-fuzz-XXXXXX";
    char tmp[] = "/tmp/cycledock-fuzz-XXXXXX";
    char* pattern = access("/dev/shm", W_OK) == 0 ? shm : tmp;
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    return std::string(made);
  }();
  return dir;
}

std::string read_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) std::abort();
  std::string content;
  char chunk[4096];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    content.append(chunk, got);
  }
  std::fclose(file);
  return content;
}

// The bytes of a fresh database (with the two DC stations for "dc"), made
// once: writing them is much faster than creating the schema each time.
const std::string& fresh_database(bool dc) {
  static const std::array<std::string, 2> templates = [] {
    std::array<std::string, 2> made;
    for (int with_dc = 0; with_dc < 2; ++with_dc) {
      const std::string path = work_dir() + "/template.sqlite";
      std::remove(path.c_str());
      create_sqlite3_db(path.c_str());
      if (with_dc) {
        Connection db = open_database(path.c_str());
        exec_sql(
            db,
            "INSERT INTO stations (city, stn_id, name, longitude, latitude) "
            "VALUES ('dc','dc31024','Virginia Square','-77.1','38.9'),"
            "('dc','dc31039','N Quincy St & Wilson Blvd','-77.1','38.9');");
        db.close();
      }
      made[with_dc] = read_file(path);
      std::remove(path.c_str());
    }
    return made;
  }();
  return templates[dc ? 1 : 0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string city(
      cycledock::kCities[data[0] % cycledock::kCityCount].code);
  const std::string& dir = work_dir();
  const std::string db_path = dir + "/trips.sqlite";

  std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string_view> parts;
  size_t split = content.find(std::string_view("\0\0", 2));
  if (split == std::string_view::npos) {
    parts.push_back(content);
  } else {
    parts.push_back(content.substr(0, split));
    parts.push_back(content.substr(split + 2));
  }
  std::vector<std::string> files;
  std::string repeated;
  if ((data[0] / 7) % 2 == 1) {
    const size_t body = parts[0].find('\n');
    if (body != std::string_view::npos) {
      repeated = std::string(parts[0].substr(0, body + 1));
      for (int i = 0; i <= kRowsPerGroupInsert; ++i) {
        repeated.append(parts[0].substr(body + 1));
      }
      parts[0] = repeated;
    }
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    files.push_back(dir + "/trips" + std::to_string(i) + ".csv");
    write_file(files.back(), parts[i]);
  }

  // One thread and a reader thread beside the writer: the same outcome.
  int stored_by[2];
  std::string error_by[2];
  std::string content_by[2];
  for (int threads = 1; threads <= 2; ++threads) {
    write_file(db_path, fresh_database(city == "dc"));
    const int stations_before = city == "dc" ? 2 : 0;

    ImportHooks hooks;
    int stored = -1;
    try {
      stored = import_to_trip_table(db_path.c_str(), files, city,
                                    /* quiet */ true, hooks, threads);
    } catch (const std::runtime_error& e) {
      stored = -1;
      error_by[threads - 1] = e.what();
    }
    check_unlocked(db_path);
    const int rows = count_rows(db_path, "trips");
    const int stations = count_rows(db_path, "stations");
    if (stored < 0) {
      // A failed import stores nothing, neither trips nor stations.
      if (rows != 0 || stations != stations_before) std::abort();
    } else {
      // A successful one stores its count and loses no station.
      if (rows != stored || stations < stations_before) std::abort();
    }
    stored_by[threads - 1] = stored;
    content_by[threads - 1] = trip_content(db_path);
  }
  if (stored_by[0] != stored_by[1] || error_by[0] != error_by[1] ||
      content_by[0] != content_by[1]) {
    std::abort();
  }
  for (const std::string& file : files) std::remove(file.c_str());
  return 0;
}

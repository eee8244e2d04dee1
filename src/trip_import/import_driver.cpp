#include "trip_import/import_driver.h"

#include <cstring>
#include <stdexcept>

#include "cities/readers.h"
#include "sqlite_handles.h"
#include "stations/stations.h"
#include "text_utils.h"
#include "trip_import/line_reader.h"
#include "trip_import/trip_row.h"

namespace cycledock {
namespace {

constexpr const char* kCityCodes[] = {"ny", "bo", "ch", "dc", "lo", "la", "ph"};

// Prepared, never run: it compiles only where the station writer's columns
// exist.
constexpr const char* kStationTableProbe =
    "INSERT OR IGNORE INTO stations (city, stn_id, name, latitude, longitude) "
    "VALUES (?, ?, ?, ?, ?)";

bool writes_stations(const std::string& city) {
  return city == "ny" || city == "bo" || city == "la" || city == "ph";
}

std::string_view strip_byte_order_mark(std::string_view header) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (header.substr(0, kBom.size()) == kBom) header.remove_prefix(kBom.size());
  return header;
}

// Everything a reader call needs besides the line.
struct ImportState {
  const std::string& city;
  StationValueMap& stations;  // the caller's, filled by the readers
  DcStationTable dc_table;
  DcStationIds dc_ids;
};

int read_line(ImportState& state, TripRow& row, std::string_view line,
              const FileFormat& format) {
  const std::string& city = state.city;
  if (format.layout != Layout::kByCity) {
    return read_one_line_current(row, line, format.layout, city,
                                 &state.stations, state.dc_ids);
  }
  switch (city[0]) {
    case 'n':
      return read_one_line_nyc(row, line, &state.stations, format.separator);
    case 'b':
      return read_one_line_boston(row, line, &state.stations);
    case 'c':
      return read_one_line_chicago(row, line, format.separator);
    case 'd':
      return read_one_line_dc(row, line, state.dc_table, state.dc_ids,
                              format.has_station_number, format.end_date_first);
    case 'l':
      if (city == "lo") return read_one_line_london(row, line);
      return read_one_line_nabsa(row, line, &state.stations, city);
    default:  // "ph"
      return read_one_line_nabsa(row, line, &state.stations, city);
  }
}

std::string at_line(const std::string& file, long line, const char* what) {
  return std::string(what) + " (file " + file + ", line " +
         std::to_string(line) + ")";
}

void refuse_nul_bytes(const std::string& file, long number,
                      std::string_view line) {
  if (std::memchr(line.data(), '\0', line.size()) != nullptr) {
    throw std::runtime_error(at_line(
        file, number, "Trip file holds a NUL byte, so it is not a text file"));
  }
}

// The file an input is read from.
std::string source_path(const TripInput& input, const ImportHooks& hooks) {
  if (hooks.local_path) return hooks.local_path(input);
  if (input.in_archive()) {
    throw std::runtime_error("Unable to read archive member " + input.label());
  }
  return input.path;
}

// Reads one file's data lines into `report`; returns the number of rows
// stored.
int import_file(const TripInput& input, ImportState& state, TripRow& row,
                sqlite3* db, const ImportHooks& hooks, FileReport& report) {
  const std::string file = input.label();
  LineReader reader(source_path(input, hooks));
  std::string_view line;
  std::string header;
  if (reader.next(&line)) {
    // A header with NUL bytes (a UTF-16 or binary file) decides nothing.
    refuse_nul_bytes(file, reader.line_number(), line);
    header.assign(strip_byte_order_mark(line));
  }
  const FileFormat format = inspect_header(state.city, header);
  if (format.skip) {
    report.note = "a Logical Terminal file: not read";
    return 0;
  }

  sqlite3_stmt* statement = row.statement();
  const std::string& city = state.city;
  int count = 0;
  long until_check = kLinesPerInterruptCheck;
  while (reader.next(&line)) {
    if (line.empty()) continue;  // a blank line, typically at the end
    if (--until_check == 0) {
      until_check = kLinesPerInterruptCheck;
      if (hooks.check_interrupt) hooks.check_interrupt();
    }
    ++report.lines;
    refuse_nul_bytes(file, reader.line_number(), line);
    row.begin_line();
    row.bind_view(kCity, city);
    int skip;
    try {
      skip = read_line(state, row, line, format);
    } catch (const std::exception& e) {
      throw std::runtime_error(at_line(file, reader.line_number(), e.what()));
    }
    if (skip == kStore) {
      row.finish_line();
      if (sqlite3_step(statement) != SQLITE_DONE) {
        std::string message = "Unable to insert trip into trips table: " +
                              last_error(db);
        throw std::runtime_error(
            at_line(file, reader.line_number(), message.c_str()));
      }
      ++count;
    } else {
      const bool known = skip > kStore && skip < kSkipReasonCount;
      ++report.skipped[known ? skip : kSkipUnreadable];
    }
    sqlite3_reset(statement);
  }
  report.stored = count;
  return count;
}

}  // namespace

bool is_city_code(const std::string& city) {
  for (const char* code : kCityCodes) {
    if (city == code) return true;
  }
  return false;
}

FileFormat inspect_header(const std::string& city, std::string_view header) {
  FileFormat format;
  format.layout = recognise_layout(city, header);
  if (city == "dc") {
    format.has_station_number =
        header.find("station number") != std::string_view::npos;
    size_t start = header.find("Start Station");
    if (start == std::string_view::npos) start = header.find("Start station");
    // Today's layouts read their own columns, whatever their titles.
    if (start == std::string_view::npos && format.layout == Layout::kByCity) {
      throw std::runtime_error("DC trip file has no Start Station field");
    }
    size_t end_date = header.find("End date");
    format.end_date_first = end_date != std::string_view::npos && end_date < start;
  } else if (city == "lo") {
    format.skip = header.find("Logical Terminal") != std::string_view::npos;
  }
  if (header.find('"') != std::string_view::npos) format.separator = "\",\"";
  return format;
}

int import_trip_files(sqlite3* db, const std::vector<TripInput>& files,
                      const std::string& city, bool quiet,
                      const ImportHooks& hooks,
                      std::vector<FileReport>* reports,
                      StationValueMap* stations) {
  if (!is_city_code(city)) {
    throw std::runtime_error("Unknown city code '" + city +
                             "': use one of ny, bo, ch, dc, lo, la, ph");
  }
  ImportState state{city, *stations, {}, {}};
  if (city == "dc") {
    state.dc_table = get_dc_stn_table(db);
    state.dc_ids = get_dc_stn_ids(db);
  }

  Statement insert(db, kTripInsertSql);
  if (!insert) {
    throw std::runtime_error("Unable to prepare the trip insert statement: " +
                             last_error(db));
  }
  // Find out now whether the stations can be written, so that a database
  // without the table fails before any trip is read. Every city but London
  // may give stations (today's layouts do for Chicago and DC); without files
  // there is nothing to store.
  if (!files.empty() && city != "lo" && !Statement(db, kStationTableProbe)) {
    throw std::runtime_error("Unable to insert stations into station table");
  }
  TripRow row(insert.get());
  int count = 0;
  const size_t n = files.size();
  for (size_t i = 0; i < n; ++i) {
    if (hooks.check_interrupt) hooks.check_interrupt();
    if (!quiet && hooks.progress) {
      hooks.progress("reading file " + std::to_string(i + 1) + "/" +
                     std::to_string(n) + ": " + files[i].label());
    }
    FileReport report;
    report.name = files[i].name;
    count += import_file(files[i], state, row, db, hooks, report);
    if (reports != nullptr) reports->push_back(std::move(report));
  }
  insert.finalize();
  return count;
}

void write_trip_stations(sqlite3* db, const std::string& city,
                         const StationValueMap& stations) {
  // Chicago and DC files of today's layouts give stations too.
  if (writes_stations(city) || !stations.empty()) {
    import_to_station_table(db, stations);
  }
}

int import_to_trip_table(const char* path,
                         const std::vector<std::string>& files,
                         const std::string& city, bool quiet,
                         const ImportHooks& hooks) {
  if (!is_city_code(city)) {
    throw std::runtime_error("Unknown city code '" + city +
                             "': use one of ny, bo, ch, dc, lo, la, ph");
  }
  std::vector<TripInput> inputs;
  inputs.reserve(files.size());
  for (const std::string& file : files) inputs.push_back({file, "", file});
  Connection db = open_database(path);
  StationValueMap stations;
  int count;
  {
    Transaction transaction(db);
    count =
        import_trip_files(db, inputs, city, quiet, hooks, nullptr, &stations);
    transaction.commit();
  }
  // This routine writes the stations after the trips' commit.
  write_trip_stations(db, city, stations);
  db.close();
  return count;
}

}  // namespace cycledock

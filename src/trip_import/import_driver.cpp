#include "trip_import/import_driver.h"

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "cities/layouts.h"
#include "sqlite_handles.h"
#include "stations/stations.h"
#include "text_utils.h"
#include "trip_import/line_reader.h"
#include "trip_row.h"

namespace cycledock {
namespace {

// Prepared, never run: it compiles only where the station writer's columns
// exist.
constexpr const char* kStationTableProbe =
    "INSERT OR IGNORE INTO stations (city, stn_id, name, latitude, longitude) "
    "VALUES (?, ?, ?, ?, ?)";

// More header fields than any layout has; a last line is checked up to it.
constexpr size_t kMaxHeaderFields = 256;

// Everything a reader call needs besides the line.
struct ImportState {
  const City& city;
  StationValueMap& stations;  // the caller's, filled by the readers
  DcStationTable dc_table;
  DcStationIds dc_ids;
};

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

// The file's first line, without its byte-order mark; empty for an empty
// file.
std::string read_header(LineReader& reader, const std::string& file) {
  std::string_view line;
  if (!reader.next(&line)) return {};
  // A header with NUL bytes (a UTF-16 or binary file) decides nothing.
  refuse_nul_bytes(file, reader.line_number(), line);
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (line.substr(0, kBom.size()) == kBom) line.remove_prefix(kBom.size());
  return std::string(line);
}

// The number of fields of a CSV record, counted up to `limit`.
size_t field_count(std::string_view line, size_t limit) {
  std::string buffer;
  std::vector<std::string_view> fields(limit);
  return split_csv(line, &buffer, fields.data(), limit);
}

// A last line without a line end and with fewer fields than the header is
// a file cut short (an interrupted download): storing its other lines would
// record a part as the whole.
void refuse_cut_last_line(const std::string& file, const std::string& header,
                          std::string_view line) {
  const size_t wanted = field_count(header, kMaxHeaderFields);
  if (field_count(line, wanted) < wanted) {
    throw std::runtime_error(file +
                             " ends inside a line: is the file complete?");
  }
}

// Reads one file's data lines into `report`; returns the number of rows
// stored. Another city's file is refused here; the caller's transaction
// then stores nothing of the call.
int import_file(const TripInput& input, ImportState& state, TripRow& row,
                sqlite3* db, const ImportHooks& hooks, FileReport& report) {
  const std::string file = input.label();
  LineReader reader(input);
  const std::string header = read_header(reader, file);
  const FileLayout layout = file_layout(file, state.city, header);
  if (layout.skip) {
    report.note = "a Logical Terminal file: not read";
    return 0;
  }
  ReadContext context;
  context.city = &state.city;
  context.separator = layout.separator;
  context.has_station_number = layout.has_station_number;
  context.end_date_first = layout.end_date_first;
  context.stations = &state.stations;
  context.dc_table = &state.dc_table;
  context.dc_ids = &state.dc_ids;
  const ReadLine read = layout.layout->read;

  sqlite3_stmt* statement = row.statement();
  const std::string_view city = state.city.code;
  std::string_view line;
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
    if (reader.last_line_unterminated()) {
      refuse_cut_last_line(file, header, line);
    }
    row.begin_line();
    row.bind_view(kCity, city);
    SkipReason skip;
    try {
      skip = read(row, line, context);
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

const City& city_of_code(const std::string& code) {
  const City* city = find_city(code);
  if (city == nullptr) {
    std::string codes;
    for (const City& known : kCities) {
      codes.append(codes.empty() ? "" : ", ").append(known.code);
    }
    throw std::runtime_error("Unknown city code '" + code +
                             "': use one of " + codes);
  }
  return *city;
}

FileLayout read_file_layout(const TripInput& input, const City& city) {
  LineReader reader(input);
  const std::string file = input.label();
  return file_layout(file, city, read_header(reader, file));
}

std::vector<FileLayout> file_layouts(const std::vector<TripInput>& files,
                                     const City& city) {
  std::vector<FileLayout> layouts;
  layouts.reserve(files.size());
  for (const TripInput& input : files) {
    layouts.push_back(read_file_layout(input, city));
  }
  return layouts;
}

int import_trip_files(sqlite3* db, const std::vector<TripInput>& files,
                      const std::string& city, bool quiet,
                      const ImportHooks& hooks,
                      std::vector<FileReport>* reports,
                      StationValueMap* stations) {
  const City& known = city_of_code(city);
  ImportState state{known, *stations, {}, {}};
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
  if (city_of_code(city).writes_stations || !stations.empty()) {
    import_to_station_table(db, stations);
  }
}

int import_to_trip_table(const char* path,
                         const std::vector<std::string>& files,
                         const std::string& city, bool quiet,
                         const ImportHooks& hooks) {
  city_of_code(city);  // an unknown code is refused before the file opens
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

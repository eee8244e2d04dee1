// The layout table. A row names the columns of one published header; the
// rows of one city are tried in order, then those of the other cities, so a
// file of another city is refused rather than read as garbage. Headers no
// row knows keep the city's positional reader.

#include "cities/layouts.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "cities/time_zones.h"
#include "text_utils.h"

namespace cycledock {
namespace {

constexpr std::string_view kNyLowerCase =
    "tripduration,starttime,stoptime,start station id,start station name,"
    "start station latitude,start station longitude,end station id,"
    "end station name,end station latitude,end station longitude,bikeid,"
    "usertype,birth year,gender";

// Readers, each behind the one signature of the table.

SkipReason ny(TripRow& row, std::string_view line, const ReadContext& c) {
  return read_one_line_nyc(row, line, c.stations, c.separator);
}
SkipReason boston(TripRow& row, std::string_view line, const ReadContext& c) {
  return read_one_line_boston(row, line, c.stations);
}
// One header for two line styles: each line shows its own.
SkipReason boston_mixed(TripRow& row, std::string_view line,
                        const ReadContext& c) {
  if (!line.empty() && line[0] == '"') {
    return read_one_line_boston(row, line, c.stations);
  }
  return read_one_line_boston_mixed(row, line, c.stations);
}
SkipReason chicago(TripRow& row, std::string_view line, const ReadContext& c) {
  return read_one_line_chicago(row, line, c.separator);
}
SkipReason dc_positional(TripRow& row, std::string_view line,
                         const ReadContext& c) {
  return read_one_line_dc(row, line, *c.dc_table, *c.dc_ids,
                          c.has_station_number, c.end_date_first);
}
SkipReason dc_numbers(TripRow& row, std::string_view line,
                      const ReadContext& c) {
  return read_one_line_dc(row, line, *c.dc_table, *c.dc_ids,
                          /* has_station_number */ true,
                          /* end_date_first */ true);
}
SkipReason dc_end_date_first(TripRow& row, std::string_view line,
                             const ReadContext& c) {
  return read_one_line_dc(row, line, *c.dc_table, *c.dc_ids,
                          /* has_station_number */ false,
                          /* end_date_first */ true);
}
SkipReason dc_start_station_first(TripRow& row, std::string_view line,
                                  const ReadContext& c) {
  return read_one_line_dc(row, line, *c.dc_table, *c.dc_ids,
                          /* has_station_number */ false,
                          /* end_date_first */ false);
}
SkipReason dc_seconds(TripRow& row, std::string_view line,
                      const ReadContext& c) {
  return read_one_line_dc_seconds(row, line, *c.dc_ids);
}
SkipReason london(TripRow& row, std::string_view line, const ReadContext&) {
  return read_one_line_london(row, line);
}
SkipReason london_total_ms(TripRow& row, std::string_view line,
                           const ReadContext&) {
  return read_one_line_london_total_ms(row, line);
}
SkipReason nabsa(TripRow& row, std::string_view line, const ReadContext& c) {
  return read_one_line_nabsa(row, line, c.stations, *c.city);
}
SkipReason ride_id(TripRow& row, std::string_view line, const ReadContext& c) {
  return read_one_line_ride_id(row, line, *c.city, c.stations);
}

// DC files of no known header: the column order from the titles, as ever.
void inspect_dc(std::string_view header, FileLayout* file) {
  file->has_station_number =
      header.find("station number") != std::string_view::npos;
  size_t start = header.find("Start Station");
  if (start == std::string_view::npos) start = header.find("Start station");
  if (start == std::string_view::npos) {
    throw std::runtime_error("DC trip file has no Start Station field");
  }
  size_t end_date = header.find("End date");
  file->end_date_first = end_date != std::string_view::npos && end_date < start;
}

// London files with terminal numbers hold no station ids the others share.
void inspect_london(std::string_view header, FileLayout* file) {
  file->skip = header.find("Logical Terminal") != std::string_view::npos;
}

const Layout kLayouts[] = {
    // name, cities, columns, more columns, split at quotes, reader, inspect
    {"ride-id", "ny bo ch dc",
     "ride_id,rideable_type,started_at,ended_at,start_station_name,"
     "start_station_id,end_station_name,end_station_id,start_lat,start_lng,"
     "end_lat,end_lng,member_casual",
     false, false, ride_id, nullptr},
    {"ny-lower-case", "ny", kNyLowerCase, false, true, ny, nullptr},
    {"ny-title-case", "ny",
     "trip duration,start time,stop time,start station id,start station name,"
     "start station latitude,start station longitude,end station id,"
     "end station name,end station latitude,end station longitude,bike id,"
     "user type,birth year,gender",
     false, true, ny, nullptr},
    // 15 columns, or 16 with the postal code, which is not read.
    {"bo-mixed", "bo", kNyLowerCase, true, false, boston_mixed, nullptr},
    {"ch-trip-id", "ch",
     "trip_id,starttime|start_time,stoptime|end_time,bikeid,tripduration,"
     "from_station_id,from_station_name,to_station_id,to_station_name,"
     "usertype,gender,birthday|birthyear",
     false, true, chicago, nullptr},
    {"ch-rental-details", "ch",
     "01 - rental details rental id,01 - rental details local start time,"
     "01 - rental details local end time,01 - rental details bike id,"
     "01 - rental details duration in seconds uncapped,"
     "03 - rental start station id,03 - rental start station name,"
     "02 - rental end station id,02 - rental end station name,user type,"
     "member gender,05 - member details member birthday year",
     false, true, chicago, nullptr},
    {"dc-a", "dc",
     "duration (ms),start date,end date,start station number,start station,"
     "end station number,end station,bike number,member type",
     false, false, dc_numbers, nullptr},
    {"dc-b", "dc",
     "duration,start date,end date,start station,end station,bike#,"
     "member type",
     false, false, dc_end_date_first, nullptr},
    {"dc-c", "dc",
     "duration,start date,start station,end date,end station,bike#,"
     "subscription type|member type",
     false, false, dc_start_station_first, nullptr},
    {"dc-seconds", "dc", "duration,start date,end date,start station number",
     true, false, dc_seconds, nullptr},
    {"lo-rental-id", "lo",
     "rental id,duration|duration_seconds,bike id,end date,"
     "endstation id|end station id,endstation name|end station name,"
     "start date,startstation id|start station id,"
     "startstation name|start station name",
     false, false, london, nullptr},
    {"lo-logical-terminal", "lo",
     "rental id,duration|duration_seconds,bike id,end date,"
     "endstation logical terminal|end station logical terminal,"
     "endstation id|end station id,endstation name|end station name,"
     "start date,startstation logical terminal|start station logical terminal,"
     "startstation id|start station id,startstation name|start station name",
     false, false, nullptr, nullptr},
    {"lo-total-ms", "lo",
     "number,start date,start station number,start station,end date,"
     "end station number,end station,bike number,bike model,total duration,"
     "total duration (ms)",
     false, false, london_total_ms, nullptr},
    {"nabsa", "la ph",
     "trip_id,duration,start_time,end_time,start_station|start_station_id,"
     "start_lat,start_lon,end_station|end_station_id,end_lat,end_lon,bike_id,"
     "plan_duration,trip_route_category,passholder_type,bike_type?",
     false, false, nabsa, nullptr},
    // Headers no row above knows: each city's reader by column position.
    {"ny-by-position", "ny", "", false, true, ny, nullptr},
    {"bo-by-position", "bo", "", false, false, boston, nullptr},
    {"ch-by-position", "ch", "", false, true, chicago, nullptr},
    {"dc-by-position", "dc", "", false, false, dc_positional, inspect_dc},
    {"lo-by-position", "lo", "", false, false, london, inspect_london},
    {"la-by-position", "la", "", false, false, nabsa, nullptr},
    {"ph-by-position", "ph", "", false, false, nabsa, nullptr},
};

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

std::vector<std::string_view> split_at(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  while (true) {
    size_t next = text.find(at);
    parts.push_back(text.substr(0, next));
    if (next == std::string_view::npos) return parts;
    text.remove_prefix(next + 1);
  }
}

bool name_matches(std::string_view pattern, std::string_view name) {
  for (std::string_view choice : split_at(pattern, '|')) {
    if (choice == name) return true;
  }
  return false;
}

bool matches(const Layout& layout, const std::vector<std::string_view>& names) {
  if (layout.columns.empty()) return false;
  const std::vector<std::string_view> wanted = split_at(layout.columns, ',');
  size_t i = 0;
  for (; i < wanted.size(); ++i) {
    std::string_view pattern = wanted[i];
    const bool optional = !pattern.empty() && pattern.back() == '?';
    if (optional) pattern.remove_suffix(1);
    if (i >= names.size()) {
      if (optional) continue;
      return false;
    }
    if (!name_matches(pattern, names[i])) return false;
  }
  return names.size() <= wanted.size() || layout.more_columns;
}

}  // namespace

std::string fold_header(std::string_view header) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (header.substr(0, kBom.size()) == kBom) header.remove_prefix(kBom.size());
  std::string lower;
  lower.reserve(header.size());
  for (char c : header) {
    if (c == '"') continue;
    lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a')
                                         : c);
  }
  std::vector<std::string_view> names = split_at(lower, ',');
  std::string folded;
  folded.reserve(lower.size());
  for (size_t i = 0; i < names.size(); ++i) {
    std::string_view name = trim_blanks(names[i]);
    if (i + 1 == names.size() && i > 0 && name.empty()) break;
    if (i > 0) folded.push_back(',');
    folded.append(name);
  }
  return folded;
}

bool layout_has_city(const Layout& layout, std::string_view code) {
  for (std::string_view city : split_at(layout.cities, ' ')) {
    if (city == code) return true;
  }
  return false;
}

const Layout* find_layout(const City& city, std::string_view header,
                          std::string* owners) {
  owners->clear();
  const std::string folded = fold_header(header);
  const std::vector<std::string_view> names = split_at(folded, ',');
  const Layout* positional = nullptr;
  for (const Layout& layout : kLayouts) {
    if (!layout_has_city(layout, city.code)) continue;
    if (layout.columns.empty()) positional = &layout;
    if (matches(layout, names)) return &layout;
  }
  std::vector<std::string_view> others;
  for (const City& other : kCities) {
    for (const Layout& layout : kLayouts) {
      if (layout_has_city(layout, other.code) && matches(layout, names)) {
        others.push_back(other.name);
        break;
      }
    }
  }
  if (others.empty()) return positional;
  for (size_t i = 0; i < others.size(); ++i) {
    if (i > 0) owners->append(i + 1 == others.size() ? " or " : ", ");
    owners->append(others[i]);
  }
  return nullptr;
}

FileLayout file_layout(const std::string& file, const City& city,
                       std::string_view header) {
  std::string owners;
  FileLayout result;
  result.layout = find_layout(city, header, &owners);
  if (result.layout == nullptr) {
    const size_t slash = file.find_last_of("/\\");
    const std::string base =
        slash == std::string::npos ? file : file.substr(slash + 1);
    // The first columns are enough to recognise the file by.
    std::vector<std::string_view> names = split_at(header, ',');
    std::string shown(names[0]);
    if (names.size() > 1) shown.append(",").append(names[1]);
    if (names.size() > 2) shown.append(",...");
    throw std::runtime_error("File " + base + " is a " + owners +
                             " trip file, not a " + std::string(city.name) +
                             " one (header: " + shown + ")");
  }
  if (result.layout->read == nullptr) result.skip = true;
  if (result.layout->split_at_quotes &&
      header.find('"') != std::string_view::npos) {
    result.separator = std::string(kQuotedSeparator);
  }
  if (result.layout->inspect) result.layout->inspect(header, &result);
  return result;
}

const Layout* layout_named(std::string_view name) {
  for (const Layout& layout : kLayouts) {
    if (layout.name == name) return &layout;
  }
  return nullptr;
}

namespace {

// Each city's zone, looked up once rather than by name on every line.
const TimeZone& zone_of(const City& city) {
  static const std::array<const TimeZone*, kCities.size()> zones = [] {
    std::array<const TimeZone*, kCities.size()> found{};
    for (size_t i = 0; i < kCities.size(); ++i) {
      found[i] = find_time_zone(kCities[i].time_zone);
    }
    return found;
  }();
  return *zones[static_cast<size_t>(&city - kCities.data())];
}

}  // namespace

int64_t ride_id_duration(int64_t start_seconds, int64_t stop_seconds,
                         const City& city) {
  // The times are local clock times: across a clock change only the
  // instants they stand for give the trip's length.
  const int64_t seconds =
      seconds_between_local(zone_of(city), start_seconds, stop_seconds);
  if (city.seconds_per_unit < 1) {
    return seconds * std::llround(1 / city.seconds_per_unit);
  }
  return seconds / std::llround(city.seconds_per_unit);
}

}  // namespace cycledock

// The layout table. A row names the columns of one published header and how
// each stored value is read from them; the rows of one city are tried in
// order, then those of the other cities, so a file of another city is
// refused rather than read as garbage. Headers no row knows are read by the
// city's positional row.

#include "cities/layouts.h"

#include <cmath>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "cities/time_zones.h"
#include "text_utils.h"

namespace cycledock {
namespace {

// More names than any header has; further ones are not matched.
constexpr size_t kMaxHeaderNames = 256;

// The names stand in the form fold_header produces: lower case, trimmed, joined by bare commas. A
// capital letter or a blank after a comma here would keep the row from matching. A New York and a
// Boston row share this text, so the header alone cannot tell those two cities apart.
constexpr std::string_view kNyLowerCase =
    "tripduration,starttime,stoptime,start station id,start station name,"
    "start station latitude,start station longitude,end station id,"
    "end station name,end station latitude,end station longitude,bikeid,"
    "usertype,birth year,gender";

// The rows' shared parts.

constexpr FieldRules kNoFields{};

// New York's column order, shared by Boston.
constexpr StationColumns4 kNyStart{3, 4, 5, 6};
// Column numbers count from zero, in the order id, name, latitude, longitude, as bind_station
// reads them.
constexpr StationColumns4 kNyEnd{7, 8, 9, 10};
// The rider tables. Chicago's "Dependent", which the city never defined,
// tells no membership.
constexpr RiderMap kSubscriber{{{{"Subscriber", kMemberRider},
                                 {"Customer", kCasualRider},
                                 {"Dependent", kUnknownRider}}},
                               kUnknownRider,
                               kUnknownRider};

// The leading 15 is the least number of fields a line must have; the numbers after it are
// zero-based columns. The initialiser is positional, so an inserted or swapped value silently
// moves the meaning of those behind it. With kPlaced a station is noted only when both its
// coordinates are present and not zero. Markers are blanked before the rider facts are read, so a
// "\N" birth year also ends up as the text "NULL".
constexpr FieldRules kNyFields{
    15, 0, DurationRule::kAsPublished, 1, 2, TimeForm::kMonthFirst, kNyStart,
    kNyEnd, StationRecord::kPlaced, StationNeed::kNone, 11, 12, kSubscriber,
    // The text "NULL" where the file gives no birth year or gender.
    RiderFacts{13, 14, false, "1", "NULL", {}, {}},
    /* missing_marker */ true};

// Birth year and gender for subscribers only, "\N" for a missing value.
constexpr FieldRules kBostonFields{13,
                                   0,
                                   DurationRule::kAsPublished,
                                   1,
                                   2,
                                   TimeForm::kMonthFirst,
                                   kNyStart,
                                   kNyEnd,
                                   StationRecord::kAlways,
                                   StationNeed::kNone,
                                   11,
                                   12,
                                   kSubscriber,
                                   RiderFacts{13, 14, true, "1", "", {}, {}},
                                   /* missing_marker */ true};

// Ten fields suffice because the user type in column 9 is the last one required. Gender (10) and
// birth year (11) may be cut off, and a subscriber's then read as empty. A gender column that is
// present but blank goes through the map instead and gives "0". RiderFacts takes the birth year
// first, hence 11 before 10. Stations have no coordinates here, so kPlaced would record none of
// them.
constexpr FieldRules kChicagoFields{
    10,
    4,
    DurationRule::kAsPublished,
    1,
    2,
    TimeForm::kMonthFirst,
    {5, 6, kNone, kNone},
    {7, 8, kNone, kNone},
    StationRecord::kAlways,
    StationNeed::kNone,
    3,
    9,
    kSubscriber,
    RiderFacts{11, 10, true, "1", "", {{{"Female", "2"}, {"Male", "1"}}}, "0"},
    /* missing_marker */ false};

// The name precedes the id in these files, so the station columns read 5, 4 and 7, 6. No duration
// is published: it is worked out from columns 2 and 3. The bike id has no column and is bound as
// empty text. With kOptional a trip without a station id is still stored, with NULL for that
// station. The coordinates are used twice, for the station and for the trip's own details.
constexpr FieldRules kRideIdFields{
    13,
    kNone,
    DurationRule::kFromTimes,
    2,
    3,
    TimeForm::kYearFirst,
    {5, 4, 8, 9},
    {7, 6, 10, 11},
    StationRecord::kAlways,
    StationNeed::kOptional,
    kNone,
    12,
    RiderMap{{{{"member", kMemberRider}, {"casual", kCasualRider}}},
             kUnknownRider,
             kUnknownRider},
    RiderFacts{},
    /* missing_marker */ false,
    DetailColumns{0, 1, 8, 9, 10, 11}};

// DC's members were "Registered", then "Subscriber", then "Member".
constexpr RiderMap kDcMember{{{{"Registered", kMemberRider},
                               {"Subscriber", kMemberRider},
                               {"Member", kMemberRider},
                               {"Casual", kCasualRider},
                               {"Unknown", kUnknownRider}}},
                             kUnknownRider,
                             kUnknownRider};

// With kListed a line is stored only if both prefixed station ids are among DC's known ids. Seven
// fields are enough to reach the end station in column 5; a line that stops before column 8 gets
// the rider type kUnknownRider. A duration such as "0h 12m 30s" becomes 750 * 1000 = 750000, while
// a text without "h" is bound as it is. The readers of name-only files borrow this row's time
// form, duration rule and rider map, so a change here reaches them too.
constexpr FieldRules kDcNumberFields{7,
                                     0,
                                     DurationRule::kClockOrMs,
                                     1,
                                     2,
                                     TimeForm::kMonthFirst,
                                     {3, kNone, kNone, kNone},
                                     {5, kNone, kNone, kNone},
                                     StationRecord::kNever,
                                     StationNeed::kListed,
                                     7,
                                     8,
                                     kDcMember,
                                     RiderFacts{},
                                     /* missing_marker */ false};

// The columns are those of the numbered layout, but the duration is in seconds: "750" is stored as
// 750000, so both layouts yield the same unit. Lines of fewer than nine fields are skipped.
constexpr FieldRules kDcSecondsFields{9,
                                      0,
                                      DurationRule::kSecondsToMs,
                                      1,
                                      2,
                                      TimeForm::kMonthFirst,
                                      {3, kNone, kNone, kNone},
                                      {5, kNone, kNone, kNone},
                                      StationRecord::kNever,
                                      StationNeed::kListed,
                                      7,
                                      8,
                                      kDcMember,
                                      RiderFacts{},
                                      /* missing_marker */ false};

// London publishes no rider facts and no coordinates; the start station's
// name may be missing.
constexpr FieldRules kLondonFields{8,
                                   1,
                                   DurationRule::kAsPublished,
                                   6,
                                   3,
                                   TimeForm::kDayFirst,
                                   {7, 8, kNone, kNone},
                                   {4, 5, kNone, kNone},
                                   StationRecord::kAlways,
                                   StationNeed::kNone,
                                   2,
                                   kNone,
                                   RiderMap{},
                                   RiderFacts{},
                                   /* missing_marker */ false};

// The duration comes from the last column, 10, which is why eleven fields are required; the text
// duration in column 9 is not read. Milliseconds are rounded to the nearest second, halves away
// from zero: 90500 gives 91 and 90499 gives 90. As there is no user type column, the rider values
// are left unbound by bind_rider.
constexpr FieldRules kLondonMsFields{11,
                                     10,
                                     DurationRule::kMsToSeconds,
                                     1,
                                     4,
                                     TimeForm::kYearFirst,
                                     {2, 3, kNone, kNone},
                                     {5, 6, kNone, kNone},
                                     StationRecord::kAlways,
                                     StationNeed::kNone,
                                     7,
                                     kNone,
                                     RiderMap{},
                                     RiderFacts{},
                                     /* missing_marker */ false};

// Stations are numbered, with "#N/A" for none. Passes of Los Angeles
// ("Monthly Pass", "Flex Pass": an annual pass paying per ride) and
// Philadelphia ("Indego30", "Indego365", "IndegoFlex") are subscriptions;
// "Testing" trips are the operator's.
constexpr FieldRules kNabsaFields{
    14,
    1,
    DurationRule::kAsPublished,
    2,
    3,
    TimeForm::kMonthFirst,
    {4, kNone, 5, 6},
    {7, kNone, 8, 9},
    StationRecord::kPlaced,
    StationNeed::kOptional,
    10,
    13,
    RiderMap{{{{"Walk-up", kCasualRider},
               {"One Day Pass", kCasualRider},
               {"Day Pass", kCasualRider},
               {"Monthly Pass", kMemberRider},
               {"Annual Pass", kMemberRider},
               {"Flex Pass", kMemberRider},
               {"Staff Annual", kMemberRider},
               {"Indego30", kMemberRider},
               {"Indego365", kMemberRider},
               {"IndegoFlex", kMemberRider},
               {"Testing", kUnknownRider},
               {"", kUnknownRider}}},
             kUnknownRider,
             kUnknownRider},
    RiderFacts{},
    /* missing_marker */ true,
    // The bike type, where a file has that column, is the kind of bike.
    DetailColumns{0, 14, 5, 6, 8, 9},
    /* virtual_station */ "3000"};

// DC files of no known header: the column order from the titles.
void inspect_dc(std::string_view header, FileLayout* file) {
  // The flag makes read_dc_positional use the numbered layout's columns instead of looking station
  // names up.
  file->has_station_number =
      header.find("station number") != std::string_view::npos;
  // The header arrives here as published, not folded, so the search minds upper and lower case and
  // both spellings have to be tried.
  size_t start = header.find("Start Station");
  if (start == std::string_view::npos) start = header.find("Start station");
  // Without this title the order of the columns cannot be told, and reading on could take dates
  // for station names, so the file is refused.
  if (start == std::string_view::npos) {
    throw std::runtime_error("DC trip file has no Start Station field");
  }
  // Only the relative position counts. In "Duration,Start date,End date,Start station" the end
  // date begins at 20 and the station at 29, so the end date comes first. Where "End date" is not
  // found the flag is false and the start station is taken to come before the end date.
  size_t end_date = header.find("End date");
  file->end_date_first = end_date != std::string_view::npos && end_date < start;
}

// London files with terminal numbers hold no station ids the others share.
void inspect_london(std::string_view header, FileLayout* file) {
  // This catches terminal files whose header differs from the named terminal row and so falls
  // through to the positional one, which does have a reader and would otherwise read them.
  file->skip = header.find("Logical Terminal") != std::string_view::npos;
}

// Shared by the named terminal row, which has no reader, and London's positional row, whose
// inspector may skip the file.
constexpr std::string_view kTerminalNote = "a Logical Terminal file: not read";

// Within the columns, "|" separates accepted spellings of one name and a closing "?" marks a name
// that may be absent; the flag after them allows further columns. Cities are codes separated by
// single blanks. Order matters, since the first matching row wins. Rows with empty columns do not
// match by header and are reached through the city's positional_layout. A null reader means the
// file is recognised but holds no trips to read.
const Layout kLayouts[] = {
    // name, cities, columns, more columns, reader, fields, inspect, note
    {"ride-id",
     "ny bo ch dc",
     "ride_id,rideable_type,started_at,ended_at,start_station_name,"
     "start_station_id,end_station_name,end_station_id,start_lat,start_lng,"
     "end_lat,end_lng,member_casual",
     false,
     read_layout_line,
     kRideIdFields,
     nullptr,
     {}},
    {"ny-lower-case",
     "ny",
     kNyLowerCase,
     false,
     read_layout_line,
     kNyFields,
     nullptr,
     {}},
    {"ny-title-case",
     "ny",
     "trip duration,start time,stop time,start station id,start station name,"
     "start station latitude,start station longitude,end station id,"
     "end station name,end station latitude,end station longitude,bike id,"
     "user type,birth year,gender",
     false,
     read_layout_line,
     kNyFields,
     nullptr,
     {}},
    // 15 columns, or 16 with the postal code, which is not read.
    {"bo-mixed",
     "bo",
     kNyLowerCase,
     true,
     read_layout_line,
     kBostonFields,
     nullptr,
     {}},
    {"ch-trip-id",
     "ch",
     "trip_id,starttime|start_time,stoptime|end_time,bikeid,tripduration,"
     "from_station_id,from_station_name,to_station_id,to_station_name,"
     "usertype,gender,birthday|birthyear",
     false,
     read_layout_line,
     kChicagoFields,
     nullptr,
     {}},
    {"ch-rental-details",
     "ch",
     "01 - rental details rental id,01 - rental details local start time,"
     "01 - rental details local end time,01 - rental details bike id,"
     "01 - rental details duration in seconds uncapped,"
     "03 - rental start station id,03 - rental start station name,"
     "02 - rental end station id,02 - rental end station name,user type,"
     "member gender,05 - member details member birthday year",
     false,
     read_layout_line,
     kChicagoFields,
     nullptr,
     {}},
    {"dc-a",
     "dc",
     "duration (ms),start date,end date,start station number,start station,"
     "end station number,end station,bike number,member type",
     false,
     read_layout_line,
     kDcNumberFields,
     nullptr,
     {}},
    {"dc-b",
     "dc",
     "duration,start date,end date,start station,end station,bike#,"
     "member type",
     false,
     read_dc_names_end_date_first,
     kNoFields,
     nullptr,
     {}},
    {"dc-c",
     "dc",
     "duration,start date,start station,end date,end station,bike#,"
     "subscription type|member type",
     false,
     read_dc_names_start_station_first,
     kNoFields,
     nullptr,
     {}},
    {"dc-seconds",
     "dc",
     "duration,start date,end date,start station number",
     true,
     read_layout_line,
     kDcSecondsFields,
     nullptr,
     {}},
    {"lo-rental-id",
     "lo",
     "rental id,duration|duration_seconds,bike id,end date,"
     "endstation id|end station id,endstation name|end station name,"
     "start date,startstation id|start station id,"
     "startstation name|start station name",
     false,
     read_layout_line,
     kLondonFields,
     nullptr,
     {}},
    {"lo-logical-terminal", "lo",
     "rental id,duration|duration_seconds,bike id,end date,"
     "endstation logical terminal|end station logical terminal,"
     "endstation id|end station id,endstation name|end station name,"
     "start date,startstation logical terminal|start station logical terminal,"
     "startstation id|start station id,startstation name|start station name",
     false, nullptr, kNoFields, nullptr, kTerminalNote},
    {"lo-total-ms",
     "lo",
     "number,start date,start station number,start station,end date,"
     "end station number,end station,bike number,bike model,total duration,"
     "total duration (ms)",
     false,
     read_layout_line,
     kLondonMsFields,
     nullptr,
     {}},
    {"nabsa",
     "la ph",
     "trip_id,duration,start_time,end_time,start_station|start_station_id,"
     "start_lat,start_lon,end_station|end_station_id,end_lat,end_lon,bike_id,"
     "plan_duration,trip_route_category,passholder_type,bike_type?",
     false,
     read_layout_line,
     kNabsaFields,
     nullptr,
     {}},
    // Headers no row above knows: each city's columns by position.
    {"ny-by-position",
     "ny",
     "",
     false,
     read_layout_line,
     kNyFields,
     nullptr,
     {}},
    {"bo-by-position",
     "bo",
     "",
     false,
     read_layout_line,
     kBostonFields,
     nullptr,
     {}},
    {"ch-by-position",
     "ch",
     "",
     false,
     read_layout_line,
     kChicagoFields,
     nullptr,
     {}},
    {"dc-by-position",
     "dc",
     "",
     false,
     read_dc_positional,
     kNoFields,
     inspect_dc,
     {}},
    {"lo-by-position", "lo", "", false, read_layout_line, kLondonFields,
     inspect_london, kTerminalNote},
    {"la-by-position",
     "la",
     "",
     false,
     read_layout_line,
     kNabsaFields,
     nullptr,
     {}},
    {"ph-by-position",
     "ph",
     "",
     false,
     read_layout_line,
     kNabsaFields,
     nullptr,
     {}},
};

// The carriage return is cut at the end only, where a header line with CRLF endings leaves it on
// the last name. The result is a view into the caller's text.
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

// The result has at least one part: an empty text gives one empty part, and neighbouring
// separators give empty parts between them. Quotes have no meaning here, unlike in split_csv. The
// parts are views, so the text must outlive them.
std::vector<std::string_view> split_at(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  while (true) {
    size_t next = text.find(at);
    parts.push_back(text.substr(0, next));
    if (next == std::string_view::npos) return parts;
    text.remove_prefix(next + 1);
  }
}

// Whole names are compared, not beginnings: "starttime|start_time" accepts either spelling but not
// "start".
bool name_matches(std::string_view pattern, std::string_view name) {
  for (std::string_view choice : split_at(pattern, '|')) {
    if (choice == name) return true;
  }
  return false;
}

// Names are compared strictly by position, so the same columns in another order do not match. Both
// sides must already be folded.
bool matches(const Layout& layout, const std::vector<std::string_view>& names) {
  // Splitting an empty column list gives one empty name, which would match an empty header;
  // positional rows must not be found this way.
  if (layout.columns.empty()) return false;
  const std::vector<std::string_view> wanted = split_at(layout.columns, ',');
  size_t i = 0;
  for (; i < wanted.size(); ++i) {
    std::string_view pattern = wanted[i];
    const bool optional = !pattern.empty() && pattern.back() == '?';
    if (optional) pattern.remove_suffix(1);
    // A header may stop before an optional name. With "bike_type?" as the fifteenth name, fourteen
    // names match, and so do fifteen if the last is bike_type, while another name in that place
    // refuses the row.
    if (i >= names.size()) {
      if (optional) continue;
      return false;
    }
    if (!name_matches(pattern, names[i])) return false;
  }
  // Surplus names refuse the row unless it allows them: a sixteenth column is accepted by
  // "bo-mixed" but not by "ny-lower-case".
  return names.size() <= wanted.size() || layout.more_columns;
}

// Whether `text` reads as a date and time in any published form.
bool is_time(std::string_view text) {
  std::string buffer;
  std::string_view out;
  int64_t unused;
  // No layout has been chosen yet, so the order of day and month is unknown and both are tried.
  // The values read are thrown away; only success counts.
  return read_time(TimeForm::kMonthFirst, text, &buffer, &out, &unused) ||
         read_time(TimeForm::kDayFirst, text, &buffer, &out, &unused);
}

// Whether `fields` read as a trip of the regular `layout` by position: as
// many fields as it reads and no more than it has, its times readable.
bool reads_as_trip(const Layout& layout,
                   const std::vector<std::string_view>& fields) {
  // Rows with a reader of their own carry kNoFields, whose columns say nothing about the file, so
  // they cannot be tested this way.
  if (layout.read != read_layout_line) return false;
  const FieldRules& rules = layout.fields;
  if (fields.size() < rules.min_fields) return false;
  // The upper limit tells apart layouts that have times in the same places. Optional names count
  // towards it, so "nabsa" accepts fourteen or fifteen fields. Positional rows name no columns and
  // have no upper limit.
  if (!layout.columns.empty() && !layout.more_columns &&
      fields.size() > split_at(layout.columns, ',').size()) {
    return false;
  }
  const auto time = [&](int8_t column) {
    std::string buffer;
    std::string_view out;
    int64_t unused;
    // The range test must come before the read. The cast turns a negative column number into a
    // huge one, so an absent column fails here instead of indexing outside the vector.
    return static_cast<size_t>(column) < fields.size() &&
           read_time(rules.time_form, fields[column], &buffer, &out, &unused);
  };
  return time(rules.start_time) && time(rules.stop_time);
}

// A first line that holds a date and time is data: the city's first
// layout that reads it as a trip. Its positional row comes last, after the
// rows that name their columns. nullptr when the line is a header.
const Layout* layout_of_first_line(const std::string& file, const City& city,
                                   std::string_view line) {
  std::string buffer;
  std::vector<std::string_view> fields(kMaxHeaderNames);
  // The vector is given its full size first because split_csv writes into existing slots; it is
  // then cut to the number of fields found.
  fields.resize(
      split_csv(line, &buffer, fields.data(), fields.size(), nullptr));
  bool data = false;
  // One readable time in the line is enough to call it data, wherever it stands.
  for (std::string_view field : fields) data = data || is_time(field);
  if (!data) return nullptr;
  const Layout* positional = layout_named(city.positional_layout);
  for (const Layout& layout : kLayouts) {
    // The positional row is held back because it has no upper limit on fields and could claim a
    // line that a later named row fits better. For London, a line of eleven fields with times in
    // columns 1 and 4 is too long for "lo-rental-id" and goes on to "lo-total-ms".
    if (&layout != positional && layout_has_city(layout, city.code) &&
        reads_as_trip(layout, fields)) {
      return &layout;
    }
  }
  if (positional != nullptr && reads_as_trip(*positional, fields)) {
    return positional;
  }
  const size_t slash = file.find_last_of("/\\");
  // The line is known to be data but no column order fits it, so the file is refused rather than
  // its first trip being taken for a header.
  throw std::runtime_error(
      "File " + (slash == std::string::npos ? file : file.substr(slash + 1)) +
      " has no header line, and its first line is no " +
      std::string(city.name) + " trip of a known layout");
}

}  // namespace

// Brings a header to the form the table is written in: "Trip Duration, Start Time," becomes "trip
// duration,start time". Names beyond the first kMaxHeaderNames are left out of the result.
std::string fold_header(std::string_view header) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  // A byte order mark would stick to the first name and keep it from matching, so it goes before
  // the split.
  if (header.substr(0, kBom.size()) == kBom) header.remove_prefix(kBom.size());
  std::string buffer;
  std::vector<std::string_view> names(kMaxHeaderNames);
  const size_t count =
      split_csv(header, &buffer, names.data(), names.size(), nullptr);
  std::string folded;
  folded.reserve(header.size());
  for (size_t i = 0; i < count; ++i) {
    std::string_view name = trim_blanks(names[i]);
    // A comma at the end of the header yields one more, empty name, which would make the header
    // too long for rows that allow no further columns. Only the last name is dropped so; empty
    // names in the middle keep their place, because matching goes by position.
    if (i + 1 == count && i > 0 && name.empty()) break;
    if (i > 0) folded.push_back(',');
    for (char c : name) {
      if (c == '"') continue;
      // Only ASCII letters are folded, independent of the locale; other bytes pass unchanged.
      folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a')
                                            : c);
    }
  }
  return folded;
}

bool layout_has_city(const Layout& layout, std::string_view code) {
  for (std::string_view city : split_at(layout.cities, ' ')) {
    if (city == code) return true;
  }
  return false;
}

// There are three outcomes: a row of this city that names the columns; nullptr with `owners`
// filled, when the header belongs to other cities; or the city's positional row, when no row knows
// the header. The city's own rows go first, so a header shared by several cities is accepted for
// each of them.
const Layout* find_layout(const City& city, std::string_view header,
                          std::string* owners) {
  owners->clear();
  const std::string folded = fold_header(header);
  // The names are views into `folded`, which has to live as long as they are used.
  const std::vector<std::string_view> names = split_at(folded, ',');
  for (const Layout& layout : kLayouts) {
    if (layout_has_city(layout, city.code) && matches(layout, names)) {
      return &layout;
    }
  }
  std::vector<std::string_view> others;
  for (const City& other : kCities) {
    for (const Layout& layout : kLayouts) {
      if (layout_has_city(layout, other.code) && matches(layout, names)) {
        others.push_back(other.name);
        // One matching row is enough; without the break a city could be listed twice.
        break;
      }
    }
  }
  if (others.empty()) return layout_named(city.positional_layout);
  for (size_t i = 0; i < others.size(); ++i) {
    // Two names are joined as "A or B", three as "A, B or C": " or " goes before the last one
    // only.
    if (i > 0) owners->append(i + 1 == others.size() ? " or " : ", ");
    owners->append(others[i]);
  }
  return nullptr;
}

// Settles how a whole file is read from its first line. It throws when the header belongs to
// another city or when the line is data that fits no layout; a file that is recognised but not
// wanted is returned with `skip` set instead.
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
    std::string buffer;
    std::string_view names[3];
    const size_t count = split_csv(header, &buffer, names, 3, nullptr);
    std::string shown(count > 0 ? names[0] : std::string_view());
    if (count > 1) shown.append(",").append(names[1]);
    if (count > 2) shown.append(",...");
    throw std::runtime_error("File " + base + " is a " + owners +
                             " trip file, not a " + std::string(city.name) +
                             " one (header: " + shown + ")");
  }
  // Only a header that no row names can really be a trip, so the costlier test for data is
  // confined to the positional fallback.
  if (result.layout->columns.empty()) {
    if (const Layout* data = layout_of_first_line(file, city, header)) {
      result.layout = data;
      // Tells the caller that the first line is itself a trip. Returning here also keeps the
      // inspector away from it: inspect_dc would search the data for column titles and throw.
      result.headerless = true;
      return result;
    }
  }
  // An inspector may assign `skip` itself, as inspect_london does, so its word is final. The row
  // without a reader has no inspector, and its skip stands.
  if (result.layout->read == nullptr) result.skip = true;
  if (result.layout->inspect) result.layout->inspect(header, &result);
  return result;
}

// A half-open range: the second pointer lies one past the last row.
LayoutRange all_layouts() { return {std::begin(kLayouts), std::end(kLayouts)}; }

bool reads_station_list(const Layout& layout) {
  // This test has to come first, since a null reader also differs from read_layout_line and would
  // count as needing the list below.
  if (layout.read == nullptr) return false;  // a file of no trips
  // The readers of layouts irregular by nature read DC's name-only files
  // against the DC register.
  if (layout.read != read_layout_line) return true;
  return layout.fields.need == StationNeed::kListed;
}

// The pointer leads into the static table and stays valid throughout the program. Names are
// matched exactly, and an unknown one gives nullptr. The DC readers use the result for "dc-a"
// without a test, so that row must keep its name.
const Layout* layout_named(std::string_view name) {
  for (const Layout& layout : kLayouts) {
    if (layout.name == name) return &layout;
  }
  return nullptr;
}

// Returns the length in the city's unit, where seconds_per_unit must be greater than zero.
int64_t ride_id_duration(int64_t start_seconds, int64_t stop_seconds,
                         const City& city, ZoneClock& clock) {
  // The times are local clock times: across a clock change only the
  // instants they stand for give the trip's length.
  const int64_t seconds =
      clock.seconds_between(city, start_seconds, stop_seconds);
  if (city.seconds_per_unit < 1) {
    // For units shorter than a second the factor is the inverse: 0.001 gives 1000, so 90 seconds
    // become 90000. Rounding is needed because the quotient of two doubles may fall just below the
    // whole number, and truncation would then lose one.
    return seconds * std::llround(1 / city.seconds_per_unit);
  }
  // Whole-number division drops the remainder: with 60 seconds to the unit, 119 seconds count as
  // 1.
  return seconds / std::llround(city.seconds_per_unit);
}

}  // namespace cycledock

#pragma once
// Every published layout of a trip file, known by its header line: a row of
// data that says whose file it is and how each stored value is read from it.
// One generic reader (layout_reader.cpp) reads every regular layout from its
// row; layouts irregular by nature name their own reader, with the same
// signature.

#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "cities/cities.h"
#include "cities/date_times.h"
#include "cities/dc_register.h"
#include "cities/time_zones.h"
#include "skip_reasons.h"
#include "stations/stations.h"
#include "trip_row.h"

namespace cycledock {

struct Layout;

// What a reader needs besides the line, the same for every line of a file.
struct ReadContext {
  const City* city = nullptr;
  const Layout* layout = nullptr;
  StationValueMap* stations = nullptr;
  const DcStationTable* dc_table = nullptr;
  const DcStationIds* dc_ids = nullptr;
  bool has_station_number = false;  // the DC positional reader's order
  bool end_date_first = false;
  // Seconds of the unit the file's durations are read in where its first
  // lines show another than the layout's (see DurationUnitSample); 0: the
  // layout's own.
  double duration_unit = 0;
  // The city's clock as the reader converts it, line after line: the one
  // thing a reader changes.
  mutable ZoneClock clock;
};

// The one reader signature. `line` is one record of a trip file without its
// line ending (a quoted field may hold line breaks); it stays valid until the
// driver has stepped the statement, so readers bind views into it. A reader
// binds the values it fills and returns kStore to have the row inserted, the
// reason it skips the line, or kReadOn when the record goes on past the end
// of `line` (a quoted field is still open). It may throw std::runtime_error;
// the driver adds the file name and line number.
using ReadLine = SkipReason (*)(TripRow& row, std::string_view line,
                                const ReadContext& context);

// A column of the file, counted from 0; kNone for a value the layout does
// not publish.
inline constexpr int8_t kNone = -1;

// How the published duration becomes the stored trip_duration.
enum class DurationRule : uint8_t {
  kAsPublished,  // the text (thousands separators dropped)
  kClockOrMs,    // "1h 2m 3s" (or "1h 2min. 3sec.") to ms, else the text
  kSecondsToMs,  // whole seconds to ms, else the text
  kMsToSeconds,  // whole ms to seconds, halves away from zero, else NULL
  kFromTimes,    // stop minus start in the city's zone, in the city's unit
};

// When a trip's stations go into the station map.
enum class StationRecord : uint8_t {
  kNever,
  kAlways,
  kPlaced,  // when neither coordinate is empty or zero
};

// What a trip's station ids must be.
enum class StationNeed : uint8_t {
  kNone,      // any text, the empty one included, is the key's id
  kOptional,  // a missing id ("" or "#N/A": a dockless trip) stores the key
              // NULL, "no station"; the trip is kept
  kListed,    // both ids must be stations of the DC register
};

// A published text and the value stored for it; a stored value without
// data (std::string_view()) is stored as NULL.
struct TextMap {
  std::string_view published;
  std::string_view stored;
};
inline constexpr size_t kMaxMapped = 12;

// The stored user_type of each published rider type says what the rider
// was: "1" a member (annual, monthly or 30-day, flex: a subscription), "0" a
// casual rider (walk-up, single ride, day pass), NULL where the text does
// not tell (unknown, testing, empty, a text the table does not list).
inline constexpr std::string_view kMemberRider = "1";
inline constexpr std::string_view kCasualRider = "0";
inline constexpr std::string_view kUnknownRider{};

// A published rider type to the stored user_type: the listed texts, else
// `other`; `absent` when the line stops before the column.
struct RiderMap {
  std::array<TextMap, kMaxMapped> values;
  std::string_view other;
  std::string_view absent;
};

// Birth year and gender. `members_only`: rows of any other user type store
// the empty text for both. A value the line does not give (absent, empty or,
// with missing_marker, "\N") is stored as `missing`; a gender is stored
// through `genders` when that lists any text, else as published.
struct RiderFacts {
  int8_t birth_year = kNone;
  int8_t gender = kNone;
  bool members_only = false;
  std::string_view member;  // the stored user_type of a member
  std::string_view missing;
  std::array<TextMap, kMaxMapped> genders{};
  std::string_view other_gender;
};

struct StationColumns4 {
  int8_t id, name, latitude, longitude;
};

// The columns of the trip_details values a layout publishes: the city's own
// id of the trip, the kind of bike and where the trip started and ended
// (a dockless trip's place, else its stations'). A layout with any of
// them gives every trip a side row; an empty field is stored as NULL.
struct DetailColumns {
  int8_t ride_id = kNone;
  int8_t rideable_type = kNone;
  int8_t start_lat = kNone, start_lng = kNone;
  int8_t end_lat = kNone, end_lng = kNone;
  constexpr bool any() const {
    return ride_id != kNone || rideable_type != kNone || start_lat != kNone ||
           start_lng != kNone || end_lat != kNone || end_lng != kNone;
  }
};

// The columns of a regular layout and how each stored value is read.
struct FieldRules {
  uint8_t min_fields;  // shorter lines are skipped as too few fields
  int8_t duration;
  DurationRule duration_rule;
  int8_t start_time, stop_time;
  TimeForm time_form;
  StationColumns4 start, end;
  StationRecord record;
  StationNeed need;
  int8_t bike_id;  // kNone: the empty text
  int8_t user_type;
  RiderMap rider;
  RiderFacts facts;
  bool missing_marker;  // a field "\N" reads as empty
  DetailColumns details{};
  // A station id that names no place (NABSA's virtual station of trips
  // begun or ended away from a dock): kept as the key, never recorded with
  // a trip's coordinates as its position.
  std::string_view virtual_station{};
};

struct FileLayout;

struct Layout {
  std::string_view name;    // as the example generator names it
  std::string_view cities;  // the codes it belongs to, blank-separated
  // The folded header: column names separated by ",", alternatives by "|";
  // a name ending in "?" may be missing at the end. Empty: the city's
  // positional row, for headers no layout knows.
  std::string_view columns;
  bool more_columns;  // further columns may follow the named ones
  ReadLine read;      // nullptr: the file holds no trips to read
  FieldRules fields;  // what the generic reader reads
  // The positional readers' own look at the header (DC's column order,
  // London's skipped files); nullptr for none.
  void (*inspect)(std::string_view header, FileLayout* file);
  std::string_view skip_note;  // the report's note of a file not read
};

// How one file is read: its layout and what its header says beyond that.
struct FileLayout {
  const Layout* layout = nullptr;
  bool skip = false;                // nothing in the file is read
  bool has_station_number = false;  // DC positional order
  bool end_date_first = false;
  // The file has no header: its first line is data, read like the others.
  bool headerless = false;
};

// The generic reader of the regular layouts.
SkipReason read_layout_line(TripRow& row, std::string_view line,
                            const ReadContext& context);

// Binds the stored user_type of the published rider type `text` by `map`.
void bind_rider_type(TripRow& row, const RiderMap& map, std::string_view text);

// Binds the published duration `text` by `rule` (any but kFromTimes).
void bind_published_duration(TripRow& row, DurationRule rule,
                             std::string_view text);

// The units a published duration may be written in.
struct DurationUnit {
  double seconds;
  std::string_view name;
};
inline constexpr DurationUnit kDurationUnits[] = {
    {0.001, "milliseconds"}, {1, "seconds"}, {60, "minutes"}};
inline constexpr size_t kDurationUnitCount = std::size(kDurationUnits);

// The first lines of a file that judge the unit of its durations.
inline constexpr long kUnitSampleLines = 1000;
// Trips shorter than this judge nothing: clock times to the minute leave a
// shorter stop minus start too far from the duration.
inline constexpr int64_t kShortestJudgedSeconds = 120;
// How far a duration may be from stop minus start and still agree: clock
// times to the minute, plus a twentieth for a city's own rounding.
inline constexpr double kAgreeingSeconds = 61;
inline constexpr double kAgreeingShare = 0.05;
// Lines that must agree with another unit before a file is read in it.
inline constexpr long kFewestAgreeing = 3;

// Judges, from a file's first lines, the unit its published durations are
// written in. A line whose stop minus start is at least
// kShortestJudgedSeconds and whose duration is a positive number is
// judged; it agrees with a unit in which its duration is within
// kAgreeingSeconds plus kAgreeingShare of stop minus start. When more than
// half of the judged lines, and at least kFewestAgreeing, agree with one
// unit other than the layout's, the whole file is read in that unit (a
// city published seconds where its later files give minutes).
class DurationUnitSample {
 public:
  explicit DurationUnitSample(const ReadContext& context);
  // Whether the layout publishes a duration its times can check.
  bool wanted() const { return published_ >= 0; }
  void look(std::string_view line);
  // The value for ReadContext::duration_unit, with the report's note of a
  // unit other than the layout's in `*note`.
  double decide(std::string* note) const;

 private:
  const ReadContext& context_;
  int published_ = -1;  // the layout's unit, in kDurationUnits
  long agree_[kDurationUnitCount] = {};
  long judged_ = 0;
  std::string split_, start_, stop_;
};

// Washington DC's files that name their stations (dc.cpp), read against the
// DC register: in one of two column orders, or in the order the header of a
// file of no known layout gives.
SkipReason read_dc_names_end_date_first(TripRow& row, std::string_view line,
                                        const ReadContext& context);
SkipReason read_dc_names_start_station_first(TripRow& row,
                                             std::string_view line,
                                             const ReadContext& context);
SkipReason read_dc_positional(TripRow& row, std::string_view line,
                              const ReadContext& context);

// The header as layouts are matched against it: byte-order mark and quotes
// removed, letter case folded, blanks around names trimmed, an empty last
// column name dropped.
std::string fold_header(std::string_view header);

// Whether `layout` belongs to the city of `code`.
bool layout_has_city(const Layout& layout, std::string_view code);

// The layout of a file of `city` with this header: the city's layout that
// matches, else (with `*owners` empty) the city's positional row. When
// only layouts of other cities match, nullptr, with `*owners` naming those
// cities ("New York or Boston").
const Layout* find_layout(const City& city, std::string_view header,
                          std::string* owners);

// find_layout, then what the header tells the reader; throws for another
// city's file, naming `file`, and for a DC header without a Start Station.
// A first line that no layout knows and that holds a date and time is no
// header but data: the file is read by the first of the city's layouts
// whose time columns read it (`headerless`), or refused, naming `file`.
FileLayout file_layout(const std::string& file, const City& city,
                       std::string_view header);

// Whether a file of `layout` places its stations only through its city's
// station list (DC's files before ride_id), which must then be loaded first.
bool reads_station_list(const Layout& layout);

// The table row of this name, or nullptr.
const Layout* layout_named(std::string_view name);

// Every row of the layout table, for tests and tools that walk it.
struct LayoutRange {
  const Layout* first;
  const Layout* last;
  const Layout* begin() const { return first; }
  const Layout* end() const { return last; }
};
LayoutRange all_layouts();

// The stored trip_duration of a layout without a published duration, from
// its two clock times in seconds since 1970, in the city's unit.
int64_t ride_id_duration(int64_t start_seconds, int64_t stop_seconds,
                         const City& city, ZoneClock& clock);

}  // namespace cycledock

#pragma once
// Every published layout of a trip file, known by its header line: the one
// rule that decides how a file is read, and whose file it is.

#include <string>
#include <string_view>

#include "cities/cities.h"
#include "cities/readers.h"
#include "skip_reasons.h"
#include "stations/stations.h"
#include "trip_row.h"

namespace cycledock {

// What a reader needs besides the line, the same for every line of a file.
struct ReadContext {
  const City* city = nullptr;
  std::string_view separator = ",";  // "\",\"" when the header is quoted
  bool has_station_number = false;   // the DC positional reader's order
  bool end_date_first = false;
  StationValueMap* stations = nullptr;
  const DcStationTable* dc_table = nullptr;
  const DcStationIds* dc_ids = nullptr;
};

using ReadLine = SkipReason (*)(TripRow& row, std::string_view line,
                                const ReadContext& context);

struct FileLayout;

struct Layout {
  std::string_view name;    // as the example generator names it
  std::string_view cities;  // the codes it belongs to, blank-separated
  // The folded header: column names separated by ",", alternatives by "|";
  // a name ending in "?" may be missing at the end. Empty: the city's
  // positional reader, for headers no layout knows.
  std::string_view columns;
  bool more_columns;     // further columns may follow the named ones
  bool split_at_quotes;  // lines split at "\",\"" when the header is quoted
  ReadLine read;         // nullptr: the file holds no trips to read
  // The positional readers' own look at the header (DC's column order,
  // London's skipped files); nullptr for none.
  void (*inspect)(std::string_view header, FileLayout* file);
};

// How one file is read: its layout and what its header says beyond that.
struct FileLayout {
  const Layout* layout = nullptr;
  bool skip = false;                // nothing in the file is read
  std::string separator = ",";      // for readers that split at it
  bool has_station_number = false;  // DC positional order
  bool end_date_first = false;
};

// The header as layouts are matched against it: byte-order mark and quotes
// removed, letter case folded, blanks around names trimmed, an empty last
// column name dropped.
std::string fold_header(std::string_view header);

// Whether `layout` belongs to the city of `code`.
bool layout_has_city(const Layout& layout, std::string_view code);

// The layout of a file of `city` with this header: the city's layout that
// matches, else (with `*owners` empty) the city's positional reader. When
// only layouts of other cities match, nullptr, with `*owners` naming those
// cities ("New York or Boston").
const Layout* find_layout(const City& city, std::string_view header,
                          std::string* owners);

// find_layout, then what the header tells the reader; throws for another
// city's file, naming `file`, and for a DC header without a Start Station.
FileLayout file_layout(const std::string& file, const City& city,
                       std::string_view header);

// The table row of this name, or nullptr.
const Layout* layout_named(std::string_view name);

// The stored trip_duration of a ride_id line from its two stored times, in
// seconds since 1970, in the city's unit.
int64_t ride_id_duration(int64_t start_seconds, int64_t stop_seconds,
                         const City& city);

}  // namespace cycledock

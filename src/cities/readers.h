#pragma once
// One line reader per city layout, with its date-time normaliser.
//
// Reader contract: `line` is one data line of a trip file without its line
// ending, and it stays valid until the driver has stepped the statement, so
// readers bind views into it (TripRow::bind_view). A reader binds the values
// it fills and returns kStore to have the row inserted, or the reason it skips
// the line. A reader may throw std::runtime_error for a line it cannot read;
// the driver adds the file name and line number.
//
// Each normaliser writes into `out` (cleared first), allocation-free on the
// per-line path.

#include <map>
#include <string>
#include <string_view>
#include <unordered_set>

#include "cities/cities.h"
#include "stations/stations.h"
#include "trip_import/skip_reasons.h"
#include "trip_import/trip_row.h"

namespace cycledock {

// New York.
SkipReason read_one_line_nyc(TripRow& row, std::string_view line,
                             StationValueMap* stations,
                             std::string_view separator);
SkipReason read_one_line_nyc_standard(TripRow& row, std::string_view line,
                                      StationValueMap* stations,
                                      std::string_view separator);
SkipReason read_one_line_nyc_mixed(TripRow& row, std::string_view line,
                                   StationValueMap* stations);
void convert_datetime_ny(std::string_view text, std::string* out);

// Boston.
SkipReason read_one_line_boston(TripRow& row, std::string_view line,
                                StationValueMap* stations);
// Binds "bo" + `id` to `param` and records a new station under Boston's
// rules (name without apostrophes, numeric coordinates).
void bind_boston_station(TripRow& row, int param, StationValueMap* stations,
                         std::string_view id, std::string_view name,
                         std::string_view latitude, std::string_view longitude);

// Chicago.
SkipReason read_one_line_chicago(TripRow& row, std::string_view line,
                                 std::string_view separator);
void convert_datetime_ch(std::string_view text, std::string* out);

// London.
SkipReason read_one_line_london(TripRow& row, std::string_view line);
void convert_datetime_lo(std::string_view text, std::string* out);

// Washington DC: station name to station id, and the ids `stations` holds.
using DcStationTable = std::map<std::string, std::string, std::less<>>;
using DcStationIds = std::unordered_set<std::string>;

DcStationTable get_dc_stn_table(sqlite3* db);
DcStationIds get_dc_stn_ids(sqlite3* db);
SkipReason read_one_line_dc(TripRow& row, std::string_view line,
                            const DcStationTable& table,
                            const DcStationIds& ids, bool has_station_number,
                            bool end_date_first);
std::string convert_dc_stn_name(std::string& name, bool id_only,
                                const DcStationTable& table);
void convert_datetime_dc(std::string_view text, std::string* out);
// The stored user type of a DC member type: "0" for "Casual", else "1".
std::string_view dc_user_type(std::string_view member_type);

// Los Angeles and Philadelphia (NABSA layout).
SkipReason read_one_line_nabsa(TripRow& row, std::string_view line,
                               StationValueMap* stations, const City& city);
std::string add_0_to_time(std::string text);
void convert_datetime_nabsa(std::string_view text, std::string* out);

}  // namespace cycledock

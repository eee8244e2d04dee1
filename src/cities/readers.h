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
#include "skip_reasons.h"
#include "stations/stations.h"
#include "trip_row.h"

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
// Lines that quote only their text fields and write "\N" for a missing value.
SkipReason read_one_line_boston_mixed(TripRow& row, std::string_view line,
                                      StationValueMap* stations);

// Chicago.
SkipReason read_one_line_chicago(TripRow& row, std::string_view line,
                                 std::string_view separator);
void convert_datetime_ch(std::string_view text, std::string* out);

// London.
SkipReason read_one_line_london(TripRow& row, std::string_view line);
// The 2022 layout: numbered stations, total duration in milliseconds.
SkipReason read_one_line_london_total_ms(TripRow& row, std::string_view line);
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
// Station numbers with durations in seconds, split with split_csv.
SkipReason read_one_line_dc_seconds(TripRow& row, std::string_view line,
                                    const DcStationIds& ids);

// The ride_id layout of New York, Chicago, Washington DC and Boston.
SkipReason read_one_line_ride_id(TripRow& row, std::string_view line,
                                 const City& city, StationValueMap* stations);

// Los Angeles and Philadelphia (NABSA layout).
SkipReason read_one_line_nabsa(TripRow& row, std::string_view line,
                               StationValueMap* stations, const City& city);
std::string add_0_to_time(std::string text);
void convert_datetime_nabsa(std::string_view text, std::string* out);

}  // namespace cycledock

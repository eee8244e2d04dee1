#pragma once
// Readers of the layouts the cities publish today (the layout table in
// cities/layouts.h decides which file they read), and the timestamp form
// they share.

#include <cstdint>
#include <string>
#include <string_view>

#include "cities/cities.h"
#include "cities/readers.h"

namespace cycledock {

SkipReason read_one_line_ride_id(TripRow& row, std::string_view line,
                                 const City& city, StationValueMap* stations);
SkipReason read_one_line_boston_mixed(TripRow& row, std::string_view line,
                                      StationValueMap* stations);
SkipReason read_one_line_london_total_ms(TripRow& row, std::string_view line);
SkipReason read_one_line_dc_seconds(TripRow& row, std::string_view line,
                                    const DcStationIds& ids);

// "YYYY-MM-DD HH:MM", optionally with ":SS" and a fraction, written into
// `out` as "YYYY-MM-DD HH:MM:SS" (fraction dropped) with its seconds since
// 1970 in `*seconds`; false, with `out` unspecified, for any other text.
bool read_timestamp(std::string_view text, std::string* out, int64_t* seconds);

}  // namespace cycledock

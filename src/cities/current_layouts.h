#pragma once
// The layouts the cities publish today, told apart by their header lines, and
// their readers. Files with any other header keep the older readers.

#include <cstdint>
#include <string>
#include <string_view>

#include "cities/readers.h"

namespace cycledock {

enum class Layout {
  kByCity,         // the city's older readers and header rules
  kRideId,         // ride_id,rideable_type,...: ny, ch, dc, bo
  kBostonMixed,    // Boston's quoted header: lines quoted fully or text only
  kLondonTotalMs,  // London's Number,...,Total duration (ms)
  kDcSeconds,      // DC's Duration,Start date,End date,Start station number,...
};

// The layout of a file of `city` with this header line (byte-order mark
// already removed). Quotes and letter case do not matter.
Layout recognise_layout(std::string_view city, std::string_view header);

// Reads one data line of a file in `layout` (not kByCity), under the reader
// contract of readers.h. Lines with fewer fields than the layout are skipped.
int read_one_line_current(TripRow& row, std::string_view line, Layout layout,
                          const std::string& city, StationValueMap* stations,
                          const DcStationIds& dc_ids);

int read_one_line_ride_id(TripRow& row, std::string_view line,
                          const std::string& city, StationValueMap* stations);
int read_one_line_boston_mixed(TripRow& row, std::string_view line,
                               StationValueMap* stations);
int read_one_line_london_total_ms(TripRow& row, std::string_view line);
int read_one_line_dc_seconds(TripRow& row, std::string_view line,
                             const DcStationIds& ids);

// "YYYY-MM-DD HH:MM", optionally with ":SS" and a fraction, written into
// `out` as "YYYY-MM-DD HH:MM:SS" (fraction dropped) with its seconds since
// 1970 in `*seconds`; false, with `out` unspecified, for any other text.
bool read_timestamp(std::string_view text, std::string* out, int64_t* seconds);

}  // namespace cycledock

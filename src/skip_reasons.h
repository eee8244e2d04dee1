#pragma once
// Why a reader did not store a line. Readers return one of these (kStore to
// have the row inserted); the store counts them per file for its report.
// kReadOn is no reason: the record goes on on the next line.

#include <string>
#include <string_view>

namespace cycledock {

enum SkipReason : int {
  kReadOn = -1,
  kStore = 0,
  kSkipUnreadable = 1,      // a line the layout cannot place
  kSkipTooFewFields = 2,    // fewer fields than the layout reads
  kSkipNoTime = 3,          // a start or end time missing or no real time
  kSkipNoStation = 4,       // a start or end station (or its place) missing
  kSkipNotInDcList = 5,     // a DC station the DC station list does not hold
  kSkipRepeatedHeader = 6,  // the file's header again (files joined by hand)
  kSkipReasonCount = 7,
};

// The report's name of each reason, by value.
inline constexpr std::string_view kSkipReasonNames[kSkipReasonCount] = {
    "stored",          "unreadable", "too few fields",
    "no time",         "no station", "not in the DC station list",
    "repeated header",
};

// A reason's name as a column name of the report and the file ledger:
// "not in the DC station list" gives "not_in_the_dc_station_list".
inline std::string skip_reason_column(int reason) {
  std::string name(kSkipReasonNames[reason]);
  for (char& c : name) {
    if (c == ' ') c = '_';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

}  // namespace cycledock

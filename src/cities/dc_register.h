#pragma once
// The Washington DC station register: station name to id, and the ids
// `stations` holds for DC, read once per import.

#include <sqlite3.h>

#include <functional>
#include <map>
#include <string>
#include <unordered_set>

namespace cycledock {

using DcStationTable = std::map<std::string, std::string, std::less<>>;
using DcStationIds = std::unordered_set<std::string>;

DcStationTable get_dc_stn_table(sqlite3* db);
DcStationIds get_dc_stn_ids(sqlite3* db);

}  // namespace cycledock

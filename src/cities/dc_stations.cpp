#include "cities/readers.h"

namespace cycledock {

DcStationTable get_dc_stn_table(sqlite3*) { return {}; }
DcStationIds get_dc_stn_ids(sqlite3*) { return {}; }

}  // namespace cycledock

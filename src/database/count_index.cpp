/*
 * Gives the CREATE INDEX statement, which fails where the index already exists.
 */
#include <string>

#include "database/database.h"

namespace cycledock {

std::string count_index_sql() {
  return std::string("CREATE INDEX ") + kCountIndex +
         " ON trips(city, start_station_id, end_station_id, start_time)";
}

}  // namespace cycledock

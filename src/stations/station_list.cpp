#include <stdexcept>

#include "stations/stations.h"

namespace cycledock {

int import_stn_df(const char*, const StationColumns&, const std::string& city) {
  throw std::runtime_error("Unable to insert stations for " + city);
}

}  // namespace cycledock

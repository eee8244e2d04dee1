#include <stdexcept>

#include "cities/readers.h"

namespace cycledock {

int read_one_line_dc(TripRow&, std::string_view, const DcStationTable&,
                     const DcStationIds&, bool, bool) {
  throw std::runtime_error("Washington DC trip files are not supported yet");
}

}  // namespace cycledock

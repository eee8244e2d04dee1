#include <stdexcept>

#include "cities/readers.h"

namespace cycledock {

int read_one_line_nabsa(TripRow&, std::string_view, StationValueMap*,
                        const std::string&) {
  throw std::runtime_error("Los Angeles and Philadelphia trip files are not supported yet");
}

}  // namespace cycledock

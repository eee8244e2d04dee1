#include <stdexcept>

#include "cities/readers.h"

namespace cycledock {

int read_one_line_nyc(TripRow&, std::string_view, StationValueMap*,
                      std::string_view) {
  throw std::runtime_error("New York trip files are not supported yet");
}

}  // namespace cycledock

#include <stdexcept>

#include "cities/readers.h"

namespace cycledock {

int read_one_line_boston(TripRow&, std::string_view, StationValueMap*) {
  throw std::runtime_error("Boston trip files are not supported yet");
}

}  // namespace cycledock

#include <stdexcept>

#include "cities/readers.h"

namespace cycledock {

int read_one_line_chicago(TripRow&, std::string_view, std::string_view) {
  throw std::runtime_error("Chicago trip files are not supported yet");
}

}  // namespace cycledock

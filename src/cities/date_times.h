#pragma once
// The date-time forms the cities' files use, each normalised to
// "YYYY-MM-DD HH:MM:SS".

#include <cstdint>
#include <string>
#include <string_view>

namespace cycledock {

// "YYYY-MM-DD HH:MM", optionally with ":SS" and a fraction, written into
// `out` as "YYYY-MM-DD HH:MM:SS" (fraction dropped) with its seconds since
// 1970 in `*seconds`; false, with `out` unspecified, for any other text.
bool read_timestamp(std::string_view text, std::string* out, int64_t* seconds);

}  // namespace cycledock

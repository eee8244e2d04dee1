#pragma once
// Text as UTF-8: the cities' older files and file names are Windows-1252
// where they are not UTF-8, so bytes that are not valid UTF-8 are read as
// Windows-1252 and every value stored or shown is valid UTF-8.

#include <string>
#include <string_view>

namespace cycledock {

// Whether `text` is valid UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` itself when it is valid UTF-8, else its bytes read as
// Windows-1252 (the five bytes it leaves undefined as the C1 controls of
// the same value, as Latin-1 reads them).
std::string as_utf8(std::string_view text);

}  // namespace cycledock

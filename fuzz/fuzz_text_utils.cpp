// The splitting utilities: strtokm and str_token against a simple model.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text_utils.h"

using namespace cycledock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t delimiter_length = 1 + data[0] % 3;
  if (size < 1 + delimiter_length) return 0;
  std::string delimiter(reinterpret_cast<const char*>(data + 1), delimiter_length);
  if (delimiter.find('\0') != std::string::npos) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1 + delimiter_length),
                   size - 1 - delimiter_length);
  std::string c_text = text.substr(0, text.find('\0'));

  // strtokm and FieldCursor must agree field for field.
  std::string buffer = c_text;
  FieldCursor cursor(c_text);
  for (char* field = strtokm(buffer.data(), delimiter.c_str());; field = strtokm(nullptr, delimiter.c_str())) {
    auto expected = cursor.next(delimiter);
    if (field == nullptr) {
      if (expected) std::abort();
      break;
    }
    if (!expected || *expected != field) std::abort();
  }

  std::string line = text;
  std::string_view view(text);
  std::string token = str_token(&line, delimiter.c_str());
  if (take_token(&view, delimiter) != token || view != line) std::abort();

  std::string dos = c_text;
  rm_dos_end(dos.data());
  line_has_quotes(c_text.c_str());
  replace_all(line, delimiter, ", ,");
  is_plain_decimal(text);
  return 0;
}

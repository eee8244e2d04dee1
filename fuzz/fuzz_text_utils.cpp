// The splitting utilities against simple models: strtokm and FieldCursor,
// str_token and take_token, rm_dos_end, replace_all and is_plain_decimal.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "text_utils.h"

using namespace cycledock;

namespace {

// Replace-all written the obvious way.
std::string replaced(std::string_view text, std::string_view from,
                     std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  size_t start = 0;
  for (size_t at = text.find(from); at != std::string_view::npos;
       at = text.find(from, start)) {
    out.append(text.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

// A plain decimal number converts as a whole.
void check_plain_decimal(const std::string& text) {
  if (!is_plain_decimal(text)) return;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) std::abort();
  if (text.find_first_not_of("0123456789.eE+-") != std::string::npos)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t delimiter_length = 1 + data[0] % 3;
  if (size < 1 + delimiter_length) return 0;
  std::string delimiter(reinterpret_cast<const char*>(data + 1),
                        delimiter_length);
  if (delimiter.find('\0') != std::string::npos) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1 + delimiter_length),
                   size - 1 - delimiter_length);
  std::string c_text = text.substr(0, text.find('\0'));

  // strtokm and FieldCursor must agree field for field, and the cursor's
  // rest must be what strtokm has not split yet.
  std::string buffer = c_text;
  FieldCursor cursor(c_text);
  for (char* field = strtokm(buffer.data(), delimiter.c_str());;
       field = strtokm(nullptr, delimiter.c_str())) {
    auto expected = cursor.next(delimiter);
    if (field == nullptr) {
      if (expected || !cursor.done() || !cursor.rest().empty()) std::abort();
      break;
    }
    if (!expected || *expected != field) std::abort();
  }
  if (strtokm(nullptr, delimiter.c_str()) != nullptr) std::abort();

  // str_token and take_token give the same token and the same rest, and
  // together they rebuild the line minus one character behind the token.
  std::string line = text;
  std::string_view view(text);
  std::string token = str_token(&line, delimiter.c_str());
  if (take_token(&view, delimiter) != token || view != line) std::abort();
  if (line != text && token.size() + 1 + line.size() != text.size())
    std::abort();

  // rm_dos_end removes exactly a final "\r\n".
  std::string dos = c_text;
  rm_dos_end(dos.data());
  std::string expected_dos = c_text;
  if (expected_dos.size() >= 2 &&
      expected_dos.compare(expected_dos.size() - 2, 2, "\r\n") == 0) {
    expected_dos.resize(expected_dos.size() - 2);
  }
  if (std::strcmp(dos.c_str(), expected_dos.c_str()) != 0) std::abort();

  if (line_has_quotes(c_text.c_str()) !=
      (c_text.find('"') != std::string::npos)) {
    std::abort();
  }

  // replace_all in place and into scratch agree with the model, also when the
  // replacement contains the searched text.
  const std::string doubled = delimiter + delimiter;
  for (std::string_view to : {std::string_view(", ,"), std::string_view(""),
                              std::string_view(doubled)}) {
    std::string in_place = text;
    replace_all(in_place, delimiter, to);
    std::string scratch;
    std::string_view copied = replace_all_copy(text, delimiter, to, &scratch);
    const std::string model = replaced(text, delimiter, to);
    if (in_place != model || copied != model) std::abort();
  }

  check_plain_decimal(c_text);
  return 0;
}

// The text utilities against simple models: split_csv against RFC 4180
// written as a plain state machine, take_token, replace_all and
// is_plain_decimal.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

// RFC 4180 written the obvious way: a field starting with a quote is quoted
// until a lone quote; "" inside writes one quote; text after the closing
// quote stays with the field; a quote elsewhere is text.
std::vector<std::string> csv_fields(std::string_view line, bool* open) {
  std::vector<std::string> fields(1);
  enum { kStart, kPlain, kQuoted, kAfter } state = kStart;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    switch (state) {
      case kStart:
        if (c == '"') {
          state = kQuoted;
          break;
        }
        state = kPlain;
        [[fallthrough]];
      case kPlain:
      case kAfter:
        if (c == ',') {
          fields.emplace_back();
          state = kStart;
        } else {
          fields.back() += c;
        }
        break;
      case kQuoted:
        if (c != '"') {
          fields.back() += c;
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
          fields.back() += '"';
          ++i;
        } else {
          state = kAfter;
        }
        break;
    }
  }
  *open = state == kQuoted;
  return fields;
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

  // split_csv gives the model's fields, open quote included, up to its
  // capacity.
  bool model_open = false;
  const std::vector<std::string> model = csv_fields(text, &model_open);
  std::string split_buffer;
  std::string_view fields[64];
  bool open = false;
  const size_t count = split_csv(text, &split_buffer, fields, 64, &open);
  if (count != std::min<size_t>(model.size(), 64)) std::abort();
  for (size_t i = 0; i < count; ++i) {
    if (fields[i] != model[i]) std::abort();
  }
  if (model.size() <= 64 && open != model_open) std::abort();

  // take_token gives the text before the delimiter and drops it and the
  // delimiter's first character.
  std::string_view view(text);
  const size_t at = text.find(delimiter);
  const std::string_view token = take_token(&view, delimiter);
  if (at == std::string::npos) {
    if (token != text || view != text) std::abort();
  } else if (token != std::string_view(text).substr(0, at) ||
             view != std::string_view(text).substr(at + 1)) {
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

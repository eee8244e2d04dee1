/*
 * Replaces substrings, splits CSV lines that contain quotes and checks the form of numbers.
 * Replacing and splitting copy only where the text has to change: the views they return point into
 * the input or into a string the caller supplies, so both must outlive the views and stay
 * unmodified.
 */
#include "text_utils.h"

namespace cycledock {

// Without a match, or with an empty `from`, the result is `text` itself and `scratch` keeps its
// old content. `text` must not view `scratch`, which is cleared before copying. Inserted text is
// not searched again: "aa" to "b" turns "aaa" into "ba".
std::string_view replace_all_copy(std::string_view text, std::string_view from,
                                  std::string_view to, std::string* scratch) {
  size_t at = from.empty() ? std::string_view::npos : text.find(from);
  if (at == std::string_view::npos) return text;
  scratch->clear();
  size_t start = 0;
  for (; at != std::string_view::npos; at = text.find(from, start)) {
    scratch->append(text.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  scratch->append(text.substr(start));
  return *scratch;
}

void replace_all(std::string& text, std::string_view from,
                 std::string_view to) {
  std::string out;
  // The result starts at out's data only when something was replaced; otherwise `text` stays as it
  // is.
  if (replace_all_copy(text, from, to, &out).data() == out.data())
    text.swap(out);
}

namespace {

// Unquotes the quoted field that starts behind `*at`'s opening quote into
// `buffer`; leaves `*at` on the comma that ends the field, or on the end.
std::string_view unquote_csv_field(std::string_view line, size_t* at,
                                   std::string* buffer, bool* open) {
  // Earlier fields of the line may already lie in the buffer, so this one is appended behind them.
  const size_t begin = buffer->size();
  size_t i = *at;
  bool quoted = true;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"') {
      if (i + 1 < line.size() && line[i + 1] == '"') {
        buffer->push_back('"');
        ++i;
      } else {
        quoted = false;
      }
    } else if (!quoted && c == ',') {
      break;
    } else {
      // Text between the closing quote and the comma is kept: "a"b yields ab.
      buffer->push_back(c);
    }
  }
  *at = i;
  *open = quoted;
  return std::string_view(buffer->data() + begin, buffer->size() - begin);
}

}  // namespace

namespace csv_detail {

// Goes on from byte `i` with `count` fields already filled, and stops at `capacity`, leaving the
// rest unread. `buffer` should come in empty, as the reserved room is one line's length.
size_t split_quoted(std::string_view line, std::string* buffer,
                    std::string_view* fields, size_t capacity, size_t count,
                    size_t i, bool* open_quote) {
  bool open = false;
  // Unquoting only shortens fields: the buffer never reallocates below, and
  // no view into it is taken before this point.
  buffer->reserve(line.size());
  const size_t n = line.size();
  while (count < capacity) {
    if (i < n && line[i] == '"') {
      const size_t start = i + 1;
      const size_t close = find_byte(line, start, '"');
      if (close != std::string_view::npos &&
          (close + 1 == n || line[close + 1] == ',')) {
        // The common case: a quoted field without "" escapes, taken in place.
        fields[count++] = std::string_view(line.data() + start, close - start);
        i = close + 1;
      } else {
        i = start;
        fields[count++] = unquote_csv_field(line, &i, buffer, &open);
      }
    } else {
      size_t comma = find_byte(line, i, ',');
      if (comma == std::string_view::npos) comma = n;
      fields[count++] = std::string_view(line.data() + i, comma - i);
      i = comma;
    }
    if (i >= n) break;
    // After a trailing comma i equals n, and the next round adds an empty last field if there is
    // room.
    ++i;  // the comma
  }
  // An unclosed quote takes the rest of the line, so no later field can reset the flag.
  if (open_quote != nullptr) *open_quote = open;
  return count;
}

}  // namespace csv_detail

// Accepts "-73.98" and "1e-5"; refuses an empty text, "+1", ".5", "5." and surrounding spaces.
bool is_plain_decimal(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  auto digits = [&]() {
    size_t start = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (i < n && text[i] == '-') ++i;
  if (!digits()) return false;
  if (i < n && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == n;
}

}  // namespace cycledock

// The line reader against a model split, on files big enough to make it
// refill and grow its buffer: the first byte says how often the rest is
// repeated to form the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "trip_import/line_reader.h"

using namespace cycledock;

namespace {

const std::string& file_path() {
  static const std::string path = [] {
    char shm[] = "/dev/shm/cycledock-fuzz-lines-XXXXXX";
    char tmp[] = "/tmp/cycledock-fuzz-lines-XXXXXX";
    char* pattern = access("/dev/shm", W_OK) == 0 ? shm : tmp;
    int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(pattern);
  }();
  return path;
}

// The next model line of `text` from `*at`: up to "\n", without it and
// without one "\r" before it; false once the text is used up.
bool model_next(std::string_view text, size_t* at, std::string_view* line) {
  if (*at >= text.size()) return false;
  size_t end = text.find('\n', *at);
  size_t stop = end == std::string_view::npos ? text.size() : end;
  *line = text.substr(*at, stop - *at);
  if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
  *at = end == std::string_view::npos ? text.size() : end + 1;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Up to 8 kB repeated up to 256 times: files of up to 2 MB, lines of up to
  // the whole file, past the reader's 256 kB chunk.
  const size_t repeats = 1 + data[0];
  std::string_view unit(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string text;
  text.reserve(unit.size() * repeats);
  for (size_t i = 0; i < repeats; ++i) text.append(unit);

  const std::string& path = file_path();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);

  LineReader reader(path);
  size_t at = 0;
  long number = 0;
  std::string_view line, expected;
  while (reader.next(&line)) {
    if (!model_next(text, &at, &expected) || line != expected) std::abort();
    if (reader.line_number() != ++number) std::abort();
  }
  if (model_next(text, &at, &expected)) std::abort();
  if (reader.next(&line)) std::abort();  // stays at the end
  return 0;
}

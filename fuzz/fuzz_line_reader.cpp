// The line reader against a model split, on files big enough to make it
// refill and grow its buffer: the first byte says how often the rest is
// repeated to form the file. Texts up to 1 MiB are also read as a deflated
// zip member, and again after one byte of the archive was changed: that
// read must fail or give exactly the same lines.
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "trip_import/line_reader.h"

using namespace cycledock;

namespace {

std::string temp_path() {
  char shm[] = "/dev/shm/cycledock-fuzz-lines-XXXXXX";
  char tmp[] = "/tmp/cycledock-fuzz-lines-XXXXXX";
  char* pattern = access("/dev/shm", W_OK) == 0 ? shm : tmp;
  int fd = mkstemp(pattern);
  if (fd < 0) std::abort();
  close(fd);
  return std::string(pattern);
}

const std::string& file_path() {
  static const std::string path = temp_path();
  return path;
}

const std::string& zip_path() {
  static const std::string path = temp_path();
  return path;
}

void write_file(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

std::string read_file(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) std::abort();
  char chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.append(chunk, got);
  }
  std::fclose(file);
  return bytes;
}

void write_zip(const std::string& path, const std::string& text) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) std::abort();
  zip_source_t* source =
      zip_source_buffer(archive, text.data(), text.size(), 0);
  if (source == nullptr || zip_file_add(archive, "m.csv", source, 0) < 0) {
    std::abort();
  }
  if (zip_close(archive) != 0) std::abort();
}

// Every line of `input` up to the end or an error (*failed), and whether
// the last one was unterminated.
std::vector<std::string> read_lines(const TripInput& input, bool* unterminated,
                                    bool* failed) {
  std::vector<std::string> lines;
  *failed = false;
  try {
    LineReader reader(input);
    std::string_view line;
    while (reader.next(&line)) {
      lines.emplace_back(line);
      if (reader.line_number() != static_cast<std::int64_t>(lines.size())) {
        std::abort();
      }
    }
    if (reader.next(&line)) std::abort();  // stays at the end
    *unterminated = reader.last_line_unterminated();
  } catch (const std::runtime_error&) {
    *failed = true;
  }
  return lines;
}

// The model: the line end is the first one's (LF, CRLF or CR); any other CR
// or LF is an error, after the lines before it. A CRLF text ending in CR
// has its last line whole.
struct Model {
  std::vector<std::string> lines;
  bool failed = false;
  bool unterminated = false;
};

Model model_lines(std::string_view text) {
  Model model;
  size_t first = text.find_first_of("\r\n");
  if (first == std::string_view::npos) {
    if (!text.empty()) model.lines.emplace_back(text);
    model.unterminated = !text.empty();
    return model;
  }
  std::string_view end = text[first] == '\n' ? "\n"
                         : first + 1 < text.size() && text[first + 1] == '\n'
                             ? "\r\n"
                             : "\r";
  const char stray = end == "\r" ? '\n' : '\r';
  size_t at = 0;
  while (at < text.size()) {
    size_t stop = text.find(end == "\r\n" ? "\n" : end, at);
    std::string_view line;
    bool whole = true;
    if (stop == std::string_view::npos) {
      line = text.substr(at);
      whole = end == "\r\n" && line.back() == '\r';
      if (whole) line.remove_suffix(1);
      at = text.size();
    } else {
      line = text.substr(at, stop - at);
      if (end == "\r\n") {
        if (line.empty() || line.back() != '\r') {
          model.failed = true;
          return model;
        }
        line.remove_suffix(1);
        at = stop + 1;
      } else {
        at = stop + 1;
      }
    }
    if (line.find(stray) != std::string_view::npos) {
      model.failed = true;
      return model;
    }
    model.lines.emplace_back(line);
    model.unterminated = !whole;
  }
  return model;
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
  write_file(path, text);
  const Model model = model_lines(text);
  bool unterminated = false, failed = false;
  std::vector<std::string> lines =
      read_lines(TripInput{path, "", "t.csv"}, &unterminated, &failed);
  if (lines != model.lines || failed != model.failed) std::abort();
  if (!failed && unterminated != model.unterminated) std::abort();
  if (text.size() > (size_t{1} << 20)) return 0;

  const TripInput member{zip_path(), "m.csv", "m.csv"};
  write_zip(member.path, text);
  bool member_unterminated = false, member_failed = false;
  if (read_lines(member, &member_unterminated, &member_failed) != lines ||
      member_failed != failed ||
      (!failed && member_unterminated != unterminated)) {
    std::abort();
  }
  std::string archive = read_file(member.path);
  size_t hash = 0;
  for (size_t i = 1; i < size; ++i) hash = hash * 131 + data[i];
  archive[hash % archive.size()] ^= static_cast<char>(1 + data[size - 1] % 255);
  write_file(member.path, archive);
  // A damage found is an error; one not found must change nothing.
  std::vector<std::string> damaged =
      read_lines(member, &member_unterminated, &member_failed);
  if (!member_failed && !failed && damaged != lines) std::abort();
  return 0;
}

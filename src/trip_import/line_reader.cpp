#include "trip_import/line_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace cycledock {
namespace {
constexpr size_t kChunk = 1 << 18;
// No trip line comes near this; a file that has one is no trip file (a
// device such as /dev/zero, an archive), and reading on would only take
// the session's memory.
constexpr size_t kMaxLine = 1 << 24;
}

LineReader::LineReader(const std::string& path) : path_(path) {
  if (path.empty()) {
    throw std::runtime_error(
        "Unable to open trip file: \"\" (an empty file name)");
  }
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    throw std::runtime_error("Unable to open trip file: " + path + " (" +
                             std::strerror(errno) + ")");
  }
  struct stat info;
  if (fstat(fileno(file_), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file_);
    file_ = nullptr;
    throw std::runtime_error("Unable to open trip file: " + path +
                             " (is a directory)");
  }
  buffer_.resize(kChunk + 1);
}

LineReader::~LineReader() {
  if (file_ != nullptr) std::fclose(file_);
}

// Moves the unread tail to the front and reads more behind it; grows the
// buffer when one line fills it.
bool LineReader::refill() {
  if (eof_) return false;
  size_t unread = end_ - begin_;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, unread);
    begin_ = 0;
    end_ = unread;
  }
  if (unread > kMaxLine) {
    throw std::runtime_error(
        "Trip file has a line longer than 16 MiB, so it is "
        "not a trip file (file " +
        path_ + ", line " + std::to_string(line_number_ + 1) + ")");
  }
  if (buffer_.size() - 1 - end_ < kChunk / 2) buffer_.resize(buffer_.size() * 2);
  size_t room = buffer_.size() - 1 - end_;
  size_t got = std::fread(buffer_.data() + end_, 1, room, file_);
  if (got < room) {
    if (std::ferror(file_)) {
      throw std::runtime_error("Unable to read trip file: " + path_);
    }
    eof_ = true;
  }
  end_ += got;
  return got > 0;
}

bool LineReader::next(std::string_view* line) {
  size_t scanned = begin_;
  for (;;) {
    char* start = buffer_.data() + scanned;
    void* newline = std::memchr(start, '\n', end_ - scanned);
    if (newline != nullptr) {
      size_t stop = static_cast<char*>(newline) - buffer_.data();
      size_t length = stop - begin_;
      if (length > 0 && buffer_[stop - 1] == '\r') --length;
      *line = std::string_view(buffer_.data() + begin_, length);
      begin_ = stop + 1;
      ++line_number_;
      return true;
    }
    size_t offset = begin_;
    scanned = end_;
    if (!refill()) break;
    scanned -= offset;  // the unread bytes moved to the front
  }
  if (begin_ == end_) return false;
  // Last line without a line ending.
  size_t length = end_ - begin_;
  if (buffer_[end_ - 1] == '\r') --length;
  *line = std::string_view(buffer_.data() + begin_, length);
  begin_ = end_;
  ++line_number_;
  return true;
}

}  // namespace cycledock

#include "trip_import/line_reader.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "trip_import/zip_archive.h"

namespace cycledock {
namespace {
constexpr size_t kChunk = 1 << 18;
// No trip line comes near this; a file that has one is no trip file (a
// device such as /dev/zero, an archive), and reading on would only take
// the session's memory.
constexpr size_t kMaxLine = 1 << 24;
}  // namespace

LineReader::LineReader(std::unique_ptr<ByteSource> source, std::string label)
    : source_(std::move(source)), label_(std::move(label)) {
  buffer_.resize(kChunk + 1);
}

LineReader::LineReader(const TripInput& input)
    : LineReader(input.in_archive()
                     ? open_archive_member(input)
                     : open_plain_file(input.path, input.label()),
                 input.label()) {}

LineReader::LineReader(const std::string& path)
    : LineReader(open_any_file(path), path) {}

LineReader::~LineReader() = default;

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
        label_ + ", line " + std::to_string(line_number_ + 1) + ")");
  }
  if (buffer_.size() - 1 - end_ < kChunk / 2)
    buffer_.resize(buffer_.size() * 2);
  size_t room = buffer_.size() - 1 - end_;
  // Only a read of nothing is the end: a member's CRC is checked then.
  size_t got = source_->read(buffer_.data() + end_, room);
  if (got == 0) eof_ = true;
  end_ += got;
  bytes_in_ += static_cast<long long>(got);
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
  unterminated_ = true;
  size_t length = end_ - begin_;
  if (buffer_[end_ - 1] == '\r') --length;
  *line = std::string_view(buffer_.data() + begin_, length);
  begin_ = end_;
  ++line_number_;
  return true;
}

}  // namespace cycledock

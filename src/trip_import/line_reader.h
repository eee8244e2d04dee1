#pragma once
// Reads a trip file line by line into one reusable buffer: a plain file or
// a zip member inflated in place. Lines of any length are returned whole,
// without their line ending ("\n" or "\r\n").

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "trip_import/byte_source.h"
#include "trip_import/trip_input.h"

namespace cycledock {

class LineReader {
 public:
  // Reads a regular file or an archive member. Throws std::runtime_error
  // naming `input.label()` when it cannot be opened, is no regular file (a
  // FIFO, device, socket or directory: refused without waiting) or is empty.
  explicit LineReader(const TripInput& input);
  // Reads whatever `path` opens to (a FIFO, a device) and takes an empty
  // file for one without lines; throws naming the path when it cannot be
  // opened or is a directory.
  explicit LineReader(const std::string& path);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // The next line; false at the end of the input. The view stays valid until
  // the next call. Throws when reading fails (a member's damaged data or CRC
  // included, checked when its end is reached) or a line exceeds 16 MiB.
  bool next(std::string_view* line);

  // 1-based number of the line last returned.
  long line_number() const { return line_number_; }

  // Whether the line last returned ended the input without "\n": the last
  // line of a file cut short, or of one written without a final line end.
  bool last_line_unterminated() const { return unterminated_; }

  // Bytes of the input up to the end of the line last returned, and all the
  // input's bytes (-1 when unknown): what a progress bar shows.
  long long bytes_taken() const {
    return bytes_in_ - static_cast<long long>(end_ - begin_);
  }
  long long size() const { return source_->size(); }

 private:
  LineReader(std::unique_ptr<ByteSource> source, std::string label);
  bool refill();

  std::unique_ptr<ByteSource> source_;
  std::string label_;
  std::vector<char> buffer_;
  size_t begin_ = 0;  // first unread byte
  size_t end_ = 0;    // one past the last byte read
  bool eof_ = false;
  bool unterminated_ = false;
  long line_number_ = 0;
  long long bytes_in_ = 0;  // read from the source so far
};

}  // namespace cycledock

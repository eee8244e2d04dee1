#pragma once
// Reads a trip file line by line into one reusable buffer: a plain file or
// a zip member inflated in place. Lines of any length are returned whole,
// without their line end. A file's line end is LF, CRLF or CR, told from
// its first line end; a CR or LF that is not part of it is an error naming
// the file and line, never a line merged with or split from another.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "trip_import/byte_source.h"
#include "trip_import/trip_input.h"

namespace cycledock {

class ArchiveShelf;

class LineReader {
 public:
  // Reads a regular file or an archive member. Throws std::runtime_error
  // naming `input.label()` when it cannot be opened, is no regular file (a
  // FIFO, device, socket or directory: refused without waiting) or is empty.
  // A member's archive is taken from `shelf` when it holds it (one archive
  // opened for all its members), else opened for this reader alone.
  explicit LineReader(const TripInput& input, ArchiveShelf* shelf = nullptr);
  // Reads whatever `path` opens to (a FIFO, a device) and takes an empty
  // file for one without lines; throws naming the path when it cannot be
  // opened or is a directory.
  explicit LineReader(const std::string& path);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // The next line; false at the end of the input. The view stays valid until
  // the next call. Throws when reading fails (a member's damaged data, CRC
  // or size included, checked when its end is reached), a line exceeds
  // 16 MiB or holds a stray CR or LF.
  bool next(std::string_view* line);

  // 1-based number of the line last returned.
  std::int64_t line_number() const { return line_number_; }

  // Whether the line last returned ended the input without its line end:
  // the last line of a file cut short, or of one written without a final
  // line end.
  bool last_line_unterminated() const { return unterminated_; }

  // Bytes of the input up to the end of the line last returned, and all the
  // input's bytes (-1 when unknown): what a progress bar shows.
  long long bytes_taken() const {
    return bytes_in_ - static_cast<long long>(end_ - begin_);
  }
  long long size() const { return source_->size(); }

  // The checksum and size of the bytes read so far: of the whole input once
  // next() has returned false.
  const ContentDigest& digest() const { return digest_; }

 private:
  enum class LineEnd { kUnknown, kLf, kCrLf, kCr };

  LineReader(std::unique_ptr<ByteSource> source, std::string label);
  bool refill();
  // Where the line starting at begin_ ends, from *scanned on; sets
  // *length (of the line) and *skip (of its line end), and *stray when the
  // line holds a CR or LF that is not its end. False when the buffer holds
  // no whole line yet; *scanned is then where to go on once more is read.
  bool find_line_end(size_t* scanned, size_t* length, size_t* skip,
                     bool* stray);
  void refuse_stray_end(std::string_view line) const;

  std::unique_ptr<ByteSource> source_;
  std::string label_;
  std::vector<char> buffer_;
  size_t begin_ = 0;  // first unread byte
  size_t end_ = 0;    // one past the last byte read
  bool eof_ = false;
  bool unterminated_ = false;
  LineEnd line_end_ = LineEnd::kUnknown;
  std::int64_t line_number_ = 0;
  long long bytes_in_ = 0;  // read from the source so far
  ContentDigest digest_;
  // The first CR or LF in [from, to), or `to`: with the CPU's widest
  // vectors.
  const char* (*find_break_)(const char* from, const char* to);
};

}  // namespace cycledock

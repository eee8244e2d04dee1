#pragma once
// Reads a text file line by line into one reusable buffer. Lines of any
// length are returned whole, without their line ending ("\n" or "\r\n").

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace cycledock {

class LineReader {
 public:
  // Throws std::runtime_error naming the file when it cannot be opened or is
  // a directory.
  explicit LineReader(const std::string& path);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // The next line; false at the end of the file. The view stays valid until
  // the next call. Throws when reading fails or a line exceeds 16 MiB.
  bool next(std::string_view* line);

  // 1-based number of the line last returned.
  long line_number() const { return line_number_; }

 private:
  bool refill();

  std::FILE* file_ = nullptr;
  std::string path_;
  std::vector<char> buffer_;
  size_t begin_ = 0;  // first unread byte
  size_t end_ = 0;    // one past the last byte read
  bool eof_ = false;
  long line_number_ = 0;
};

}  // namespace cycledock

#pragma once
// Where a line reader's bytes come from: a plain file, or a zip member
// inflated while it is read. Called once per chunk, never per line.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace cycledock {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `into`; 0 only at the end. Throws
  // std::runtime_error naming the input when reading fails.
  virtual size_t read(char* into, size_t size) = 0;
  // Bytes the source holds in all (a member's inflated size); -1 unknown.
  virtual long long size() const { return -1; }
};

// A file descriptor closed when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  ~FileDescriptor();
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The error for a trip file or member of zero bytes.
std::runtime_error empty_input_error(const std::string& label);

// Opens `path` for reading if it is a regular file holding at least one
// byte: a FIFO, device, socket or directory is refused without waiting in
// open(), an empty file is "<label> is empty: an interrupted download?".
FileDescriptor open_regular_file(const std::string& path,
                                 const std::string& label);

// A regular, non-empty file (as open_regular_file) as a byte source.
std::unique_ptr<ByteSource> open_plain_file(const std::string& path,
                                            const std::string& label);

// Whatever `path` opens to, as the reader always did: a FIFO waits for its
// writer, an empty file has no bytes; only a directory is refused.
std::unique_ptr<ByteSource> open_any_file(const std::string& path);

}  // namespace cycledock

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

// A checksum of every byte read, in order: XXH3-128 of the content (for a
// member, of its inflated bytes), so that a file is known by what it holds.
class ContentDigest {
 public:
  ContentDigest();
  ContentDigest(const ContentDigest&) = delete;
  ContentDigest& operator=(const ContentDigest&) = delete;
  ~ContentDigest();
  void update(const char* bytes, size_t size);
  // 32 lower-case hex digits of the bytes so far.
  std::string hex() const;
  long long size() const { return size_; }

 private:
  void* state_;  // an XXH3_state_t, kept out of this header
  long long size_ = 0;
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

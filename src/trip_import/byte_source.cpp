/*
 * Opens trip files and hands out their raw bytes, and computes a checksum over bytes passed to it.
 * Both openers check the path, wrap the descriptor in an owning object and move it into a
 * FileSource, which reads from it until the end. The strict opener tests the file type before and
 * after opening; the lenient one refuses just directories. Failures surface as std::runtime_error
 * carrying the caller's label or the path. The digest stands apart from the sources: its caller
 * must feed it the bytes in reading order.
 */
#include "trip_import/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>
// The library's x86 dispatch runs XXH3 through the widest vector unit the
// CPU has (AVX2, AVX-512); every path gives the same digest.
#if (defined(__x86_64__) || defined(__i386__)) && __has_include(<xxh_x86dispatch.h>)
#define XXH_DISPATCH_DISABLE_REPLACE
#include <xxh_x86dispatch.h>
#define CYCLEDOCK_XXH3_128_UPDATE XXH3_128bits_update_dispatch
#else
#define CYCLEDOCK_XXH3_128_UPDATE XXH3_128bits_update
#endif

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace cycledock {
namespace {

std::string unable_to_open(const std::string& label, const std::string& why) {
  return "Unable to open trip file: " + label + " (" + why + ")";
}

// What a file that is not a regular file is, for the error naming it.
const char* file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(mode)) return "is a character device, not a regular file";
  if (S_ISBLK(mode)) return "is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

class FileSource : public ByteSource {
 public:
  FileSource(FileDescriptor fd, std::string label)
      : fd_(std::move(fd)), label_(std::move(label)) {
    struct stat info;
    // A failed fstat() is no error here: like a pipe or device, the source then reports size -1.
    // The size is taken once, so a file that grows later can yield more bytes than it says.
    if (::fstat(fd_.get(), &info) == 0 && S_ISREG(info.st_mode)) {
      size_ = static_cast<long long>(info.st_size);
    }
  }

  long long size() const override { return size_; }

  size_t read(char* into, size_t size) override {
    // Repeats only when a signal interrupted the call before any byte came. A short read is
    // returned as it is, so callers must not take it for the end; only 0 means that.
    for (;;) {
      ssize_t got = ::read(fd_.get(), into, size);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) {
        throw std::runtime_error("Unable to read trip file: " + label_ + " (" +
                                 std::strerror(errno) + ")");
      }
    }
  }

 private:
  FileDescriptor fd_;
  std::string label_;
  long long size_ = -1;
};

// Without this check open_any_file would report the system's error with a blank where the name
// belongs.
void refuse_empty_name(const std::string& path) {
  if (path.empty()) {
    throw std::runtime_error(
        "Unable to open trip file: \"\" (an empty file name)");
  }
}

}  // namespace

ContentDigest::ContentDigest() : state_(XXH3_createState()) {
  if (state_ == nullptr) throw std::bad_alloc();
  XXH3_128bits_reset(static_cast<XXH3_state_t*>(state_));
}

ContentDigest::~ContentDigest() {
  XXH3_freeState(static_cast<XXH3_state_t*>(state_));
}

void ContentDigest::update(const char* bytes, size_t size) {
  CYCLEDOCK_XXH3_128_UPDATE(static_cast<XXH3_state_t*>(state_), bytes, size);
  size_ += static_cast<long long>(size);
}

// Digesting leaves the state as it is, so update() may go on afterwards. The canonical form has a
// fixed byte order, which makes the text the same on every machine; byte 0x3f, for example, gives
// "3" and then "f".
std::string ContentDigest::hex() const {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(
      &canonical, XXH3_128bits_digest(static_cast<XXH3_state_t*>(state_)));
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : canonical.digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xf]);
  }
  return text;
}

std::runtime_error empty_input_error(const std::string& label) {
  return std::runtime_error(label + " is empty: an interrupted download?");
}

FileDescriptor::~FileDescriptor() {
  // -1 marks a descriptor that was released or moved from, so just one owner closes it.
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor open_regular_file(const std::string& path,
                                 const std::string& label) {
  refuse_empty_name(path);
  // stat() first, so that a FIFO is never opened; O_NONBLOCK and fstat()
  // catch one that replaces the file in between.
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    throw std::runtime_error(unable_to_open(label, std::strerror(errno)));
  }
  if (!S_ISREG(info.st_mode)) {
    throw std::runtime_error(unable_to_open(label, file_kind(info.st_mode)));
  }
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    throw std::runtime_error(unable_to_open(label, std::strerror(errno)));
  }
  if (::fstat(fd.get(), &info) != 0) {
    throw std::runtime_error(unable_to_open(label, std::strerror(errno)));
  }
  if (!S_ISREG(info.st_mode)) {
    throw std::runtime_error(unable_to_open(label, file_kind(info.st_mode)));
  }
  // O_NONBLOCK was needed for the open alone; later reads should block as usual. If the flags
  // cannot be read, the descriptor is used as it stands.
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  if (info.st_size == 0) {
    throw empty_input_error(label);
  }
  return fd;
}

std::unique_ptr<ByteSource> open_plain_file(const std::string& path,
                                            const std::string& label) {
  return std::make_unique<FileSource>(open_regular_file(path, label), label);
}

std::unique_ptr<ByteSource> open_any_file(const std::string& path) {
  refuse_empty_name(path);
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    throw std::runtime_error(unable_to_open(path, std::strerror(errno)));
  }
  struct stat info;
  // open() with O_RDONLY succeeds on a directory, and only the first read would fail, so it is
  // caught here.
  if (::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw std::runtime_error(unable_to_open(path, file_kind(info.st_mode)));
  }
  return std::make_unique<FileSource>(std::move(fd), path);
}

}  // namespace cycledock

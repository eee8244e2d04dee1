#include "trip_import/line_reader.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "trip_import/zip_archive.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define CYCLEDOCK_X86_BREAKS 1
#endif

namespace cycledock {
namespace {

const char* find_break_bytes(const char* from, const char* to) {
  while (from < to && *from != '\n' && *from != '\r') ++from;
  return from;
}

#ifdef CYCLEDOCK_X86_BREAKS
const char* find_break_sse2(const char* from, const char* to) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; to - from >= 16; from += 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const int hits = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)));
    if (hits != 0) return from + __builtin_ctz(static_cast<unsigned>(hits));
  }
  return find_break_bytes(from, to);
}

[[gnu::target("avx2")]] const char* find_break_avx2(const char* from,
                                                    const char* to) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  for (; to - from >= 32; from += 32) {
    const __m256i bytes =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const int hits = _mm256_movemask_epi8(_mm256_or_si256(
        _mm256_cmpeq_epi8(bytes, lf), _mm256_cmpeq_epi8(bytes, cr)));
    if (hits != 0) return from + __builtin_ctz(static_cast<unsigned>(hits));
  }
  return find_break_sse2(from, to);
}
#endif

using FindBreak = const char* (*)(const char*, const char*);

FindBreak break_finder() {
#ifdef CYCLEDOCK_X86_BREAKS
  static const FindBreak finder =
      __builtin_cpu_supports("avx2") ? find_break_avx2 : find_break_sse2;
  return finder;
#else
  return find_break_bytes;
#endif
}
constexpr size_t kChunk = 1 << 18;
// No trip line comes near this; a file that has one is no trip file (a
// device such as /dev/zero, an archive), and reading on would only take
// the session's memory.
constexpr size_t kMaxLine = 1 << 24;

std::unique_ptr<ByteSource> open_input(const TripInput& input,
                                       ArchiveShelf* shelf) {
  if (!input.in_archive()) return open_plain_file(input.path, input.label());
  if (shelf != nullptr) return shelf->open_member(input);
  return open_archive_member(input);
}

}  // namespace

LineReader::LineReader(std::unique_ptr<ByteSource> source, std::string label)
    : source_(std::move(source)),
      label_(std::move(label)),
      find_break_(break_finder()) {
  buffer_.resize(kChunk + 1);
}

LineReader::LineReader(const TripInput& input, ArchiveShelf* shelf)
    : LineReader(open_input(input, shelf), input.label()) {}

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
  digest_.update(buffer_.data() + end_, got);
  end_ += got;
  bytes_in_ += static_cast<long long>(got);
  return got > 0;
}

bool LineReader::find_line_end(size_t* scanned, size_t* length, size_t* skip,
                               bool* stray) {
  const char* data = buffer_.data();
  if (line_end_ == LineEnd::kUnknown) {
    const size_t at = find_break_(data + *scanned, data + end_) - data;
    if (at == end_) return false;
    if (data[at] == '\n') {
      line_end_ = LineEnd::kLf;
    } else if (at + 1 < end_) {
      line_end_ = data[at + 1] == '\n' ? LineEnd::kCrLf : LineEnd::kCr;
    } else if (eof_) {
      line_end_ = LineEnd::kCr;
    } else {
      return false;  // a CR whose next byte is not read yet
    }
  }
  // One pass finds the line end and any CR or LF that is not part of it.
  const char mark = line_end_ == LineEnd::kCr ? '\r' : '\n';
  size_t at = *scanned;
  for (;; ++at) {
    at = find_break_(data + at, data + end_) - data;
    if (at == end_) {
      *scanned = at;
      return false;
    }
    if (line_end_ != LineEnd::kCrLf) {
      if (data[at] == mark) break;
      *stray = true;
      continue;
    }
    if (data[at] == '\n') break;  // an LF alone, refused below
    if (at + 1 == end_) {
      *scanned = at;  // a CR whose next byte is not read yet
      return false;
    }
    if (data[at + 1] == '\n') {
      ++at;
      break;
    }
    *stray = true;
  }
  const size_t stop = at;
  *length = stop - begin_;
  *skip = 1;
  if (line_end_ == LineEnd::kCrLf) {
    if (*length == 0 || data[stop - 1] != '\r') {
      ++line_number_;
      throw std::runtime_error(
          "Trip file has a line ending in LF alone where its line ends are "
          "CRLF (file " +
          label_ + ", line " + std::to_string(line_number_) + ")");
    }
    --*length;
  }
  return true;
}

// A CR that is not the file's line end would merge or cut fields.
void LineReader::refuse_stray_end(std::string_view line) const {
  const char stray = line_end_ == LineEnd::kCr ? '\n' : '\r';
  if (std::memchr(line.data(), stray, line.size()) != nullptr) {
    throw std::runtime_error(
        std::string("Trip file has a stray ") +
        (stray == '\r' ? "CR (carriage return)" : "LF (line feed)") +
        " inside a line (file " + label_ + ", line " +
        std::to_string(line_number_) + ")");
  }
}

bool LineReader::next(std::string_view* line) {
  // The first line's end tells the file's; its stray ends are looked for
  // once that is known.
  const bool first = line_end_ == LineEnd::kUnknown;
  size_t scanned = begin_;
  size_t length = 0, skip = 0;
  bool stray = false;
  for (;;) {
    if (find_line_end(&scanned, &length, &skip, &stray)) {
      *line = std::string_view(buffer_.data() + begin_, length);
      begin_ += length + skip + (line_end_ == LineEnd::kCrLf ? 1 : 0);
      ++line_number_;
      if (first || stray) refuse_stray_end(*line);
      return true;
    }
    size_t offset = begin_;
    // A CR at the end of what is read may pair with the next byte.
    if (line_end_ == LineEnd::kUnknown) scanned = begin_;
    if (!refill()) {
      if (line_end_ == LineEnd::kUnknown && end_ > begin_ &&
          buffer_[end_ - 1] == '\r') {
        continue;  // a lone CR at the very end: decided now that eof_ is set
      }
      break;
    }
    scanned -= offset;  // the unread bytes moved to the front
  }
  if (begin_ == end_) return false;
  // Last line without a line end; a CRLF file cut between CR and LF has
  // its line whole.
  size_t rest = end_ - begin_;
  const bool cr_kept = line_end_ == LineEnd::kCrLf && buffer_[end_ - 1] == '\r';
  unterminated_ = !cr_kept;
  if (cr_kept) --rest;
  *line = std::string_view(buffer_.data() + begin_, rest);
  begin_ = end_;
  ++line_number_;
  refuse_stray_end(*line);
  return true;
}

}  // namespace cycledock

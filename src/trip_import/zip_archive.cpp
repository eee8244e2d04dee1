#include "trip_import/zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace cycledock {
namespace {

// Archives are only read: discarding frees them without writing anything.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberCloser {
  void operator()(zip_file_t* member) const { zip_fclose(member); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Member = std::unique_ptr<zip_file_t, MemberCloser>;

std::string error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::runtime_error unreadable_archive(const std::string& path,
                                      const std::string& why) {
  return std::runtime_error("Unable to read zip archive: " + path + " (" + why +
                            ")");
}

Archive open_archive(const std::string& path) {
  // libzip would wait in fopen() on a FIFO and take an empty file for an
  // empty archive: both are refused before it sees the file.
  FileDescriptor fd = open_regular_file(path, path);
  int code = 0;
  Archive archive(zip_fdopen(fd.get(), ZIP_RDONLY, &code));
  if (!archive) throw unreadable_archive(path, error_text(code));
  fd.release();  // the archive owns it now
  return archive;
}

bool ends_with_csv(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view end = name.substr(name.size() - 4);
  return end[0] == '.' && (end[1] | 0x20) == 'c' && (end[2] | 0x20) == 's' &&
         (end[3] | 0x20) == 'v';
}

std::string_view base_name(std::string_view name) {
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// A trip file, not a directory or what macOS's archiver adds beside one.
bool is_trip_member(std::string_view name) {
  if (!ends_with_csv(name)) return false;
  if (name.substr(0, 9) == "__MACOSX/" ||
      name.find("/__MACOSX/") != std::string_view::npos) {
    return false;
  }
  return base_name(name).substr(0, 2) != "._";
}

}  // namespace

std::vector<ArchiveMember> archive_csv_members(const std::string& path) {
  Archive archive = open_archive(path);
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::vector<ArchiveMember> members;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive.get(), i, ZIP_FL_ENC_RAW);
    if (raw == nullptr) {
      throw unreadable_archive(path, zip_strerror(archive.get()));
    }
    if (!is_trip_member(raw)) continue;
    const char* utf8 = zip_get_name(archive.get(), i, ZIP_FL_ENC_GUESS);
    if (utf8 == nullptr) {
      throw unreadable_archive(path, zip_strerror(archive.get()));
    }
    members.push_back({raw, utf8});
  }
  std::stable_sort(members.begin(), members.end(),
                   [](const ArchiveMember& a, const ArchiveMember& b) {
                     return base_name(a.name) < base_name(b.name);
                   });
  return members;
}

namespace {

// The index of the entry whose stored name is `name`, or -1. Not
// zip_name_locate(): it compares names converted from CP437 to UTF-8, so a
// name listed as stored would not be found.
zip_int64_t find_member(zip_t* archive, const std::string& name) {
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* stored = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
    if (stored != nullptr && name == stored) return i;
  }
  return -1;
}

class MemberSource : public ByteSource {
 public:
  MemberSource(Archive archive, Member member, std::string label,
               long long size)
      : archive_(std::move(archive)),
        member_(std::move(member)),
        label_(std::move(label)),
        size_(size) {}

  long long size() const override { return size_; }

  size_t read(char* into, size_t size) override {
    zip_int64_t got = zip_fread(member_.get(), into, size);
    if (got < 0) {
      throw std::runtime_error("Unable to read trip file: " + label_ + " (" +
                               zip_file_strerror(member_.get()) +
                               "): the archive is damaged or incomplete");
    }
    return static_cast<size_t>(got);
  }

 private:
  Archive archive_;  // declared first: outlives the member read from it
  Member member_;
  std::string label_;
  long long size_;
};

}  // namespace

std::unique_ptr<ByteSource> open_archive_member(const TripInput& input) {
  const std::string label = input.label();
  Archive archive = open_archive(input.path);
  zip_int64_t index = find_member(archive.get(), input.member);
  if (index < 0) {
    throw std::runtime_error("Unable to open trip file: " + label +
                             " (no such member in the archive)");
  }
  zip_stat_t info;
  zip_stat_init(&info);
  if (zip_stat_index(archive.get(), index, 0, &info) != 0) {
    throw std::runtime_error("Unable to open trip file: " + label + " (" +
                             zip_strerror(archive.get()) + ")");
  }
  if ((info.valid & ZIP_STAT_SIZE) != 0 && info.size == 0) {
    throw empty_input_error(label);
  }
  Member member(zip_fopen_index(archive.get(), index, 0));
  if (!member) {
    throw std::runtime_error("Unable to open trip file: " + label + " (" +
                             zip_strerror(archive.get()) + ")");
  }
  const long long size = (info.valid & ZIP_STAT_SIZE) != 0
                             ? static_cast<long long>(info.size)
                             : -1;
  return std::make_unique<MemberSource>(std::move(archive), std::move(member),
                                        label, size);
}

}  // namespace cycledock

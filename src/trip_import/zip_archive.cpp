#include "trip_import/zip_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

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

// The cities nest one archive in another at most twice (a year of months
// of parts); deeper nesting is no trip archive.
constexpr int kMaxDepth = 4;
// An archive inside an archive is read into memory; one larger than this
// is no trip archive.
constexpr zip_uint64_t kMaxInnerArchive = zip_uint64_t{8} << 30;

std::string error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::runtime_error unreadable_archive(const std::string& label,
                                      const std::string& why) {
  return std::runtime_error("Unable to read zip archive: " + label + " (" +
                            why + ")");
}

std::runtime_error unopenable_member(const std::string& label,
                                     const std::string& why) {
  return std::runtime_error("Unable to open trip file: " + label + " (" + why +
                            ")");
}

bool ends_with(std::string_view name, std::string_view end) {
  if (name.size() < end.size()) return false;
  name = name.substr(name.size() - end.size());
  for (size_t i = 0; i < end.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != end[i]) return false;
  }
  return true;
}

std::string_view base_name(std::string_view name) {
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// What macOS's archiver adds beside each file, and hidden entries: a name,
// or a folder on the way, starting with "." (as in a folder on disk).
bool is_passed_over_name(std::string_view name) {
  if (name.substr(0, 9) == "__MACOSX/" ||
      name.find("/__MACOSX/") != std::string_view::npos) {
    return true;
  }
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    const std::string_view part = name.substr(start, slash - start);
    if (!part.empty() && part[0] == '.' && part != ".") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

enum class EntryKind { kFolder, kLink, kOther };

// Folders end in "/" or carry a Unix folder mode; links a Unix link mode.
EntryKind entry_kind(zip_t* archive, zip_uint64_t index,
                     std::string_view name) {
  if (!name.empty() && name.back() == '/') return EntryKind::kFolder;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system,
                                       &attributes) == 0 &&
      system == ZIP_OPSYS_UNIX) {
    const mode_t mode = static_cast<mode_t>(attributes >> 16);
    if (S_ISDIR(mode)) return EntryKind::kFolder;
    if (S_ISLNK(mode)) return EntryKind::kLink;
  }
  return EntryKind::kOther;
}

// A member as a byte source: counts what it yields against the size the
// directory records (libzip trusts the directory: a compressed size of 0
// reads as nothing, a recorded size too small reads on), libzip checks the
// CRC at the end.
class MemberSource : public ByteSource {
 public:
  MemberSource(std::shared_ptr<ArchiveShelf::OpenArchive> archive,
               Member member, std::string label, zip_uint64_t size)
      : archive_(std::move(archive)),
        member_(std::move(member)),
        label_(std::move(label)),
        size_(size) {}

  long long size() const override { return static_cast<long long>(size_); }

  size_t read(char* into, size_t size) override {
    zip_int64_t got = zip_fread(member_.get(), into, size);
    if (got < 0) damaged(zip_file_strerror(member_.get()));
    read_ += static_cast<zip_uint64_t>(got);
    if (read_ > size_) {
      damaged("more bytes than the " + std::to_string(size_) +
              " its archive records");
    }
    if (got == 0 && size > 0 && read_ < size_) {
      damaged(std::to_string(read_) + " bytes where its archive records " +
              std::to_string(size_));
    }
    return static_cast<size_t>(got);
  }

 private:
  [[noreturn]] void damaged(const std::string& why) const {
    throw std::runtime_error("Unable to read trip file: " + label_ + " (" +
                             why + "): the archive is damaged or incomplete");
  }

  // Declared first: outlives the member read from it.
  std::shared_ptr<ArchiveShelf::OpenArchive> archive_;
  Member member_;
  std::string label_;
  zip_uint64_t size_;
  zip_uint64_t read_ = 0;
};

}  // namespace

// One open archive and its directory, indexed by stored name once.
struct ArchiveShelf::OpenArchive {
  std::string label;        // "a.zip", or "a.zip: b.zip" for an inner one
  std::string stored;       // its name in the archive holding it; "" for a file
  std::vector<char> bytes;  // an inner archive's bytes, read into memory
  Archive zip;
  std::unordered_map<std::string, zip_uint64_t> by_name;
  bool indexed = false;

  zip_int64_t find(const std::string& name) {
    if (!indexed) {
      const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
      by_name.reserve(static_cast<size_t>(count));
      for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(zip.get(), i, ZIP_FL_ENC_RAW);
        if (raw != nullptr) by_name.emplace(raw, i);  // the first of twins
      }
      indexed = true;
    }
    auto found = by_name.find(name);
    return found == by_name.end() ? -1
                                  : static_cast<zip_int64_t>(found->second);
  }
};

namespace {

using OpenArchive = ArchiveShelf::OpenArchive;

std::shared_ptr<OpenArchive> open_file_archive(const std::string& path) {
  // libzip would wait in fopen() on a FIFO and take an empty file for an
  // empty archive: both are refused before it sees the file.
  FileDescriptor fd = open_regular_file(path, path);
  auto archive = std::make_shared<OpenArchive>();
  archive->label = path;
  int code = 0;
  archive->zip.reset(zip_fdopen(fd.get(), ZIP_RDONLY, &code));
  if (!archive->zip) throw unreadable_archive(path, error_text(code));
  fd.release();  // the archive owns it now
  return archive;
}

std::string utf8_name_of(zip_t* archive, zip_uint64_t index,
                         const std::string& label) {
  const char* utf8 = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
  if (utf8 == nullptr) throw unreadable_archive(label, zip_strerror(archive));
  return utf8;
}

zip_stat_t stat_entry(OpenArchive& parent, zip_uint64_t index,
                      const std::string& label) {
  zip_stat_t info;
  zip_stat_init(&info);
  if (zip_stat_index(parent.zip.get(), index, 0, &info) != 0) {
    throw unopenable_member(label, zip_strerror(parent.zip.get()));
  }
  return info;
}

// Opens entry `index` of `parent` for reading, checked as a trip file is.
std::unique_ptr<ByteSource> open_entry(std::shared_ptr<OpenArchive> parent,
                                       zip_uint64_t index,
                                       const std::string& label) {
  zip_t* zip = parent->zip.get();
  const char* raw = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
  EntryKind kind = entry_kind(zip, index, raw == nullptr ? "" : raw);
  if (kind == EntryKind::kFolder) throw unopenable_member(label, "a folder");
  if (kind == EntryKind::kLink) {
    throw unopenable_member(label, "a symbolic link, not a file");
  }
  zip_stat_t info = stat_entry(*parent, index, label);
  if ((info.valid & ZIP_STAT_SIZE) == 0) {
    throw unopenable_member(label, "its archive records no size");
  }
  if (info.size == 0) throw empty_input_error(label);
  Member member(zip_fopen_index(zip, index, 0));
  if (!member) throw unopenable_member(label, zip_strerror(zip));
  return std::make_unique<MemberSource>(std::move(parent), std::move(member),
                                        label, info.size);
}

// The archive stored as entry `index` of `parent`, read into memory.
std::shared_ptr<OpenArchive> open_inner_archive(
    const std::shared_ptr<OpenArchive>& parent, zip_uint64_t index,
    const std::string& stored, const std::string& label) {
  std::unique_ptr<ByteSource> source = open_entry(parent, index, label);
  const zip_stat_t info = stat_entry(*parent, index, label);
  if (info.size > kMaxInnerArchive) {
    throw unreadable_archive(label, "larger than an archive of trip files");
  }
  auto archive = std::make_shared<OpenArchive>();
  archive->label = label;
  archive->stored = stored;
  archive->bytes.resize(static_cast<size_t>(info.size) + 1);
  size_t filled = 0;
  for (;;) {
    size_t got = source->read(archive->bytes.data() + filled,
                              archive->bytes.size() - filled);
    if (got == 0) break;
    filled += got;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* bytes =
      zip_source_buffer_create(archive->bytes.data(), filled, 0, &error);
  zip_t* zip = bytes == nullptr
                   ? nullptr
                   : zip_open_from_source(bytes, ZIP_RDONLY, &error);
  if (zip == nullptr) {
    if (bytes != nullptr) zip_source_free(bytes);
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw unreadable_archive(label, why);
  }
  zip_error_fini(&error);
  archive->zip.reset(zip);  // owns `bytes` now
  return archive;
}

std::vector<std::string> split_member(const std::string& member) {
  std::vector<std::string> links;
  size_t start = 0;
  for (;;) {
    size_t stop = member.find(kMemberSeparator, start);
    links.push_back(member.substr(start, stop - start));
    if (stop == std::string::npos) return links;
    start = stop + 1;
  }
}

// One entry met while listing, sorted by its base name.
struct Entry {
  std::string raw;
  std::string utf8;
  zip_uint64_t index;
  bool archive;
};

void list_level(const std::shared_ptr<OpenArchive>& level,
                const std::string& raw_prefix, const std::string& utf8_prefix,
                int depth, ArchiveListing* listing) {
  zip_t* zip = level->zip.get();
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  std::vector<Entry> entries;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(zip, i, ZIP_FL_ENC_RAW);
    if (raw == nullptr)
      throw unreadable_archive(level->label, zip_strerror(zip));
    const std::string_view name = raw;
    const EntryKind kind = entry_kind(zip, i, name);
    if (kind == EntryKind::kFolder) continue;
    std::string utf8 = utf8_name_of(zip, i, level->label);
    const bool trip = ends_with(name, ".csv");
    const bool archive = ends_with(name, ".zip");
    if (kind == EntryKind::kLink || is_passed_over_name(name) ||
        (!trip && !archive) ||
        name.find(kMemberSeparator) != std::string_view::npos) {
      listing->passed_over.push_back(utf8_prefix + utf8);
      continue;
    }
    entries.push_back(
        {raw, std::move(utf8), static_cast<zip_uint64_t>(i), archive});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) {
                     return base_name(a.raw) < base_name(b.raw);
                   });
  for (const Entry& entry : entries) {
    if (!entry.archive) {
      listing->members.push_back({raw_prefix + entry.raw,
                                  utf8_prefix + entry.utf8,
                                  std::string(base_name(entry.utf8))});
      continue;
    }
    const std::string label = level->label + ": " + entry.utf8;
    if (depth + 1 >= kMaxDepth) {
      throw unreadable_archive(
          label, "archives nested deeper than " + std::to_string(kMaxDepth));
    }
    std::shared_ptr<OpenArchive> inner =
        open_inner_archive(level, entry.index, entry.raw, label);
    list_level(inner, raw_prefix + entry.raw + kMemberSeparator,
               utf8_prefix + entry.utf8 + ": ", depth + 1, listing);
  }
}

}  // namespace

ArchiveListing list_archive(const std::string& path) {
  ArchiveListing listing;
  list_level(open_file_archive(path), "", "", 0, &listing);
  return listing;
}

std::vector<ArchiveMember> archive_csv_members(const std::string& path) {
  return list_archive(path).members;
}

ArchiveShelf::ArchiveShelf() = default;
ArchiveShelf::~ArchiveShelf() = default;

std::unique_ptr<ByteSource> ArchiveShelf::open_member(const TripInput& input) {
  const std::string label = input.label();
  const std::vector<std::string> links = split_member(input.member);
  if (levels_.empty() || path_ != input.path) {
    levels_.clear();
    path_ = input.path;
    levels_.push_back(open_file_archive(input.path));
  }
  // Keeps the archives this member shares with the last one, opens the rest.
  size_t kept = 1;
  while (kept < levels_.size() && kept < links.size() &&
         levels_[kept]->stored == links[kept - 1]) {
    ++kept;
  }
  levels_.resize(kept);
  for (size_t i = kept - 1; i + 1 < links.size(); ++i) {
    OpenArchive& level = *levels_.back();
    zip_int64_t index = level.find(links[i]);
    if (index < 0) {
      throw unopenable_member(label, "no such member in the archive");
    }
    const zip_uint64_t at = static_cast<zip_uint64_t>(index);
    const std::string inner =
        level.label + ": " + utf8_name_of(level.zip.get(), at, level.label);
    levels_.push_back(open_inner_archive(levels_.back(), at, links[i], inner));
  }
  OpenArchive& last = *levels_.back();
  zip_int64_t index = last.find(links.back());
  if (index < 0) {
    throw unopenable_member(label, "no such member in the archive");
  }
  return open_entry(levels_.back(), static_cast<zip_uint64_t>(index), label);
}

std::unique_ptr<ByteSource> open_archive_member(const TripInput& input) {
  ArchiveShelf shelf;
  return shelf.open_member(input);
}

}  // namespace cycledock

#pragma once
// Zip archives written for the tests with libzip, and ways to damage them.

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cycledock::testing {

struct ZipEntry {
  std::string name;  // bytes as they are to be stored
  std::string bytes;
  bool deflate = true;
  unsigned unix_mode = 0;  // recorded as a Unix mode when not 0
};

// Writes `entries` to `path` and returns it; a name ending in "/" is a
// directory entry.
inline std::string write_zip(const std::string& path,
                             const std::vector<ZipEntry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    ADD_FAILURE() << "zip_open " << path << ": " << code;
    return path;
  }
  for (const ZipEntry& entry : entries) {
    zip_int64_t index;
    if (!entry.name.empty() && entry.name.back() == '/') {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_GUESS);
    } else {
      // The buffer is read at zip_close(), while `entries` still lives.
      zip_source_t* source =
          zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
      index =
          zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_GUESS);
      if (index < 0) zip_source_free(source);
      if (index >= 0) {
        zip_set_file_compression(
            archive, index, entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
      }
      if (index >= 0 && entry.unix_mode != 0) {
        zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX,
                                         entry.unix_mode << 16);
      }
    }
    EXPECT_GE(index, 0) << entry.name << ": " << zip_strerror(archive);
  }
  EXPECT_EQ(zip_close(archive), 0) << path;
  return path;
}

inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void overwrite(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace cycledock::testing

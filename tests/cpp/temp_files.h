#pragma once
// A temporary directory for file-based tests, removed with everything in it
// when the test ends.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace cycledock::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "cycledock-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  std::string path(const std::string& name) const {
    return (path_ / name).string();
  }

  // Writes `bytes` exactly as given and returns the file's path.
  std::string write(const std::string& name, const std::string& bytes) const {
    std::string file = path(name);
    std::ofstream out(file, std::ios::binary);
    out << bytes;
    return file;
  }

  // Writes `lines`, each followed by `eol`.
  std::string write_lines(const std::string& name,
                          const std::vector<std::string>& lines,
                          const std::string& eol = "\n") const {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + eol;
    return write(name, bytes);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace cycledock::testing

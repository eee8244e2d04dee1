// The layers of the source tree: a file includes headers of its own layer or
// of the layers below it, never above, and no includes run in a loop.
//   0 the top-level core (text, SQLite handles, the trip row)
//   1 stations/   2 cities/   3 trip_import/   4 database/
//   5 the R glue (rcpp_*, RcppExports)

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

int layer(const std::string& file) {
  if (file.rfind("rcpp_", 0) == 0 || file.rfind("RcppExports", 0) == 0) {
    return 5;
  }
  const std::map<std::string, int> folders = {
      {"stations", 1}, {"cities", 2}, {"trip_import", 3}, {"database", 4}};
  const size_t slash = file.find('/');
  if (slash == std::string::npos) return 0;
  auto found = folders.find(file.substr(0, slash));
  return found == folders.end() ? 99 : found->second;
}

// Each source and header under src/, by its path from src/, with the
// project headers it includes.
std::map<std::string, std::vector<std::string>> include_graph() {
  const fs::path root = CYCLEDOCK_SOURCE_DIR;
  std::map<std::string, std::vector<std::string>> graph;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string file = fs::relative(entry.path(), root).string();
    std::vector<std::string>& includes = graph[file];
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      const std::string directive = "#include \"";
      if (line.rfind(directive, 0) != 0) continue;
      const size_t end = line.find('"', directive.size());
      includes.push_back(line.substr(directive.size(), end - directive.size()));
    }
  }
  return graph;
}

bool in_loop(const std::map<std::string, std::vector<std::string>>& graph,
             const std::string& file, std::set<std::string>& open,
             std::set<std::string>& done, std::string* path) {
  if (done.count(file)) return false;
  if (open.count(file)) {
    *path = file;
    return true;
  }
  open.insert(file);
  auto found = graph.find(file);
  if (found != graph.end()) {
    for (const std::string& header : found->second) {
      if (in_loop(graph, header, open, done, path)) {
        *path = file + " -> " + *path;
        return true;
      }
    }
  }
  open.erase(file);
  done.insert(file);
  return false;
}

}  // namespace

TEST(IncludeGraph, NoUpwardIncludesAndNoLoops) {
  const auto graph = include_graph();
  ASSERT_GT(graph.size(), 20u);
  for (const auto& [file, includes] : graph) {
    EXPECT_LT(layer(file), 99) << file << " lies outside the layers";
    for (const std::string& header : includes) {
      if (header == "RcppExports.h") continue;
      EXPECT_TRUE(graph.count(header)) << file << " includes " << header;
      EXPECT_LE(layer(header), layer(file))
          << file << " includes " << header << " of a layer above it";
    }
  }
  std::set<std::string> open, done;
  for (const auto& entry : graph) {
    std::string path;
    EXPECT_FALSE(in_loop(graph, entry.first, open, done, &path)) << path;
  }
}

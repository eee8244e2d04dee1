// Time of the line reader alone over one trip file or archive member, the
// best of 15 reads: the per-line path without the readers and SQLite.
//   g++ -std=gnu++17 -O2 -DNDEBUG -Isrc bench/read_lines.cpp \
//     src/trip_import/{line_reader,byte_source,zip_archive}.cpp -lzip
//   a.out FILE [MEMBER]
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "trip_import/line_reader.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [MEMBER]\n", argv[0]);
    return 2;
  }
  const cycledock::TripInput input{argv[1], argc > 2 ? argv[2] : "", ""};
  double best = 1e9;
  std::int64_t lines = 0;
  try {
    for (int run = 0; run < 15; ++run) {
      auto start = std::chrono::steady_clock::now();
      cycledock::LineReader reader(input);
      std::string_view line;
      while (reader.next(&line)) {
      }
      lines = reader.line_number();
      std::chrono::duration<double> took =
          std::chrono::steady_clock::now() - start;
      if (took.count() < best) best = took.count();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("%lld lines, best of 15: %.1f ms\n", static_cast<long long>(lines),
              best * 1000);
  return 0;
}

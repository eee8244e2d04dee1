// Every line reader with its date normaliser. The first byte picks the
// reader and its options; the rest is split into lines.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cities/readers.h"
#include "fuzz_support.h"

using namespace cycledock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static fuzz::LineHarness harness;
  static const DcStationTable dc_table = [] {
    DcStationTable table;
    table["Virginia Square"] = "dc31024";
    table["N Quincy St & Wilson Blvd"] = "dc31039";
    return table;
  }();
  static const DcStationIds dc_ids = {"dc31024", "dc31039", "dc31209",
                                      "dc31500"};
  const uint8_t selector = data[0];
  StationValueMap stations;
  harness.begin_input();
  fuzz::for_each_line(data + 1, size - 1, [&](std::string_view line) {
    switch (selector % 8) {
      case 0:
        harness.run("ny", line, [&](TripRow& row, std::string_view l) {
          return read_one_line_nyc(row, l, &stations,
                                   (selector & 8) ? "\",\"" : ",");
        });
        break;
      case 1:
        harness.run("bo", line, [&](TripRow& row, std::string_view l) {
          return read_one_line_boston(row, l, &stations);
        });
        break;
      case 2:
        harness.run("ch", line, [&](TripRow& row, std::string_view l) {
          return read_one_line_chicago(row, l, (selector & 8) ? "\",\"" : ",");
        });
        break;
      case 3:
        harness.run("lo", line, [&](TripRow& row, std::string_view l) {
          return read_one_line_london(row, l);
        });
        break;
      case 4:
        harness.run("dc", line, [&](TripRow& row, std::string_view l) {
          return read_one_line_dc(row, l, dc_table, dc_ids, selector & 8,
                                  selector & 16);
        });
        break;
      case 5:
      case 6: {
        const std::string city = selector % 8 == 5 ? "la" : "ph";
        harness.run(city, line, [&](TripRow& row, std::string_view l) {
          return read_one_line_nabsa(row, l, &stations, city);
        });
        break;
      }
      default: {  // the normalisers on their own
        std::string text(line);
        convert_datetime_ny(text);
        convert_datetime_ch(text);
        convert_datetime_lo(text);
        convert_datetime_dc(text);
        convert_datetime_nabsa(add_0_to_time(text));
        std::string name = text;
        convert_dc_stn_name(name, selector & 8, dc_table);
        break;
      }
    }
  });
  // The driver refuses lines with a NUL byte before any reader sees them, and
  // SQL text ends at one; only the readers themselves are fuzzed with them.
  const bool has_nul = std::memchr(data + 1, 0, size - 1) != nullptr;
  if (!stations.empty() && (selector & 32) && !has_nul) {
    // The collected values must form one valid statement (the writer throws
    // otherwise) that stores exactly one row per key, under that key. The
    // geometry update fails here, having no spatial functions: ignored.
    import_to_station_table(harness.db(), stations);
    Statement ids(harness.db(), "SELECT stn_id FROM stations ORDER BY stn_id");
    if (!ids) std::abort();
    auto expected = stations.begin();
    while (sqlite3_step(ids.get()) == SQLITE_ROW) {
      const char* id =
          reinterpret_cast<const char*>(sqlite3_column_text(ids.get(), 0));
      int bytes = sqlite3_column_bytes(ids.get(), 0);
      if (expected == stations.end() || id == nullptr ||
          std::string_view(id, bytes) != expected->first) {
        std::abort();
      }
      ++expected;
    }
    if (expected != stations.end()) std::abort();
  }
  harness.end_input();
  return 0;
}

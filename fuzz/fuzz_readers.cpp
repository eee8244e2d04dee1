// Every line reader with its date normaliser. The first byte picks the
// reader and its options; the rest is split into lines.
#include <cstdint>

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
  static const DcStationIds dc_ids = {"dc31024", "dc31039", "dc31209", "dc31500"};
  const uint8_t selector = data[0];
  StationValueMap stations;
  fuzz::for_each_line(data + 1, size - 1, [&](std::string_view line) {
    switch (selector % 8) {
      case 0:
        harness.run("ny", line, [&](TripRow& row, std::string_view l) {
          return read_one_line_nyc(row, l, &stations, (selector & 8) ? "\",\"" : ",");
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
          return read_one_line_dc(row, l, dc_table, dc_ids, selector & 8, selector & 16);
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
  if (!stations.empty() && selector & 32) {
    // Written values must always form a valid statement.
    if (import_to_station_table(harness.db(), stations) != 0) {
      // no spatial functions here: the geometry update is expected to fail
    }
  }
  return 0;
}

// Every line reader with its date normaliser. The first byte picks the
// reader and its options; the rest is split into lines.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cities/date_times.h"
#include "cities/layouts.h"
#include "cities/readers.h"
#include "fuzz_support.h"
#include "text_utils.h"

using namespace cycledock;

namespace {

// The normalisers and splitters on their own, where they are not behind a
// reader's field checks.
void check_normalisers(std::string_view line, bool id_only,
                       const DcStationTable& dc_table) {
  std::string text(line);
  std::string out;
  convert_datetime_ny(line, &out);
  convert_datetime_ch(line, &out);
  convert_datetime_lo(line, &out);
  convert_datetime_dc(line, &out);
  const std::string padded = add_0_to_time(text);
  convert_datetime_nabsa(std::string_view(padded), &out);
  std::string name = text;
  convert_dc_stn_name(name, id_only, dc_table);
  int64_t seconds;
  if (read_timestamp(line, &out, &seconds) && out.size() != 19) std::abort();
  if (line.substr(0, without_fraction(line).size()) != without_fraction(line)) {
    std::abort();
  }

  // Every field split_csv gives lies in the line or in its buffer.
  std::string buffer;
  std::string_view fields[16];
  const size_t count = split_csv(line, &buffer, fields, 16);
  if (count > 16 || (count == 0 && !line.empty())) std::abort();
  auto inside = [](std::string_view part, std::string_view whole) {
    return part.empty() ||
           (part.data() >= whole.data() &&
            part.data() + part.size() <= whole.data() + whole.size());
  };
  unsigned sum = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!inside(fields[i], line) && !inside(fields[i], buffer)) std::abort();
    for (char c : fields[i])
      sum += static_cast<unsigned char>(c);  // ASan reads
  }
  static volatile unsigned sink;
  sink = sum;
}

}  // namespace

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
  // Low four bits: the reader; 16: quoted separator or DC station numbers;
  // 32: write the stations collected; 64: DC end date first.
  const bool flag = selector & 16;
  const bool end_date_first = selector & 64;
  fuzz::for_each_line(data + 1, size - 1, [&](std::string_view line) {
    const char* separator = flag ? "\",\"" : ",";
    switch (selector % 16) {
      case 0:
        harness.run("ny", line, [&](TripRow& row, std::string_view l) {
          return read_one_line_nyc(row, l, &stations, separator);
        });
        break;
      case 1:
        harness.run("bo", line, [&](TripRow& row, std::string_view l) {
          return read_one_line_boston(row, l, &stations);
        });
        break;
      case 2:
        harness.run("ch", line, [&](TripRow& row, std::string_view l) {
          return read_one_line_chicago(row, l, separator);
        });
        break;
      case 3:
        harness.run("lo", line, [&](TripRow& row, std::string_view l) {
          return read_one_line_london(row, l);
        });
        break;
      case 4:
        harness.run("dc", line, [&](TripRow& row, std::string_view l) {
          return read_one_line_dc(row, l, dc_table, dc_ids, flag,
                                  end_date_first);
        });
        break;
      case 5:
      case 6: {
        const std::string city = selector % 16 == 5 ? "la" : "ph";
        harness.run(city, line, [&](TripRow& row, std::string_view l) {
          return read_one_line_nabsa(row, l, &stations, *find_city(city));
        });
        break;
      }
      case 7:
        check_normalisers(line, flag, dc_table);
        break;
      default: {  // today's layouts, through their table rows
        static const std::string kRideIdCities[] = {"ny", "ch", "dc", "bo"};
        const int kind = selector % 16;
        std::string_view layout = "ride-id";
        std::string city = kRideIdCities[kind % 4];
        if (kind == 12) layout = "bo-mixed", city = "bo";
        if (kind == 13) layout = "lo-total-ms", city = "lo";
        if (kind >= 14) layout = "dc-seconds", city = "dc";
        ReadContext context;
        context.city = find_city(city);
        context.stations = &stations;
        context.dc_table = &dc_table;
        context.dc_ids = &dc_ids;
        const ReadLine read = layout_named(layout)->read;
        harness.run(city, line, [&](TripRow& row, std::string_view l) {
          return read(row, l, context);
        });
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

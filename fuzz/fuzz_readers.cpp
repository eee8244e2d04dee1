// Every layout row's reader, and the time forms on their own. The first byte
// picks the layout row (or the forms); the rest is split into lines.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cities/date_times.h"
#include "cities/layouts.h"
#include "fuzz_support.h"
#include "text_utils.h"

using namespace cycledock;

namespace {

// The normalisers and splitters on their own, where they are not behind a
// reader's field checks.
void check_normalisers(std::string_view line) {
  std::string out;
  for (TimeForm form :
       {TimeForm::kYearFirst, TimeForm::kMonthFirst, TimeForm::kDayFirst}) {
    std::string_view stored;
    int64_t unused;
    if (read_time(form, line, &out, &stored, &unused) &&
        stored.data() != out.data() &&
        (stored.data() < line.data() ||
         stored.data() + stored.size() > line.data() + line.size())) {
      std::abort();  // a view of neither the text nor the buffer
    }
  }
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
  // Low four bits and 128: the layout row (past the last: the forms); 32:
  // write the stations collected; 16, 64: DC positional order.
  static const std::vector<const Layout*> layouts = [] {
    std::vector<const Layout*> read;
    for (const Layout& layout : all_layouts()) {
      if (layout.read != nullptr) read.push_back(&layout);
    }
    return read;
  }();
  const size_t pick = (selector % 16) + (selector & 128 ? 16 : 0);
  const Layout* layout = pick < layouts.size() ? layouts[pick] : nullptr;
  ReadContext context;
  std::string city;
  if (layout != nullptr) {
    city = std::string(layout->cities.substr(0, 2));
    context.city = find_city(city);
    context.layout = layout;
    context.stations = &stations;
    context.dc_table = &dc_table;
    context.dc_ids = &dc_ids;
    context.has_station_number = selector & 16;
    context.end_date_first = selector & 64;
  }
  fuzz::for_each_line(data + 1, size - 1, [&](std::string_view line) {
    if (layout == nullptr) {
      check_normalisers(line);
      return;
    }
    harness.run(city, line, [&](TripRow& row, std::string_view l) {
      return layout->read(row, l, context);
    });
  });
  // The driver refuses lines with a NUL byte before any reader sees them, and
  // SQL text ends at one; only the readers themselves are fuzzed with them.
  const bool has_nul = std::memchr(data + 1, 0, size - 1) != nullptr;
  if (!stations.empty() && (selector & 32) && !has_nul) {
    // The writer stores exactly one row per key, under that key (it throws
    // when it cannot). The geometry update fails here, having no spatial
    // functions: ignored.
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

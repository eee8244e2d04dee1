// Washington DC's files that name their stations: seven fields in one of
// three orders (files with station numbers add bike number and member type),
// the names looked up in the DC register. A trip is stored only between
// stations `stations` holds for DC. The lines are split with split_csv and
// read with the rules of the numbered DC layout.

#include "cities/layouts.h"
#include "text_utils.h"

namespace cycledock {
namespace {

constexpr std::string_view kNoStation = "0";
constexpr size_t kFieldsRead = 7;

// The id for a name whose apostrophes are already gone, written into *id
// (cleared first); empty when none is found.
void lookup_dc_stn_id(std::string_view name, const DcStationTable& table,
                      std::string* id) {
  id->clear();
  size_t open = name.find('(');
  if (open != std::string_view::npos) {
    // "King St Metro (31098)": the id between "(" and the last character.
    size_t begin = open + 1;
    size_t end = name.size() - 1;
    id->assign("dc");
    if (begin < end) id->append(name.substr(begin, end - begin));
    return;
  }
  size_t suffix = name.find(" [");
  if (suffix != std::string_view::npos) name = name.substr(0, suffix);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  auto found = table.find(name);
  if (found != table.end()) id->assign(found->second);
}

// The id of a trip's station name; `scratch` holds the name when it has
// apostrophes to drop.
void dc_stn_id(std::string_view name, const DcStationTable& table,
               std::string* scratch, std::string* id) {
  if (name.find('\'') != std::string_view::npos) {
    remove_apostrophes(name, scratch);
    name = *scratch;
  }
  lookup_dc_stn_id(name, table, id);
}

bool is_dc_station(const DcStationIds& ids, const std::string& id) {
  return ids.find(id) != ids.end();
}

// The columns of the three orders, by field.
struct DcOrder {
  int start_time, end_time, start_name, end_name;
};
constexpr DcOrder kEndDateFirst{1, 2, 3, 4};
constexpr DcOrder kStartStationFirst{1, 3, 2, 4};

SkipReason read_names(TripRow& row, std::string_view line,
                      const ReadContext& context, const DcOrder& order) {
  std::string_view* fields = row.fields();
  bool open_quote = false;
  std::string& scratch = row.scratch();
  const size_t count =
      split_csv(line, &row.line_copy(), fields, kMaxLineFields, &open_quote);
  if (open_quote) return kReadOn;
  if (count < kFieldsRead) return kSkipTooFewFields;

  std::string& start_id = row.buffer(kStartStation);
  std::string& end_id = row.buffer(kEndStation);
  const std::string_view start_name = fields[order.start_name];
  const std::string_view end_name = fields[order.end_name];
  start_id.assign(kNoStation);
  end_id.assign(kNoStation);
  if (!start_name.empty() && !end_name.empty()) {
    dc_stn_id(start_name, *context.dc_table, &scratch, &start_id);
    dc_stn_id(end_name, *context.dc_table, &scratch, &end_id);
  }
  if (!is_dc_station(*context.dc_ids, start_id) ||
      !is_dc_station(*context.dc_ids, end_id)) {
    return kSkipNotInDcList;
  }
  // The rest is read as the numbered layout reads it.
  static const FieldRules& rules = layout_named("dc-a")->fields;
  std::string_view start_time, stop_time;
  int64_t unused;
  if (!read_time(rules.time_form, fields[order.start_time],
                 &row.buffer(kStartTime), &start_time, &unused) ||
      !read_time(rules.time_form, fields[order.end_time],
                 &row.buffer(kStopTime), &stop_time, &unused)) {
    return kSkipNoTime;
  }
  bind_published_duration(row, rules.duration_rule, fields[0]);
  row.bind_view(kStartTime, start_time);
  row.bind_view(kStopTime, stop_time);
  row.bind_buffer(kStartStation);
  row.bind_buffer(kEndStation);
  row.bind_view(kBikeId, fields[5]);
  bind_rider_type(row, rules.rider, fields[6]);
  return kStore;
}

}  // namespace

SkipReason read_dc_names_end_date_first(TripRow& row, std::string_view line,
                                        const ReadContext& context) {
  return read_names(row, line, context, kEndDateFirst);
}

SkipReason read_dc_names_start_station_first(TripRow& row,
                                             std::string_view line,
                                             const ReadContext& context) {
  return read_names(row, line, context, kStartStationFirst);
}

// Files of no known header: numbered stations read as the numbered layout,
// named ones in the order the header gives.
SkipReason read_dc_positional(TripRow& row, std::string_view line,
                              const ReadContext& context) {
  if (context.has_station_number) {
    static const Layout* const kNumbered = layout_named("dc-a");
    ReadContext numbered = context;
    numbered.layout = kNumbered;
    return read_layout_line(row, line, numbered);
  }
  return read_names(
      row, line, context,
      context.end_date_first ? kEndDateFirst : kStartStationFirst);
}

}  // namespace cycledock

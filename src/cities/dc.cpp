// Washington DC: seven comma-separated fields in one of three orders, chosen
// per file from its header (files with station numbers add bike number and
// member type). Older files name stations, newer ones number them; a trip is
// recorded only between stations `stations` holds for DC.

#include <cstdint>
#include <limits>

#include "cities/date_times.h"
#include "cities/readers.h"
#include "text_utils.h"

namespace cycledock {
namespace {

constexpr std::string_view kEmpty = "";  // non-null data: binds '' not NULL
constexpr std::string_view kNoStation = "0";
constexpr int kFieldsRead = 7;
constexpr size_t kSecondsFields = 9;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// Reads an integer as atoi does (leading white space, sign, digits; 0 when
// the text does not start so), held to the 32-bit range so that any
// duration's arithmetic stays well inside 64 bits.
int64_t leading_int(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit) value = kLimit + 1;  // saturate; keeps -2^31 exact
  }
  if (negative) return -value;
  return value > kLimit ? kLimit : value;
}

// Drops the text up to and including the first blank; nothing without one.
void drop_through_blank(std::string_view* text) {
  size_t blank = text->find(' ');
  if (blank != std::string_view::npos) text->remove_prefix(blank + 1);
}

// "1h 2m 3s" (or "1h 2min. 3sec.") to milliseconds; other texts unchanged.
void bind_duration(TripRow& row, std::string_view field) {
  if (field.find('h') == std::string_view::npos) {
    row.bind_view(kDuration, field);
    return;
  }
  // Each part's number ends at its unit letter, where atoi stops anyway.
  std::string_view rest = field;
  int64_t hours = leading_int(rest);
  drop_through_blank(&rest);
  int64_t minutes = leading_int(rest);
  drop_through_blank(&rest);
  int64_t seconds = leading_int(rest);
  row.bind_integer(kDuration, (hours * 3600 + minutes * 60 + seconds) * 1000);
}

// The id for a name whose apostrophes are already gone, written into *id
// (cleared first); empty when none is found.
void lookup_dc_stn_id(std::string_view name, bool id_only,
                      const DcStationTable& table, std::string* id) {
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
  if (id_only) return;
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
  lookup_dc_stn_id(name, /* id_only */ false, table, id);
}

bool is_dc_station(const DcStationIds& ids, const std::string& id) {
  return ids.find(id) != ids.end();
}

}  // namespace

std::string_view dc_user_type(std::string_view member_type) {
  return member_type == "Casual" ? "0" : "1";
}

void convert_datetime_dc(std::string_view text, std::string* out) {
  out->clear();
  if (text.find('-') != std::string_view::npos) {
    append_year_first(text, out);  // 2016-01-01 00:06
  } else if (text.find('/') != std::string_view::npos) {
    append_month_first(text, out);  // 9/20/2010 11:27
  } else {
    // No date parts at all: the empty parts joined around the text.
    out->append("-- :").append(text);
    if (text.find(':') == std::string_view::npos) out->append(":00");
  }
}

std::string convert_dc_stn_name(std::string& name, bool id_only,
                                const DcStationTable& table) {
  std::string kept;
  remove_apostrophes(name, &kept);
  name.swap(kept);
  std::string id;
  lookup_dc_stn_id(name, id_only, table, &id);
  return id;
}

SkipReason read_one_line_dc(TripRow& row, std::string_view line,
                            const DcStationTable& table,
                            const DcStationIds& ids, bool has_station_number,
                            bool end_date_first) {
  std::string_view fields[kFieldsRead];
  FieldCursor cursor(line);
  for (std::string_view& field : fields) {
    auto next = cursor.next(",");
    if (!next) return kSkipTooFewFields;
    field = *next;
  }
  const std::string_view duration = fields[0];
  const std::string_view start_time = fields[1];
  std::string_view end_time;

  std::string& start_id = row.buffer(kStartStation);
  std::string& end_id = row.buffer(kEndStation);
  std::string_view bike_id = kEmpty;
  std::string_view user_type = kEmpty;

  if (has_station_number) {
    // duration, start, end, start number, start name, end number, end name,
    // then bike number and member type where the line has them
    end_time = fields[2];
    start_id.assign("dc").append(fields[3]);
    end_id.assign("dc").append(fields[5]);
    if (auto bike = cursor.next(",")) bike_id = *bike;
    if (auto member = cursor.next(",")) user_type = dc_user_type(*member);
  } else {
    // B: duration, start, end, start name, end name, bike, user type
    // C: duration, start, start name, end, end name, bike, user type
    std::string_view start_name, end_name;
    if (end_date_first) {
      end_time = fields[2];
      start_name = fields[3];
    } else {
      start_name = fields[2];
      end_time = fields[3];
    }
    end_name = fields[4];
    start_id.assign(kNoStation);
    end_id.assign(kNoStation);
    if (!start_name.empty() && !end_name.empty()) {
      dc_stn_id(start_name, table, &row.line_copy(), &start_id);
      dc_stn_id(end_name, table, &row.line_copy(), &end_id);
    }
    bike_id = fields[5];
    user_type = dc_user_type(fields[6]);
  }
  if (!is_dc_station(ids, start_id) || !is_dc_station(ids, end_id)) {
    return kSkipNotInDcList;
  }

  bind_duration(row, duration);
  convert_datetime_dc(start_time, &row.buffer(kStartTime));
  row.bind_buffer(kStartTime);
  convert_datetime_dc(end_time, &row.buffer(kStopTime));
  row.bind_buffer(kStopTime);
  row.bind_buffer(kStartStation);
  row.bind_buffer(kEndStation);
  row.bind_view(kBikeId, bike_id);
  row.bind_view(kUserType, user_type);
  return kStore;
}

SkipReason read_one_line_dc_seconds(TripRow& row, std::string_view line,
                                    const DcStationIds& ids) {
  std::string_view fields[kSecondsFields];
  if (split_csv(line, &row.line_copy(), fields, kSecondsFields) <
      kSecondsFields) {
    return kSkipTooFewFields;
  }
  std::string& start_id = row.buffer(kStartStation);
  std::string& end_id = row.buffer(kEndStation);
  start_id.assign("dc").append(fields[3]);
  end_id.assign("dc").append(fields[5]);
  if (ids.find(start_id) == ids.end() || ids.find(end_id) == ids.end()) {
    return kSkipNotInDcList;
  }
  // Seconds to DC's milliseconds; any other text is kept as it stands.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1000;
  int64_t seconds;
  if (parse_integer(fields[0], &seconds) && seconds <= kLimit &&
      seconds >= -kLimit) {
    row.bind_integer(kDuration, seconds * 1000);
  } else {
    row.bind_view(kDuration, fields[0]);
  }
  convert_datetime_dc(fields[1], &row.buffer(kStartTime));
  row.bind_buffer(kStartTime);
  convert_datetime_dc(fields[2], &row.buffer(kStopTime));
  row.bind_buffer(kStopTime);
  row.bind_buffer(kStartStation);
  row.bind_buffer(kEndStation);
  row.bind_view(kBikeId, fields[7]);
  row.bind_view(kUserType, dc_user_type(fields[8]));
  return kStore;
}

}  // namespace cycledock

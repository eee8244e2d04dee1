// The generic reader: one record split once with the one splitter, then
// each stored value read from its column by the rule its layout row names.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "cities/layouts.h"
#include "text_utils.h"

namespace cycledock {
namespace {

constexpr std::string_view kEmpty = "";  // non-null data: binds '' not NULL

// A split line: views into the row's field slots.
struct Fields {
  std::string_view* at;
  size_t count;

  // With `missing_marker`, a field "\N" reads as empty.
  void blank_markers(bool missing_marker) {
    if (!missing_marker) return;
    for (size_t i = 0; i < count; ++i) {
      if (at[i].size() == 2 && at[i] == kMissingMarker) at[i] = kEmpty;
    }
  }
  // The column's text; empty for kNone and a column the line stops before.
  std::string_view operator[](int8_t column) const {
    return has(column) ? at[column] : kEmpty;
  }
  bool has(int8_t column) const {
    // kNone turns into the largest size_t.
    return static_cast<size_t>(column) < count;
  }
};

[[gnu::always_inline]] inline std::string_view mapped(
    const std::array<TextMap, kMaxMapped>& values, std::string_view text,
    std::string_view other) {
  for (const TextMap& value : values) {
    if (value.published.data() == nullptr) break;
    if (value.published == text) return value.stored;
  }
  return other;
}

// A number written with thousands separators ("1,048.0"), which only a
// quoted field can hold, without them; other texts as they are.
void bind_number(TripRow& row, int param, std::string_view text) {
  bool separated = false;
  for (char c : text) separated |= c == ',';  // short texts: no search call
  if (!separated) {
    row.bind_view(param, text);
    return;
  }
  std::string& digits = row.buffer(param);
  digits.clear();
  for (char c : text) {
    if (c != ',') digits.push_back(c);
  }
  if (!is_plain_decimal(digits)) {
    row.bind_view(param, text);
    return;
  }
  row.bind_buffer(param);
}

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

void drop_through_blank(std::string_view* text) {
  size_t blank = text->find(' ');
  if (blank != std::string_view::npos) text->remove_prefix(blank + 1);
}

[[gnu::always_inline]] inline void bind_duration(TripRow& row,
                                                 DurationRule rule,
                                                 std::string_view text) {
  switch (rule) {
    case DurationRule::kAsPublished:
      bind_number(row, kDuration, text);
      return;
    case DurationRule::kClockOrMs: {
      if (text.find('h') == std::string_view::npos) {
        row.bind_view(kDuration, text);
        return;
      }
      // Each part's number ends at its unit letter, where atoi stops anyway.
      std::string_view rest = text;
      const int64_t hours = leading_int(rest);
      drop_through_blank(&rest);
      const int64_t minutes = leading_int(rest);
      drop_through_blank(&rest);
      const int64_t seconds = leading_int(rest);
      row.bind_integer(kDuration,
                       (hours * 3600 + minutes * 60 + seconds) * 1000);
      return;
    }
    case DurationRule::kSecondsToMs: {
      constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1000;
      int64_t seconds;
      if (parse_integer(text, &seconds) && seconds <= kLimit &&
          seconds >= -kLimit) {
        row.bind_integer(kDuration, seconds * 1000);
      } else {
        row.bind_view(kDuration, text);
      }
      return;
    }
    case DurationRule::kMsToSeconds: {
      // Rounded from quotient and remainder, which cannot overflow.
      int64_t ms;
      if (parse_integer(text, &ms)) {
        const int64_t rest = ms % 1000;
        row.bind_integer(kDuration, ms / 1000 + (rest >= 500) - (rest <= -500));
      }
      return;
    }
    case DurationRule::kFromTimes:
      return;  // the reader's: it needs the times
  }
}

// A coordinate that places a station: not empty and not zero.
bool places(std::string_view coordinate) {
  if (coordinate.empty()) return false;
  const char first = coordinate[coordinate[0] == '-' && coordinate.size() > 1];
  if (first >= '1' && first <= '9') return true;
  for (char c : coordinate) {
    if (c != '0' && c != '.' && c != '-' && c != '+') return true;
  }
  return false;
}

bool is_missing_id(std::string_view id) { return id.empty() || id == "#N/A"; }

// Binds the city-prefixed station key and, when `record`, notes the
// station's name and position as seen at the trip's start.
[[gnu::noinline]] void bind_station(TripRow& row, int param,
                                    const ReadContext& context,
                                    const Fields& fields,
                                    const StationColumns4& columns, bool record,
                                    std::string_view seen) {
  const std::string_view city = context.city->code;
  if (context.layout->fields.need == StationNeed::kListed) {
    row.bind_buffer(param);  // the key listed() made
    return;
  }
  const std::string_view id = fields[columns.id];
  if (context.layout->fields.need == StationNeed::kOptional &&
      is_missing_id(id)) {
    row.bind_null(param);
    return;
  }
  row.bind_prefixed(param, city, id);
  if (!record || id == context.layout->fields.virtual_station) return;
  add_station(context.stations, row.buffer(param), city, fields[columns.name],
              fields[columns.latitude], fields[columns.longitude], seen);
}

// One copy of the time reader for both times of a line: the per-line code
// stays small enough to share the instruction cache with SQLite's.
[[gnu::noinline]] bool read_line_time(TimeForm form, std::string_view text,
                                      std::string* buffer,
                                      std::string_view* out, int64_t* seconds) {
  return read_time(form, text, buffer, out, seconds);
}

bool placed(const Fields& fields, const StationColumns4& columns) {
  return places(fields[columns.latitude]) && places(fields[columns.longitude]);
}

[[gnu::always_inline]] inline void bind_stations(TripRow& row,
                                                 const ReadContext& context,
                                                 const Fields& fields,
                                                 std::string_view seen) {
  const FieldRules& rules = context.layout->fields;
  const bool always = rules.record == StationRecord::kAlways;
  const bool when_placed = rules.record == StationRecord::kPlaced;
  bind_station(row, kStartStation, context, fields, rules.start,
               always || (when_placed && placed(fields, rules.start)), seen);
  bind_station(row, kEndStation, context, fields, rules.end,
               always || (when_placed && placed(fields, rules.end)), seen);
}

// A published value of the side table; an empty field is NULL.
[[gnu::always_inline]] inline void bind_detail(TripRow& row, int param,
                                               const Fields& fields,
                                               int8_t column) {
  const std::string_view text = fields[column];
  if (text.empty()) {
    row.bind_null(param);
  } else {
    row.bind_view(param, text);
  }
}

void bind_details(TripRow& row, const DetailColumns& columns,
                  const Fields& fields) {
  bind_detail(row, kRideId, fields, columns.ride_id);
  bind_detail(row, kRideableType, fields, columns.rideable_type);
  bind_detail(row, kStartLat, fields, columns.start_lat);
  bind_detail(row, kStartLng, fields, columns.start_lng);
  bind_detail(row, kEndLat, fields, columns.end_lat);
  bind_detail(row, kEndLng, fields, columns.end_lng);
}

void bind_mapped_rider(TripRow& row, std::string_view user_type) {
  if (user_type.data() == nullptr) {
    row.bind_null(kUserType);
  } else {
    row.bind_view(kUserType, user_type);
  }
}

[[gnu::always_inline]] inline bool listed(const ReadContext& context,
                                          std::string& key,
                                          std::string_view id) {
  key.assign(context.city->code.data(), context.city->code.size());
  key.append(id.data(), id.size());
  return context.dc_ids->find(key) != context.dc_ids->end();
}

[[gnu::always_inline]] inline void bind_rider(TripRow& row,
                                              const FieldRules& rules,
                                              const Fields& fields) {
  if (rules.user_type == kNone) return;
  const std::string_view user_type =
      fields.has(rules.user_type)
          ? mapped(rules.rider.values, fields[rules.user_type],
                   rules.rider.other)
          : rules.rider.absent;
  bind_mapped_rider(row, user_type);
  const RiderFacts& facts = rules.facts;
  if (facts.birth_year == kNone && facts.gender == kNone) return;
  if (facts.members_only && user_type != facts.member) {
    row.bind_view(kBirthYear, kEmpty);
    row.bind_view(kGender, kEmpty);
    return;
  }
  const std::string_view year = fields[facts.birth_year];
  row.bind_view(kBirthYear, year.empty() ? facts.missing : year);
  // A gender map reads every published text, the empty one included.
  std::string_view gender = fields[facts.gender];
  if (!fields.has(facts.gender)) {
    gender = facts.missing;
  } else if (facts.genders[0].published.data() != nullptr) {
    gender = mapped(facts.genders, gender, facts.other_gender);
  } else if (gender.empty()) {
    gender = facts.missing;
  }
  row.bind_view(kGender, gender);
}

// A published duration as a number: thousands separators dropped; false
// for any text that is not a decimal number.
bool read_decimal(std::string_view text, std::string* digits, double* value) {
  digits->clear();
  for (char c : text) {
    if (c != ',') digits->push_back(c);
  }
  if (!is_plain_decimal(*digits)) return false;
  const char* end = digits->data() + digits->size();
  auto [ptr, ec] = std::from_chars(digits->data(), end, *value);
  return ec == std::errc() && ptr == end;
}

// The layout's unit of its published duration, in kDurationUnits; -1 for
// a layout that publishes none.
int published_unit(const Layout& layout, const City& city) {
  if (layout.read != read_layout_line || layout.fields.duration == kNone) {
    return -1;
  }
  double seconds = 0;
  switch (layout.fields.duration_rule) {
    case DurationRule::kAsPublished:
      seconds = city.seconds_per_unit;
      break;
    case DurationRule::kSecondsToMs:
      seconds = 1;
      break;
    case DurationRule::kClockOrMs:
    case DurationRule::kMsToSeconds:
      seconds = 0.001;
      break;
    case DurationRule::kFromTimes:
      return -1;
  }
  for (size_t u = 0; u < kDurationUnitCount; ++u) {
    if (kDurationUnits[u].seconds == seconds) return static_cast<int>(u);
  }
  return -1;
}

// The published duration of a file read in another unit than its layout's
// (`unit` seconds): the number converted to the city's unit, whole where it
// is whole; a text that is no number as the layout reads it.
void bind_duration_in_unit(TripRow& row, DurationRule rule,
                           std::string_view text, double unit,
                           const City& city) {
  double value;
  if ((rule == DurationRule::kClockOrMs &&
       text.find('h') != std::string_view::npos) ||
      !read_decimal(text, &row.buffer(kDuration), &value)) {
    bind_duration(row, rule, text);
    return;
  }
  value *= unit / city.seconds_per_unit;
  if (std::abs(value) < 9e15 && value == std::floor(value)) {
    row.bind_integer(kDuration, static_cast<int64_t>(value));
    return;
  }
  std::string& shown = row.buffer(kDuration);
  shown.resize(32);
  char* end =
      std::to_chars(shown.data(), shown.data() + shown.size(), value).ptr;
  shown.resize(end - shown.data());
  row.bind_buffer(kDuration);
}

}  // namespace

DurationUnitSample::DurationUnitSample(const ReadContext& context)
    : context_(context),
      published_(published_unit(*context.layout, *context.city)) {}

void DurationUnitSample::look(std::string_view line) {
  if (!wanted()) return;
  const FieldRules& rules = context_.layout->fields;
  std::string_view split[kMaxLineFields];
  bool open_quote = false;
  Fields fields{split, 0};
  fields.count =
      split_csv(line, &split_, fields.at, kMaxLineFields, &open_quote);
  if (open_quote || fields.count < rules.min_fields) return;
  std::string_view start, stop;
  int64_t unused;
  if (!read_time(rules.time_form, fields[rules.start_time], &start_, &start,
                 &unused) ||
      !read_time(rules.time_form, fields[rules.stop_time], &stop_, &stop,
                 &unused)) {
    return;
  }
  const int64_t elapsed =
      stored_form_seconds(stop.data()) - stored_form_seconds(start.data());
  std::string digits;
  double published;
  if (elapsed < kShortestJudgedSeconds ||
      !read_decimal(fields[rules.duration], &digits, &published) ||
      !(published > 0)) {
    return;
  }
  ++judged_;
  const double tolerance = kAgreeingSeconds + kAgreeingShare * elapsed;
  for (size_t u = 0; u < kDurationUnitCount; ++u) {
    if (std::abs(published * kDurationUnits[u].seconds - elapsed) <=
        tolerance) {
      ++agree_[u];
      return;
    }
  }
}

double DurationUnitSample::decide(std::string* note) const {
  for (size_t u = 0; u < kDurationUnitCount; ++u) {
    if (static_cast<int>(u) == published_ || 2 * agree_[u] <= judged_ ||
        agree_[u] < kFewestAgreeing) {
      continue;
    }
    note->assign("durations read in ")
        .append(kDurationUnits[u].name)
        .append(", not ")
        .append(kDurationUnits[published_].name)
        .append(", as they agree with the start and stop times");
    return kDurationUnits[u].seconds;
  }
  return 0;
}

void bind_rider_type(TripRow& row, const RiderMap& map, std::string_view text) {
  bind_mapped_rider(row, mapped(map.values, text, map.other));
}

void bind_published_duration(TripRow& row, DurationRule rule,
                             std::string_view text) {
  bind_duration(row, rule, text);
}

SkipReason read_layout_line(TripRow& row, std::string_view line,
                            const ReadContext& context) {
  const FieldRules& rules = context.layout->fields;
  bool open_quote = false;
  Fields fields{row.fields(), 0};
  fields.count =
      split_csv(line, &row.line_copy(), fields.at, kMaxLineFields, &open_quote);
  if (open_quote) return kReadOn;
  if (fields.count < rules.min_fields) return kSkipTooFewFields;
  fields.blank_markers(rules.missing_marker);

  if (rules.need == StationNeed::kListed &&
      (!listed(context, row.buffer(kStartStation), fields[rules.start.id]) ||
       !listed(context, row.buffer(kEndStation), fields[rules.end.id]))) {
    return kSkipNotInDcList;
  }

  std::string_view start_time, stop_time;
  int64_t start = 0, stop = 0;
  if (!read_line_time(rules.time_form, fields[rules.start_time],
                      &row.buffer(kStartTime), &start_time, &start) ||
      !read_line_time(rules.time_form, fields[rules.stop_time],
                      &row.buffer(kStopTime), &stop_time, &stop)) {
    return kSkipNoTime;
  }
  bind_stations(row, context, fields, start_time);
  if (rules.duration_rule == DurationRule::kFromTimes) {
    row.bind_integer(
        kDuration, ride_id_duration(start, stop, *context.city, context.clock));
  } else if (context.duration_unit != 0) {
    bind_duration_in_unit(row, rules.duration_rule, fields[rules.duration],
                          context.duration_unit, *context.city);
  } else {
    bind_duration(row, rules.duration_rule, fields[rules.duration]);
  }
  row.bind_view(kStartTime, start_time);
  row.bind_view(kStopTime, stop_time);
  row.bind_view(kBikeId, fields[rules.bike_id]);
  bind_rider(row, rules, fields);
  if (rules.duration_rule == DurationRule::kFromTimes) {
    // Explicit: an import may mix these rows with older ones of the city.
    row.bind_null(kBirthYear);
    row.bind_null(kGender);
  }
  if (rules.details.any()) bind_details(row, rules.details, fields);
  return kStore;
}

}  // namespace cycledock

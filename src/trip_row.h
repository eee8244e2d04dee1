#pragma once
// The trip insert statement and the one way readers give it values.

#include <sqlite3.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cycledock {

inline constexpr const char* kTripInsertSql =
    "INSERT INTO trips VALUES (NOT NULL, @CI, @TD, @ST, @ET, @SSID, @ESID, "
    "@BID, @UT, @BY, @GE)";

// More fields than any layout reads; later fields of a line are not split.
inline constexpr size_t kMaxLineFields = 16;

// Parameter numbers of kTripInsertSql.
enum TripParam : int {
  kCity = 1,
  kDuration = 2,
  kStartTime = 3,
  kStopTime = 4,
  kStartStation = 5,
  kEndStation = 6,
  kBikeId = 7,
  kUserType = 8,
  kBirthYear = 9,
  kGender = 10,
};

// The trip_details row of a trip: values a layout publishes beyond the trips
// table's columns, kept in a side table keyed by the trip's id. A line that
// binds none of them gets no side row. Parameter k of kDetailInsertSql takes
// the value of TripParam kGender + k - 1; its first is the trip id.
enum DetailParam : int {
  kRideId = 11,
  kRideableType = 12,
  kStartLat = 13,
  kStartLng = 14,
  kEndLat = 15,
  kEndLng = 16,
  kLastParam = kEndLng,
};

// Coordinates are kept as published text, as in `stations`; trips_clean
// reads them as numbers.
inline constexpr const char* kTripDetailsTableSql =
    "CREATE TABLE IF NOT EXISTS trip_details (trip_id integer primary key, "
    "ride_id text, rideable_type text, start_lat text, start_lng text, "
    "end_lat text, end_lng text);";

inline constexpr const char* kDetailInsertSql =
    "INSERT INTO trip_details (trip_id, ride_id, rideable_type, start_lat, "
    "start_lng, end_lat, end_lng) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

// The detail statement's parameter of a DetailParam.
inline constexpr int detail_number(int param) { return param - kGender + 1; }

// Values of a trip row, TripParam kDuration to kGender (the city is bound
// once per import), and of a side row, DetailParam kRideId to kLastParam.
inline constexpr int kValuesPerRow = kGender - kCity;
inline constexpr int kSideValues = kLastParam - kGender;

// Ready rows recorded for a writer on another thread: each value's text
// lives in `text` until the writer has stepped the batch, so that the writer
// binds it with SQLITE_STATIC as the one-thread path binds the line.
struct RowBatch {
  // A value in eight bytes, so that a row of nine fits in 72: a text is
  // `size` bytes at `at` in `text`, a number is its eight bytes there. No
  // batch's text reaches 4 GiB: it is handed on past 16 MiB, and a record
  // spans at most 16 lines of at most 16 MiB.
  static constexpr uint32_t kNullSize = UINT32_MAX;
  static constexpr uint32_t kIntegerSize = UINT32_MAX - 1;
  struct Value {
    uint32_t at = 0;
    uint32_t size = kNullSize;
  };
  // A trip's values from kDuration on: most layouts have no side values, so
  // a row does not carry room for them.
  using Row = std::array<Value, kValuesPerRow>;
  // The side values of row `row` of `rows`, from kRideId on.
  struct SideRow {
    uint32_t row;
    std::array<Value, kSideValues> values;
  };

  std::string text;
  std::vector<Row> rows;
  std::vector<std::int64_t> line_numbers;  // each row's line in its file
  std::vector<SideRow> side_rows;          // in the order of their rows

  void clear() {
    text.clear();
    rows.clear();
    line_numbers.clear();
    side_rows.clear();
  }

  // The side rows of the rows before `end`, from `*next` on; `*next`
  // moves past them. The writer walks the rows in order, so each side row
  // is looked at once.
  std::pair<size_t, size_t> side_rows_before(size_t end, size_t* next) const {
    const size_t first = *next;
    size_t last = first;
    while (last < side_rows.size() && side_rows[last].row < end) ++last;
    *next = last;
    return {first, last};
  }
};

// Binds text values to the trip insert statement without copies on the
// per-line path. The city is bound once on the statement by its owner: a
// reader never binds it. Lifetime rule: the driver keeps the current line and
// this object's buffers untouched until it has stepped the statement, so a view
// into either may be bound with SQLITE_STATIC. A reader binds, the driver
// steps: readers never step or reset.
class TripRow {
 public:
  // `details`: the detail insert, stepped by the driver for a line with a
  // side row; nullptr where the import writes none.
  explicit TripRow(sqlite3_stmt* statement, sqlite3_stmt* details = nullptr)
      : statement_(statement), details_(details) {}
  // Records each line's values into `batch` instead (see record_into).
  explicit TripRow(RowBatch* batch) : statement_(nullptr) {
    record_into(batch);
  }
  TripRow(const TripRow&) = delete;
  TripRow& operator=(const TripRow&) = delete;

  // `value` must point into the current line, into a buffer of this row or
  // into static text.
  void bind_view(int param, std::string_view value) {
    bound_ |= 1u << param;
    // trip_duration has numeric affinity: SQLite would convert a plain
    // integer's text to that integer on every insert; bind the number.
    int64_t number;
    if (param == kDuration && plain_integer(value, &number)) {
      put_integer(param, number);
      return;
    }
    if (batch_ != nullptr) {
      record_text(param, value);
      return;
    }
    // An empty view may have no address, and SQLite stores NULL for a null
    // pointer: an empty field must stay the empty text.
    const char* text = value.data() != nullptr ? value.data() : "";
    if (param > kGender) {
      if (details_ == nullptr) return;
      sqlite3_bind_text(details_, detail_number(param), text,
                        static_cast<int>(value.size()), SQLITE_STATIC);
      return;
    }
    sqlite3_bind_text(statement_, param, text, static_cast<int>(value.size()),
                      SQLITE_STATIC);
  }
  // Copies `value` into the parameter's own buffer and binds that.
  void bind_copy(int param, std::string_view value) {
    std::string& buffer = buffers_[param];
    buffer.assign(value.data(), value.size());
    bind_view(param, buffer);
  }
  // Binds the decimal text of `value` from the parameter's own buffer;
  // inline in each reader, as it runs once a line in five layouts.
  [[gnu::always_inline]] void bind_integer(int param, int64_t value) {
    if (param == kDuration) {  // stored as this number either way
      bound_ |= 1u << param;
      put_integer(param, value);
      return;
    }
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    bind_copy(param, std::string_view(digits, end - digits));
  }
  // Binds `prefix` followed by `value`, such as a city-prefixed station id.
  // Written in place: a station key on every line, mostly of one length.
  void bind_prefixed(int param, std::string_view prefix,
                     std::string_view value) {
    std::string& buffer = buffers_[param];
    const size_t size = prefix.size() + value.size();
    if (buffer.size() != size) buffer.resize(size);
    std::memcpy(buffer.data(), prefix.data(), prefix.size());
    if (!value.empty()) {
      std::memcpy(buffer.data() + prefix.size(), value.data(), value.size());
    }
    bind_view(param, buffer);
  }
  // Binds `value` with every double quote and line feed removed (the last
  // field of a line may carry the line's closing quote); copies only when
  // there is one to remove.
  void bind_without_quotes(int param, std::string_view value) {
    if (value.find_first_of("\"\n") == std::string_view::npos) {
      bind_view(param, value);
      return;
    }
    std::string& buffer = buffers_[param];
    buffer.clear();
    for (char c : value) {
      if (c != '"' && c != '\n') buffer.push_back(c);
    }
    bind_view(param, buffer);
  }
  // The parameter's own buffer, for composing a value in place; bind it with
  // bind_buffer(param) once it is complete.
  std::string& buffer(int param) { return buffers_[param]; }
  void bind_buffer(int param) { bind_view(param, buffers_[param]); }
  void bind_null(int param) {
    bound_ |= 1u << param;
    if (batch_ != nullptr) {
      pending(param).size = RowBatch::kNullSize;
      return;
    }
    if (param > kGender) {
      if (details_ != nullptr)
        sqlite3_bind_null(details_, detail_number(param));
      return;
    }
    sqlite3_bind_null(statement_, param);
  }

  // A private copy of the line for readers that must rewrite it (the
  // splitter's unquoted fields); lives as long as the line itself.
  std::string& line_copy() { return line_copy_; }
  // Room for a reader's intermediate text, never bound.
  std::string& scratch() { return scratch_; }
  // Room for the fields of a split line, kept between lines so that no line
  // pays for clearing it.
  std::string_view* fields() { return fields_.data(); }

  sqlite3_stmt* statement() const { return statement_; }
  sqlite3_stmt* details() const { return details_; }
  // After finish_line: whether the finished line has a side row.
  bool has_details() const { return (bound_ & kDetailBits) != 0; }

  // From now on, lines go into `batch` (emptied by its owner): a finished
  // line becomes one of its rows.
  void record_into(RowBatch* batch) {
    batch_ = batch;
    kept_ = batch->text.size();
  }

  // Driver side: start a line, and before stepping make every parameter the
  // reader left alone NULL, so no value of an earlier line is ever reused.
  void begin_line() {
    bound_ = 0;
    // The text of a line that was not finished (a skipped line) goes.
    if (batch_ != nullptr) batch_->text.resize(kept_);
  }
  void finish_line() {
    const bool details = has_details();
    if (batch_ != nullptr) {
      record_line(details);
      return;
    }
    for (int param = kDuration; param <= kGender; ++param) {
      if ((bound_ & (1u << param)) == 0) sqlite3_bind_null(statement_, param);
    }
    if (!details || details_ == nullptr) return;
    for (int param = kRideId; param <= kLastParam; ++param) {
      if ((bound_ & (1u << param)) == 0) {
        sqlite3_bind_null(details_, detail_number(param));
      }
    }
  }

 private:
  void put_integer(int param, int64_t value) {
    if (batch_ != nullptr) {
      record_integer(param, value);
      return;
    }
    sqlite3_bind_int64(statement_, param, value);
  }

  // Recording into a batch. A line's number and its row are recorded out
  // of line: inline, they made bind_view too large to be inlined into the
  // readers, and a line cost one thread about 25 instructions more.
  void record_text(int param, std::string_view value) {
    RowBatch::Value& slot = pending(param);
    slot.at = static_cast<uint32_t>(batch_->text.size());
    slot.size = static_cast<uint32_t>(value.size());
    batch_->text.append(value.data(), value.size());
  }
  [[gnu::noinline]] void record_integer(int param, int64_t value) {
    RowBatch::Value& slot = pending(param);
    slot.at = static_cast<uint32_t>(batch_->text.size());
    slot.size = RowBatch::kIntegerSize;
    batch_->text.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  [[gnu::noinline]] void record_line(bool details) {
    const int last = details ? int{kLastParam} : int{kGender};
    for (int param = kDuration; param <= last; ++param) {
      if ((bound_ & (1u << param)) == 0) pending(param) = {};
    }
    batch_->rows.push_back(pending_);
    if (details) {
      batch_->side_rows.push_back(
          {static_cast<uint32_t>(batch_->rows.size() - 1), pending_side_});
    }
    kept_ = batch_->text.size();
  }

  // An optional '-' and 1 to 18 digits: text that numeric affinity stores
  // as exactly this integer (longer runs may overflow into a real).
  static bool plain_integer(std::string_view text, int64_t* value) {
    size_t at = !text.empty() && text[0] == '-';
    const size_t digits = text.size() - at;
    if (digits == 0 || digits > 18) return false;
    int64_t number = 0;
    for (; at < text.size(); ++at) {
      const unsigned digit = static_cast<unsigned char>(text[at]) - '0';
      if (digit > 9) return false;
      number = number * 10 + digit;
    }
    *value = text[0] == '-' ? -number : number;
    return true;
  }

  static constexpr unsigned kDetailBits =
      ((1u << (kLastParam + 1)) - 1) & ~((1u << kRideId) - 1);

  sqlite3_stmt* statement_;
  sqlite3_stmt* details_ = nullptr;
  std::array<std::string, kLastParam + 1> buffers_;
  std::string line_copy_;
  std::string scratch_;
  std::array<std::string_view, kMaxLineFields> fields_;
  unsigned bound_ = 0;
  RowBatch* batch_ = nullptr;  // set: lines are recorded, not bound
  // The recorded line's values; the parameter is a constant wherever a
  // reader binds, so that the choice between the two folds away.
  RowBatch::Value& pending(int param) {
    return param > kGender ? pending_side_[param - kRideId]
                           : pending_[param - kDuration];
  }
  RowBatch::Row pending_;
  std::array<RowBatch::Value, kSideValues> pending_side_;
  size_t kept_ = 0;  // bytes of `batch_->text` of finished lines
};

// Binds one recorded value to parameter `param` of `statement`.
inline void bind_recorded_value(sqlite3_stmt* statement, int param,
                                const RowBatch& batch,
                                const RowBatch::Value& value) {
  const char* at = batch.text.data() + value.at;
  if (value.size < RowBatch::kIntegerSize) {
    sqlite3_bind_text(statement, param, at, static_cast<int>(value.size),
                      SQLITE_STATIC);
  } else if (value.size == RowBatch::kIntegerSize) {
    int64_t number;
    std::memcpy(&number, at, sizeof number);
    sqlite3_bind_int64(statement, param, number);
  } else {
    sqlite3_bind_null(statement, param);
  }
}

// Binds a recorded row's values to parameters `first` on of `statement`, in
// TripParam order from kDuration; the batch's text must stay untouched until
// the statement is stepped.
inline void bind_recorded_values(sqlite3_stmt* statement, int first,
                                 const RowBatch& batch,
                                 const RowBatch::Row& row) {
  for (int v = 0; v < kValuesPerRow; ++v) {
    bind_recorded_value(statement, first + v, batch, row[v]);
  }
}

// Binds a recorded row to the trip insert statement, all but the city (the
// same for every row of an import, bound once on the statement).
inline void bind_recorded(sqlite3_stmt* statement, const RowBatch& batch,
                          const RowBatch::Row& row) {
  bind_recorded_values(statement, kDuration, batch, row);
}

// Binds a recorded side row's values to parameters `first` on, in
// DetailParam order from kRideId.
inline void bind_recorded_side_values(sqlite3_stmt* statement, int first,
                                      const RowBatch& batch,
                                      const RowBatch::SideRow& side) {
  for (int v = 0; v < kSideValues; ++v) {
    bind_recorded_value(statement, first + v, batch, side.values[v]);
  }
}

// Binds a recorded side row (all but the trip id) to the detail insert.
inline void bind_recorded_details(sqlite3_stmt* details, const RowBatch& batch,
                                  const RowBatch::SideRow& side) {
  bind_recorded_side_values(details, detail_number(kRideId), batch, side);
}

// The detail insert for `rows` side rows in one statement: row k (from 0)
// takes parameters kDetailValues * k + 1 on, the trip id first.
inline constexpr int kDetailValues = kSideValues + 1;

inline std::string detail_group_insert_sql(int rows) {
  std::string sql =
      "INSERT INTO trip_details (trip_id, ride_id, rideable_type, start_lat, "
      "start_lng, end_lat, end_lng) VALUES ";
  int param = 1;
  for (int k = 0; k < rows; ++k) {
    sql += k == 0 ? "(" : ", (";
    for (int v = 0; v < kDetailValues; ++v) {
      sql += (v == 0 ? "?" : ", ?") + std::to_string(param++);
    }
    sql += ')';
  }
  return sql;
}

// Binds a recorded side row as row `k` of the group detail insert.
inline void bind_recorded_details_in_group(sqlite3_stmt* statement,
                                           const RowBatch& batch,
                                           const RowBatch::SideRow& side, int k,
                                           sqlite3_int64 trip_id) {
  const int first = kDetailValues * k + 1;
  sqlite3_bind_int64(statement, first, trip_id);
  bind_recorded_side_values(statement, first + 1, batch, side);
}

// One statement stepped for several rows costs SQLite its per-statement work
// (program start, cursors, reset) once for all of them: the same rows, with
// the same ids and values, as that many single inserts.
//
// Row k (from 0) of the group insert takes its values from parameters
// kGroupFirstValue + kValuesPerRow * k on, in TripParam order from
// kDuration; the city, the same for every row of an import, is parameter
// kCity for all of them.
inline constexpr int kGroupFirstValue = kCity + 1;

// The id is left out rather than given as NULL: SQLite then never checks a
// given id, so a statement of many rows cannot fail halfway and needs no
// statement journal. With one, every page an earlier statement of the
// store had touched was copied to a temporary file before each statement
// changed it again: with indexes kept current, most of the pages a
// statement touches. 1M lines into 5M indexed trips took 58.5-65.4 s with
// the journal (18.5-19.7 s of it in the kernel), 40.5-44.8 s without
// (3.1-3.3 s in the kernel), and 34.0-35.2 s as one INSERT ... SELECT of
// the same rows.
inline std::string trip_group_insert_sql(int rows) {
  std::string sql =
      "INSERT INTO trips (city, trip_duration, start_time, stop_time, "
      "start_station_id, end_station_id, bike_id, user_type, birth_year, "
      "gender) VALUES ";
  int param = kGroupFirstValue;
  for (int k = 0; k < rows; ++k) {
    sql += k == 0 ? "(?1" : ", (?1";
    for (int v = 0; v < kValuesPerRow; ++v) {
      sql += ", ?" + std::to_string(param++);
    }
    sql += ')';
  }
  return sql;
}

// Binds a recorded row as row `k` of the group insert (all but the city).
inline void bind_recorded_in_group(sqlite3_stmt* statement,
                                   const RowBatch& batch,
                                   const RowBatch::Row& row, int k) {
  bind_recorded_values(statement, kGroupFirstValue + kValuesPerRow * k, batch,
                       row);
}

}  // namespace cycledock

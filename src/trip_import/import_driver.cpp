#include "trip_import/import_driver.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "cities/layouts.h"
#include "sqlite_handles.h"
#include "stations/stations.h"
#include "text_utils.h"
#include "trip_import/batch_queue.h"
#include "trip_import/line_reader.h"
#include "trip_import/trip_places.h"
#include "trip_import/zip_archive.h"
#include "trip_row.h"

namespace cycledock {
namespace {

// Prepared, never run: it compiles only where the station writer's columns
// exist.
constexpr const char* kStationTableProbe =
    "INSERT OR IGNORE INTO stations (city, stn_id, name, latitude, longitude) "
    "VALUES (?, ?, ?, ?, ?)";

// More header fields than any layout has; a last line is checked up to it.
constexpr size_t kMaxHeaderFields = 256;

// Lines one record may span: a quoted field left open longer makes the
// record unreadable rather than swallowing the rest of the file.
constexpr int kMaxLinesPerRecord = 16;

// Everything a reader call needs besides the line.
struct ImportState {
  const City& city;
  StationValueMap& stations;  // the caller's, filled by the readers
  DcStationTable dc_table;
  DcStationIds dc_ids;
  ArchiveShelf shelf;  // one open archive for all its members
};

std::string at_line(const std::string& file, std::int64_t line,
                    const char* what) {
  return std::string(what) + " (file " + file + ", line " +
         std::to_string(line) + ")";
}

void refuse_nul_bytes(const std::string& file, std::int64_t number,
                      std::string_view line) {
  if (std::memchr(line.data(), '\0', line.size()) != nullptr) {
    throw std::runtime_error(at_line(
        file, number, "Trip file holds a NUL byte, so it is not a text file"));
  }
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The file's header: its first line that is not blank, without its
// byte-order mark; empty for a file of blank lines. A header without its
// line end is a file cut inside it: its layout cannot be told, and
// recording it would skip the complete file later.
std::string read_header(LineReader& reader, const std::string& file) {
  std::string_view line;
  do {
    if (!reader.next(&line)) return {};
  } while (line.empty());
  // A header with NUL bytes (a UTF-16 or binary file) decides nothing.
  refuse_nul_bytes(file, reader.line_number(), line);
  if (reader.last_line_unterminated()) {
    throw std::runtime_error(file +
                             " ends inside its header: is the file complete?");
  }
  if (line.substr(0, kBom.size()) == kBom) line.remove_prefix(kBom.size());
  return std::string(line);
}

// A line equal to the header, byte-order mark or not: files joined by hand.
bool is_repeated_header(std::string_view line, const std::string& header) {
  if (line.size() == header.size() + kBom.size() &&
      line.substr(0, kBom.size()) == kBom) {
    line.remove_prefix(kBom.size());
  }
  return line.size() == header.size() && line == header;
}

// The number of fields of a CSV record, counted up to `limit`.
size_t field_count(std::string_view line, size_t limit) {
  std::string buffer;
  std::vector<std::string_view> fields(limit);
  return split_csv(line, &buffer, fields.data(), limit);
}

[[noreturn]] void refuse_cut_file(const std::string& file) {
  throw std::runtime_error(file + " ends inside a line: is the file complete?");
}

// A last line without a line end and with fewer fields than the header is
// a file cut short (an interrupted download): storing its other lines would
// record a part as the whole.
void refuse_cut_last_line(const std::string& file, const std::string& header,
                          std::string_view line) {
  const size_t wanted = field_count(header, kMaxHeaderFields);
  if (field_count(line, wanted) < wanted) refuse_cut_file(file);
}

// Whether a reader's skip of an unterminated last line says that a value
// was cut: one that no longer reads, or a line its layout cannot place.
bool cut_value(SkipReason skip) {
  return skip == kSkipUnreadable || skip == kSkipTooFewFields ||
         skip == kSkipNoTime;
}

// Bytes of a file's first lines held back at most while they judge it:
// lines of hostile size end the sample early.
constexpr size_t kMaxHeldBytes = 4 << 20;

// The lines of a file as the read loop takes them: first the lines held
// back while they judged the file (in order, with their numbers), then the
// reader's.
class HeldLines {
 public:
  explicit HeldLines(LineReader& reader) : reader_(reader) {}
  void hold(std::string_view line, long number, bool unterminated) {
    held_.push_back({std::string(line), number, unterminated});
  }
  bool next(std::string_view* line) {
    if (next_ < held_.size()) {
      current_ = &held_[next_++];
      *line = current_->text;
      return true;
    }
    current_ = nullptr;
    return reader_.next(line);
  }
  long line_number() const {
    return current_ != nullptr ? current_->number : reader_.line_number();
  }
  bool last_line_unterminated() const {
    return current_ != nullptr ? current_->unterminated
                               : reader_.last_line_unterminated();
  }

 private:
  struct Held {
    std::string text;
    long number;
    bool unterminated;
  };
  LineReader& reader_;
  std::vector<Held> held_;
  size_t next_ = 0;
  const Held* current_ = nullptr;
};

// Holds the first lines of a file while they judge the unit of its
// durations; the file's note says when it is read in another unit than
// its layout's.
void judge_duration_unit(LineReader& reader, HeldLines& lines,
                         ReadContext& context, const std::string& header,
                         FileReport& report) {
  DurationUnitSample sample(context);
  if (!sample.wanted()) return;
  std::string_view line;
  long judged = 0;
  size_t bytes = 0;
  while (judged < kUnitSampleLines && bytes < kMaxHeldBytes &&
         reader.next(&line)) {
    lines.hold(line, reader.line_number(), reader.last_line_unterminated());
    bytes += line.size();
    if (line.empty() || (!header.empty() && is_repeated_header(line, header))) {
      continue;
    }
    sample.look(line);
    ++judged;
  }
  context.duration_unit = sample.decide(&report.note);
}

// A file's bytes; a member's are known once it is open.
long long input_size(const TripInput& input) {
  if (input.in_archive()) return -1;
  std::error_code failed;
  const auto size = std::filesystem::file_size(input.path, failed);
  return failed ? -1 : static_cast<long long>(size);
}

ProgressStep file_step(size_t i, size_t n, const TripInput& input) {
  ProgressStep step;
  step.stage = ProgressStep::Stage::kFile;
  step.step = i;
  step.steps = n;
  step.label = input.label();
  step.total = input_size(input);
  return step;
}

std::string reading_file(size_t i, size_t n, const TripInput& input) {
  return "reading file " + std::to_string(i + 1) + "/" + std::to_string(n) +
         ": " + input.label();
}

// Reads one file's data lines into `report`, handing each ready row to
// `ready(reader, line)` (the row is bound or recorded by then; `line` is the
// record's first line) and calling `check(reader)` every
// kLinesPerInterruptCheck lines. Another city's file, known by its header or by
// where its trips start, is refused here; the caller's transaction then stores
// nothing of the call.
template <class Ready, class Check>
void read_file(const TripInput& input, ImportState& state, TripRow& row,
               FileReport& report, Ready&& ready, Check&& check) {
  const std::string file = input.label();
  LineReader file_lines(input, &state.shelf);
  HeldLines reader(file_lines);
  const std::string header = read_header(file_lines, file);
  const FileLayout layout = file_layout(file, state.city, header);
  // A headerless file's first line is its first trip.
  if (layout.headerless) {
    reader.hold(header, file_lines.line_number(), /* unterminated */ false);
  }
  if (layout.skip) {
    report.note = std::string(layout.layout->skip_note);
    return;
  }
  ReadContext context;
  context.city = &state.city;
  context.layout = layout.layout;
  context.stations = &state.stations;
  context.dc_table = &state.dc_table;
  context.dc_ids = &state.dc_ids;
  context.has_station_number = layout.has_station_number;
  context.end_date_first = layout.end_date_first;
  const ReadLine read = layout.layout->read;
  // A headerless file is judged by the columns its layout names.
  TripPlaces places(file, state.city,
                    layout.headerless ? layout.layout->columns : header);
  // No line repeats the header of a file without one.
  const std::string repeated = layout.headerless ? std::string() : header;
  judge_duration_unit(file_lines, reader, context, repeated, report);

  std::string_view line;
  std::string record;  // a record of several lines, joined
  long until_check = kLinesPerInterruptCheck;
  while (reader.next(&line)) {
    if (line.empty()) continue;  // a blank line, typically at the end
    if (--until_check == 0) {
      until_check = kLinesPerInterruptCheck;
      check(file_lines);
    }
    ++report.lines;
    const std::int64_t first_line = reader.line_number();
    refuse_nul_bytes(file, first_line, line);
    if (!repeated.empty() && is_repeated_header(line, repeated)) {
      ++report.skipped[kSkipRepeatedHeader];
      continue;
    }
    SkipReason skip;
    for (int lines = 1;; ++lines) {
      if (reader.last_line_unterminated()) {
        refuse_cut_last_line(file, header, line);
      }
      row.begin_line();
      try {
        skip = read(row, line, context);
      } catch (const std::exception& e) {
        throw std::runtime_error(at_line(file, first_line, e.what()));
      }
      if (skip != kReadOn) break;
      // A quoted field goes on on the next line; a record that never
      // closes it is unreadable.
      std::string_view more;
      if (lines == kMaxLinesPerRecord) break;
      if (line.data() != record.data()) record.assign(line);
      if (!reader.next(&more)) break;
      refuse_nul_bytes(file, reader.line_number(), more);
      record.append("\n").append(more);
      line = record;
    }
    // A file cut inside a line or a quoted field: see refuse_cut_last_line.
    if (reader.last_line_unterminated() && skip != kStore &&
        (skip == kReadOn || cut_value(skip))) {
      refuse_cut_file(file);
    }
    places.look(line);
    if (skip == kStore) {
      row.finish_line();
      ready(file_lines, first_line);
      ++report.stored;
    } else {
      const bool known = skip > kStore && skip < kSkipReasonCount;
      ++report.skipped[known ? skip : kSkipUnreadable];
    }
  }
  places.refuse_if_elsewhere();
  report.size = file_lines.digest().size();
  report.checksum = file_lines.digest().hex();
}

// A failure that made SQLite roll the whole transaction back (a full disk,
// an I/O error) is the database's, not a line's: it names the file only,
// whichever way the rows were written.
[[noreturn]] void transaction_lost(const std::string& file,
                                   const std::string& message) {
  throw std::runtime_error(message + " (file " + file + ")");
}

void step_trip(sqlite3* db, sqlite3_stmt* statement, const std::string& file,
               std::int64_t line) {
  if (sqlite3_step(statement) != SQLITE_DONE) {
    std::string message =
        "Unable to insert trip into trips table: " + last_error(db);
    if (sqlite3_get_autocommit(db)) transaction_lost(file, message);
    throw std::runtime_error(at_line(file, line, message.c_str()));
  }
  sqlite3_reset(statement);
}

// Steps the side row of trip `trip_id`, its other values bound.
void step_details(sqlite3* db, sqlite3_stmt* details, sqlite3_int64 trip_id,
                  const std::string& file, long line) {
  sqlite3_bind_int64(details, 1, trip_id);
  if (sqlite3_step(details) != SQLITE_DONE) {
    std::string message =
        "Unable to insert trip details into trip_details table: " +
        last_error(db);
    if (sqlite3_get_autocommit(db)) transaction_lost(file, message);
    throw std::runtime_error(at_line(file, line, message.c_str()));
  }
  sqlite3_reset(details);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// One thread: each row is stepped as soon as it is read.
std::int64_t import_serially(sqlite3* db, const std::vector<TripInput>& files,
                             bool quiet, const ImportHooks& hooks,
                             ImportState& state, TripRow& row,
                             std::vector<FileReport>* reports) {
  sqlite3_stmt* statement = row.statement();
  std::int64_t count = 0;
  const size_t n = files.size();
  ProgressReporter progress(hooks, quiet);
  for (size_t i = 0; i < n; ++i) {
    if (hooks.check_interrupt) hooks.check_interrupt();
    if (!quiet && hooks.progress) {
      hooks.progress(reading_file(i, n, files[i]));
    }
    FileReport report;
    report.name = files[i].name;
    const std::string file = files[i].label();
    ProgressStep step = file_step(i, n, files[i]);
    progress.report(step, /* always */ true);
    const auto start = std::chrono::steady_clock::now();
    read_file(
        files[i], state, row, report,
        [&](const LineReader&, std::int64_t line) {
          step_trip(db, statement, file, line);
          if (row.has_details()) {
            step_details(db, row.details(), sqlite3_last_insert_rowid(db), file,
                         line);
          }
        },
        [&](const LineReader& reader) {
          if (hooks.check_interrupt) hooks.check_interrupt();
          if (progress.active()) {
            const bool first_total = step.total < 0 && reader.size() >= 0;
            step.done = reader.bytes_taken();
            step.total = reader.size();
            progress.report(step, first_total);
          }
        });
    report.write_seconds = seconds_since(start);
    step.finished = true;
    step.done = step.total;
    progress.report(step);
    count += report.stored;
    if (reports != nullptr) reports->push_back(std::move(report));
  }
  return count;
}

// Rows a batch holds: large enough that the queue's locking is no cost,
// small enough that the writer starts soon.
constexpr size_t kRowsPerBatch = 4096;
// Batches in flight: the reader may be this far ahead of the writer.
constexpr size_t kBatchesInFlight = 4;
// How long the writer waits for a batch before it checks for an interrupt.
constexpr std::chrono::milliseconds kWriterWait(100);

struct ReaderStopped {};

// The reader thread: reads every file in order into batches; a failure ends
// the stream with the error after the rows read before it.
void read_ahead(const std::vector<TripInput>& files, ImportState& state,
                BatchQueue& queue) noexcept {
  QueuedBatch* batch = nullptr;
  try {
    batch = queue.take_free();
    if (batch == nullptr) return;
    batch->reset(0);
    TripRow row(&batch->rows);
    for (size_t i = 0; i < files.size(); ++i) {
      FileReport report;
      report.name = files[i].name;
      read_file(
          files[i], state, row, report,
          [&](const LineReader& reader, std::int64_t line) {
            batch->rows.line_numbers.push_back(line);
            if (batch->rows.rows.size() < kRowsPerBatch &&
                batch->rows.text.size() < kBytesPerBatch) {
              return;
            }
            batch->bytes = reader.bytes_taken();
            batch->size = reader.size();
            queue.push_full(batch);
            batch = queue.take_free();
            if (batch == nullptr) throw ReaderStopped();
            batch->reset(i);
            row.record_into(&batch->rows);
          },
          [&](const LineReader&) {
            if (queue.stopped()) throw ReaderStopped();
          });
      batch->report = std::move(report);
      batch->last_of_file = true;
      queue.push_full(batch);
      batch = queue.take_free();
      if (batch == nullptr) return;
      batch->reset(i + 1);
      row.record_into(&batch->rows);
    }
    batch->end = true;
    queue.push_full(batch);
  } catch (const ReaderStopped&) {
  } catch (...) {
    if (batch != nullptr) {
      batch->error = std::current_exception();
      queue.push_full(batch);
    }
  }
}

// The reader thread and its queue; leaving the scope stops and joins it.
class ReadAhead {
 public:
  ReadAhead(const std::vector<TripInput>& files, ImportState& state)
      : queue_(kBatchesInFlight),
        thread_(read_ahead, std::cref(files), std::ref(state),
                std::ref(queue_)) {}
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() {
    queue_.stop();
    thread_.join();
  }
  BatchQueue& queue() { return queue_; }

 private:
  BatchQueue queue_;
  std::thread thread_;
};

// Gives a popped batch back to the pool on every way out.
class Popped {
 public:
  Popped(BatchQueue& queue, QueuedBatch* batch)
      : queue_(queue), batch_(batch) {}
  Popped(const Popped&) = delete;
  Popped& operator=(const Popped&) = delete;
  ~Popped() { queue_.give_back(batch_); }

 private:
  BatchQueue& queue_;
  QueuedBatch* batch_;
};

// A batch holds a whole number of groups.
static_assert(kRowsPerBatch % kRowsPerGroupInsert == 0);

std::string at_lines(const std::string& file, std::int64_t first,
                     std::int64_t last, const std::string& what) {
  return what + " (file " + file + ", lines " + std::to_string(first) + "-" +
         std::to_string(last) + ")";
}

// The writer's statements: the group insert, with the import's city bound
// once, and the one-row insert for the rest of a file and for naming the
// line of a failed group.
struct TripInserts {
  sqlite3_stmt* one;
  Statement group;
  sqlite3_stmt* details;
  Statement detail_group;  // kRowsPerGroupInsert side rows at once
};

// Steps the side rows of rows `first` to `first + count - 1` of `rows`, just
// inserted in one statement: their ids run up to the last inserted one.
// `*side` is the first side row not yet written; it moves past these.
void write_details(sqlite3* db, TripInserts& inserts, const RowBatch& rows,
                   size_t first, size_t count, const std::string& file,
                   size_t* side) {
  const auto [begin, end] = rows.side_rows_before(first + count, side);
  if (begin == end) return;
  const sqlite3_int64 last_id = sqlite3_last_insert_rowid(db);
  const auto id_of = [&](size_t row) {
    return last_id - static_cast<sqlite3_int64>(first + count - 1 - row);
  };
  if (count == kRowsPerGroupInsert && end - begin == count &&
      inserts.detail_group) {
    sqlite3_stmt* group = inserts.detail_group.get();
    for (size_t k = 0; k < count; ++k) {
      const RowBatch::SideRow& values = rows.side_rows[begin + k];
      bind_recorded_details_in_group(group, rows, values, static_cast<int>(k),
                                     id_of(values.row));
    }
    if (sqlite3_step(group) == SQLITE_DONE) {
      sqlite3_reset(group);
      return;
    }
    const std::string message =
        "Unable to insert trip details into trip_details table: " +
        last_error(db);
    sqlite3_reset(group);
    if (sqlite3_get_autocommit(db)) transaction_lost(file, message);
    throw std::runtime_error(at_lines(file, rows.line_numbers[first],
                                      rows.line_numbers[first + count - 1],
                                      message));
  }
  for (size_t s = begin; s < end; ++s) {
    const RowBatch::SideRow& values = rows.side_rows[s];
    bind_recorded_details(inserts.details, rows, values);
    step_details(db, inserts.details, id_of(values.row), file,
                 rows.line_numbers[values.row]);
  }
}

// A group insert failed; SQLite has undone that statement. While the
// transaction stands, the group's rows are stepped one by one, so that the
// error names its line as on one thread; the import stops either way.
[[noreturn]] void group_failed(sqlite3* db, TripInserts& inserts,
                               const RowBatch& rows, size_t first,
                               const std::string& file, size_t side) {
  const std::string message =
      "Unable to insert trip into trips table: " + last_error(db);
  sqlite3_reset(inserts.group.get());
  if (sqlite3_get_autocommit(db)) transaction_lost(file, message);
  for (size_t r = first; r < first + kRowsPerGroupInsert; ++r) {
    bind_recorded(inserts.one, rows, rows.rows[r]);
    step_trip(db, inserts.one, file, rows.line_numbers[r]);
    write_details(db, inserts, rows, r, 1, file, &side);
  }
  throw std::runtime_error(
      at_lines(file, rows.line_numbers[first],
               rows.line_numbers[first + kRowsPerGroupInsert - 1], message));
}

// Binds and steps a batch's rows, whole groups first.
void write_batch(sqlite3* db, TripInserts& inserts, const RowBatch& rows,
                 const std::string& file, const std::function<void()>& tick) {
  const size_t total = rows.rows.size();
  size_t r = 0;
  size_t side = 0;  // the first side row not yet written
  if (inserts.group) {
    sqlite3_stmt* group = inserts.group.get();
    for (; r + kRowsPerGroupInsert <= total; r += kRowsPerGroupInsert) {
      tick();
      for (int k = 0; k < kRowsPerGroupInsert; ++k) {
        bind_recorded_in_group(group, rows, rows.rows[r + k], k);
      }
      if (sqlite3_step(group) != SQLITE_DONE) {
        group_failed(db, inserts, rows, r, file, side);
      }
      sqlite3_reset(group);
      write_details(db, inserts, rows, r, kRowsPerGroupInsert, file, &side);
    }
  }
  for (; r < total; ++r) {
    bind_recorded(inserts.one, rows, rows.rows[r]);
    step_trip(db, inserts.one, file, rows.line_numbers[r]);
    write_details(db, inserts, rows, r, 1, file, &side);
  }
}

// A reader thread reads and normalises ahead; this (the calling) thread
// binds and steps the rows in file and line order, prints the progress and
// checks for interrupts.
std::int64_t import_pipelined(sqlite3* db, const std::vector<TripInput>& files,
                              bool quiet, const ImportHooks& hooks,
                              ImportState& state, sqlite3_stmt* statement,
                              sqlite3_stmt* details,
                              std::vector<FileReport>* reports) {
  TripInserts inserts{
      statement, Statement(db, trip_group_insert_sql(kRowsPerGroupInsert)),
      details, Statement(db, detail_group_insert_sql(kRowsPerGroupInsert))};
  // A build of SQLite with a low parameter limit cannot prepare the group
  // insert; the rows then go one by one.
  if (inserts.group) {
    sqlite3_bind_text(inserts.group.get(), kCity, state.city.code.data(),
                      static_cast<int>(state.city.code.size()), SQLITE_STATIC);
  }
  // Each file is announced once the one before it is written, as on one
  // thread.
  const size_t n = files.size();
  ProgressReporter progress(hooks, quiet);
  ProgressStep step;
  auto announce = [&](size_t i) {
    if (hooks.check_interrupt) hooks.check_interrupt();
    if (!quiet && hooks.progress) hooks.progress(reading_file(i, n, files[i]));
    step = file_step(i, n, files[i]);
    progress.report(step, /* always */ true);
  };
  announce(0);
  ReadAhead reader(files, state);
  BatchQueue& queue = reader.queue();
  long until_check = kLinesPerInterruptCheck;
  const std::function<void()> tick = [&] {
    until_check -= kRowsPerGroupInsert;
    if (until_check <= 0) {
      until_check = kLinesPerInterruptCheck;
      if (hooks.check_interrupt) hooks.check_interrupt();
    }
  };
  std::int64_t count = 0;
  double write_seconds = 0;  // of the file being written
  for (;;) {
    QueuedBatch* batch = queue.pop_full(kWriterWait);
    if (batch == nullptr) {
      if (hooks.check_interrupt) hooks.check_interrupt();
      continue;
    }
    Popped popped(queue, batch);
    if (batch->end) break;
    const RowBatch& rows = batch->rows;
    const auto start = std::chrono::steady_clock::now();
    write_batch(db, inserts, rows, files[batch->file].label(), tick);
    write_seconds += seconds_since(start);
    count += static_cast<std::int64_t>(rows.rows.size());
    if (batch->error) std::rethrow_exception(batch->error);
    if (progress.active() && !batch->last_of_file) {
      const bool first_total = step.total < 0 && batch->size >= 0;
      step.done = batch->bytes;
      step.total = batch->size;
      progress.report(step, first_total);
    }
    if (batch->last_of_file) {
      step.done = step.total;
      step.finished = true;
      progress.report(step);
      batch->report.write_seconds = write_seconds;
      write_seconds = 0;
      if (reports != nullptr) reports->push_back(std::move(batch->report));
      if (batch->file + 1 < n) announce(batch->file + 1);
    }
  }
  return count;
}

}  // namespace

const City& city_of_code(const std::string& code) {
  const City* city = find_city(code);
  if (city == nullptr) {
    std::string codes;
    for (const City& known : kCities) {
      codes.append(codes.empty() ? "" : ", ").append(known.code);
    }
    throw std::runtime_error("Unknown city code '" + code + "': use one of " +
                             codes);
  }
  return *city;
}

FileLayout read_file_layout(const TripInput& input, const City& city,
                            ArchiveShelf* shelf) {
  LineReader reader(input, shelf);
  const std::string file = input.label();
  return file_layout(file, city, read_header(reader, file));
}

std::vector<FileLayout> file_layouts(const std::vector<TripInput>& files,
                                     const City& city) {
  std::vector<FileLayout> layouts;
  layouts.reserve(files.size());
  ArchiveShelf shelf;
  for (const TripInput& input : files) {
    layouts.push_back(read_file_layout(input, city, &shelf));
  }
  return layouts;
}

std::int64_t import_trip_files(sqlite3* db, const std::vector<TripInput>& files,
                               const std::string& city, bool quiet,
                               const ImportHooks& hooks,
                               std::vector<FileReport>* reports,
                               StationValueMap* stations, int threads) {
  const City& known = city_of_code(city);
  ImportState state{known, *stations, {}, {}, {}};
  if (known.needs_station_list) {
    state.dc_table = get_dc_stn_table(db);
    state.dc_ids = get_dc_stn_ids(db);
  }

  Statement insert(db, kTripInsertSql);
  if (!insert) {
    throw std::runtime_error("Unable to prepare the trip insert statement: " +
                             last_error(db));
  }
  // A database made before the side table gains it here too (a single
  // step does not migrate the rest).
  Statement details(db, kDetailInsertSql);
  if (!details) {
    sqlite3_exec(db, kTripDetailsTableSql, nullptr, nullptr, nullptr);
    details = Statement(db, kDetailInsertSql);
  }
  if (!details) {
    throw std::runtime_error("Unable to prepare the trip details insert: " +
                             last_error(db));
  }
  // Every row of the import has this city: bound once, kept across resets.
  sqlite3_bind_text(insert.get(), kCity, known.code.data(),
                    static_cast<int>(known.code.size()), SQLITE_STATIC);
  // Find out now whether the stations can be written, so that a database
  // without the table fails before any trip is read; without files there is
  // nothing to store.
  if (!files.empty() && known.gives_stations &&
      !Statement(db, kStationTableProbe)) {
    throw std::runtime_error("Unable to insert stations into station table");
  }
  std::int64_t count;
  if (threads > 1 && !files.empty()) {
    count = import_pipelined(db, files, quiet, hooks, state, insert.get(),
                             details.get(), reports);
  } else {
    TripRow row(insert.get(), details.get());
    count = import_serially(db, files, quiet, hooks, state, row, reports);
  }
  insert.finalize();
  details.finalize();
  return count;
}

void write_trip_stations(sqlite3* db, const StationValueMap& stations) {
  import_to_station_table(db, stations);
}

}  // namespace cycledock

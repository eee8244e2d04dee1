#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "cities/cities.h"
#include "database/database.h"
#include "sqlite_handles.h"
#include "temp_files.h"
#include "test_support.h"
#include "trip_import/import_driver.h"
#include "trip_row.h"

using cycledock::FileLayout;
using cycledock::import_to_trip_table;
using cycledock::ImportHooks;
using cycledock::testing::query;
using cycledock::testing::TempDir;

namespace {

const std::string kLondonHeader =
    "Rental Id,Duration,Bike Id,End Date,EndStation Id,EndStation Name,"
    "Start Date,StartStation Id,StartStation Name";

std::string london_line(int id) {
  return std::to_string(id) + ",600,77," +
         "05/01/2015 09:12,217,\"Road, Side\"," + "05/01/2015 09:02,301,Street";
}

// A database file with the schema, in `dir`.
std::string make_db(const TempDir& dir,
                    const std::string& name = "trips.sqlite") {
  std::string path = dir.path(name);
  cycledock::create_sqlite3_db(path.c_str());
  return path;
}

int trip_count(const std::string& db) {
  auto connection = cycledock::open_database(db.c_str());
  return std::stoi(*query(connection, "SELECT COUNT(*) FROM trips")[0][0]);
}

// Records what the import prints and how often it checks for interrupts.
struct Recorder {
  std::vector<std::string> printed;
  int checks = 0;
  int interrupt_at = 0;  // throw on this check (1-based); 0 never

  ImportHooks hooks() {
    ImportHooks h;
    h.progress = [this](const std::string& line) { printed.push_back(line); };
    h.check_interrupt = [this] {
      if (++checks == interrupt_at) throw std::logic_error("interrupted");
    };
    return h;
  }
};

// The message of the runtime error `f` raises, or "" when it raises none.
template <class F>
std::string error_of(F f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// How a file named t.csv with this header is read for `city`.
FileLayout inspect_header(const std::string& city, std::string_view header) {
  return cycledock::file_layout("t.csv", *cycledock::find_city(city), header);
}

}  // namespace

// Headers of no known layout: the DC reader's column order from the titles.
TEST(InspectHeader, DcLayoutFlags) {
  struct Case {
    const char* header;
    bool has_station_number;
    bool end_date_first;
  } cases[] = {
      {"Duration (s),Start date,End date,Start station number,Start station,"
       "End station number,End station,Bike number,Member type",
       true, true},
      {"Duration (ms),Start date,End date,Start station,End station,Bike#,"
       "Member Type",
       false, true},
      {"Duration,Start date,Start Station,End date,End Station,Bike#", false,
       false},
      {"Duration,Start Station,Start date,End Station,Bike#", false, false},
      // "Start Station" is looked for first, wherever "Start station" is.
      {"Start station number,End date,Start Station", true, true},
      {"End date is missing here,Start Station", false, true},
  };
  for (const Case& c : cases) {
    FileLayout format = inspect_header("dc", c.header);
    EXPECT_EQ(format.layout->name, "dc-by-position") << c.header;
    EXPECT_EQ(format.has_station_number, c.has_station_number) << c.header;
    EXPECT_EQ(format.end_date_first, c.end_date_first) << c.header;
    EXPECT_FALSE(format.skip) << c.header;
  }
}

TEST(InspectHeader, DcHeaderWithoutStartStation) {
  for (const char* header : {"", "Duration,Start date,End date,START STATION",
                             "Duration,End station"}) {
    EXPECT_EQ(error_of([&] { inspect_header("dc", header); }),
              "DC trip file has no Start Station field")
        << header;
  }
}

TEST(InspectHeader, LondonSkip) {
  EXPECT_TRUE(inspect_header("lo", "Rental Id,Logical Terminal,Bike Id").skip);
  EXPECT_FALSE(inspect_header("lo", kLondonHeader).skip);
  EXPECT_FALSE(inspect_header("lo", "logical terminal").skip);
  EXPECT_FALSE(inspect_header("ny", "Logical Terminal").skip);
}

TEST(ImportDriver, CountsPrintsAndKeepsHeadersOut) {
  TempDir dir;
  std::string db = make_db(dir);
  std::vector<std::string> files = {
      dir.write_lines("a.csv", {kLondonHeader, london_line(1), london_line(2)}),
      dir.write_lines("b.csv", {kLondonHeader}),  // header only
      // A first line that holds a trip is no header: the file is read whole.
      dir.write_lines("d.csv", {london_line(3), london_line(4), "", ""},
                      "\r\n"),
      dir.write_lines("e.csv",
                      {"Rental Id,Logical Terminal,Bike Id", london_line(5)}),
  };
  Recorder recorder;
  EXPECT_EQ(import_to_trip_table(db.c_str(), files, "lo", /* quiet */ false,
                                 recorder.hooks()),
            4);
  std::vector<std::string> expected;
  for (size_t i = 0; i < files.size(); ++i) {
    expected.push_back("reading file " + std::to_string(i + 1) +
                       "/4: " + files[i]);
  }
  EXPECT_EQ(recorder.printed, expected);
  EXPECT_EQ(recorder.checks, 4);
  EXPECT_EQ(trip_count(db), 4);

  Recorder quiet;
  EXPECT_EQ(import_to_trip_table(db.c_str(), files, "lo", /* quiet */ true,
                                 quiet.hooks()),
            4);
  EXPECT_TRUE(quiet.printed.empty());
  auto connection = cycledock::open_database(db.c_str());
  EXPECT_EQ(query(connection, "SELECT MIN(id), MAX(id), COUNT(*) FROM trips"),
            (std::vector<cycledock::testing::Row>{{"1", "8", "8"}}));
}

TEST(ImportDriver, EmptyFileListAndUnknownCity) {
  TempDir dir;
  std::string db = make_db(dir);
  Recorder recorder;
  EXPECT_EQ(import_to_trip_table(db.c_str(), {}, "lo", false, recorder.hooks()),
            0);
  EXPECT_TRUE(recorder.printed.empty());

  std::string file = dir.write_lines("a.csv", {kLondonHeader, london_line(1)});
  std::string codes;
  for (const cycledock::City& known : cycledock::kCities) {
    codes += (codes.empty() ? "" : ", ") + std::string(known.code);
  }
  for (const char* city : {"LO", "xx", "", "london"}) {
    EXPECT_EQ(
        error_of([&] {
          import_to_trip_table(db.c_str(), {file}, city, false,
                               recorder.hooks());
        }),
        "Unknown city code '" + std::string(city) + "': use one of " + codes);
  }
  EXPECT_TRUE(recorder.printed.empty()) << "no file was started";
  EXPECT_EQ(trip_count(db), 0);
}

// The failure tests run on one thread and with a reader thread beside the
// writer.
class ImportThreads : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(OneAndTwo, ImportThreads, ::testing::Values(1, 2));

TEST_P(ImportThreads, AnyFailureStoresNothingOfTheCall) {
  const int threads = GetParam();
  TempDir dir;
  std::string db = make_db(dir);
  std::string good =
      dir.write_lines("good.csv", {kLondonHeader, london_line(1)});
  std::string missing = dir.path("missing.csv");
  Recorder recorder;
  std::string message = error_of([&] {
    import_to_trip_table(db.c_str(), {good, missing, good}, "lo", true,
                         recorder.hooks(), threads);
  });
  EXPECT_NE(message.find(missing), std::string::npos) << message;
  // With a reader thread the writer also checks while it waits.
  if (threads == 1)
    EXPECT_EQ(recorder.checks, 2) << "stops at the failing file";
  EXPECT_EQ(trip_count(db), 0);

  // An interrupt before the second file: the check's exception passes through.
  Recorder interrupted;
  interrupted.interrupt_at = 2;
  EXPECT_THROW(import_to_trip_table(db.c_str(), {good, good, good}, "lo", true,
                                    interrupted.hooks(), threads),
               std::logic_error);
  EXPECT_EQ(trip_count(db), 0);

  // The database stays usable: nothing is left locked or half written.
  EXPECT_EQ(
      import_to_trip_table(db.c_str(), {good}, "lo", true, Recorder().hooks()),
      1);
}

// A writer with a reader thread steps rows in groups; a refused row still
// names its line, unless SQLite ended the transaction (RAISE(ROLLBACK)):
// then the group's lines are named. Nothing is stored either way.
TEST_P(ImportThreads, RefusedInsertNamesFileAndLine) {
  const int threads = GetParam();
  // The bad trip is the sixth row of the second group, on line 3 + K + 5.
  const int k = cycledock::kRowsPerGroupInsert;
  const std::string bad_line_number = std::to_string(3 + k + 5);
  struct Case {
    const char* action;
    std::string where_one_thread;
    std::string where_reader_thread;
  };
  const Case cases[] = {
      {"ABORT", ", line " + bad_line_number + ")",
       ", line " + bad_line_number + ")"},
      // A rolled-back transaction is the database's failure: the file alone,
      // on either thread setting.
      {"ROLLBACK", ")", ")"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string db = make_db(dir);
    {
      auto connection = cycledock::open_database(db.c_str());
      cycledock::exec_sql(connection,
                          std::string("CREATE TRIGGER refuse BEFORE INSERT ON "
                                      "trips WHEN NEW.bike_id = 'bad' BEGIN "
                                      "SELECT RAISE(") +
                              c.action + ", 'bike refused'); END;");
    }
    std::string first =
        dir.write_lines("first.csv", {kLondonHeader, london_line(1)});
    // Line 2 is blank; three groups of trips from line 3 on, and four more.
    std::vector<std::string> lines = {kLondonHeader, ""};
    for (int i = 0; i < 3 * k + 4; ++i) lines.push_back(london_line(10 + i));
    std::string& bad_line = lines[2 + k + 5];
    bad_line.replace(bad_line.find(",77,"), 4, ",bad,");
    std::string second = dir.write_lines("second.csv", lines);
    std::string message = error_of([&] {
      import_to_trip_table(db.c_str(), {first, second}, "lo", true,
                           Recorder().hooks(), threads);
    });
    EXPECT_EQ(message,
              "Unable to insert trip into trips table: bike refused (file " +
                  second +
                  (threads == 1 ? c.where_one_thread : c.where_reader_thread))
        << c.action;
    EXPECT_EQ(trip_count(db), 0) << c.action;
  }
}

// Side rows are written after their group of trips; a refused one names
// its line where it is stepped alone, its group's lines where the writer
// stepped the group's side rows at once.
TEST_P(ImportThreads, RefusedSideRowNamesFileAndLine) {
  const int threads = GetParam();
  const int k = cycledock::kRowsPerGroupInsert;
  const std::string header =
      "ride_id,rideable_type,started_at,ended_at,start_station_name,"
      "start_station_id,end_station_name,end_station_id,start_lat,start_lng,"
      "end_lat,end_lng,member_casual";
  auto line = [](const std::string& ride_id) {
    return ride_id +
           ",classic_bike,2020-04-26 17:45:14,2020-04-26 18:12:03,Eckhart "
           "Park,86,Lincoln Ave,152,41.8964,-87.661,41.9322,-87.6586,member";
  };
  struct Case {
    int bad;  // index of the refused line among the trips, from 0
    std::string where_one_thread;
    std::string where_reader_thread;
  };
  // Trips start on line 3: the second group is lines 3 + k to 2 + 2k; the
  // last four lines are no group.
  const std::string in_group = std::to_string(3 + k + 5);
  const std::string in_rest = std::to_string(3 + 3 * k + 1);
  const Case cases[] = {
      {k + 5, ", line " + in_group + ")",
       ", lines " + std::to_string(3 + k) + "-" + std::to_string(2 + 2 * k) +
           ")"},
      {3 * k + 1, ", line " + in_rest + ")", ", line " + in_rest + ")"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string db = make_db(dir);
    {
      auto connection = cycledock::open_database(db.c_str());
      cycledock::exec_sql(connection,
                          "CREATE TRIGGER refuse BEFORE INSERT ON trip_details "
                          "WHEN NEW.ride_id = 'bad' BEGIN SELECT "
                          "RAISE(ABORT, 'ride refused'); END;");
    }
    std::vector<std::string> lines = {header, ""};
    for (int i = 0; i < 3 * k + 4; ++i) {
      lines.push_back(line(i == c.bad ? "bad" : "R" + std::to_string(i)));
    }
    std::string file = dir.write_lines("ch.csv", lines);
    std::string message = error_of([&] {
      import_to_trip_table(db.c_str(), {file}, "ch", true, Recorder().hooks(),
                           threads);
    });
    EXPECT_EQ(message,
              "Unable to insert trip details into trip_details table: ride "
              "refused (file " +
                  file +
                  (threads == 1 ? c.where_one_thread : c.where_reader_thread))
        << c.bad;
    EXPECT_EQ(trip_count(db), 0) << c.bad;
  }
}

TEST_P(ImportThreads, ReaderErrorNamesFileAndLine) {
  TempDir dir;
  std::string db = make_db(dir);
  // A NUL byte in a line is an error; the blank line before it is skipped
  // but still counted as a line of the file.
  std::string file = dir.write_lines(
      "ny.csv", {"tripduration,starttime", "", std::string("x\0y", 3)});
  std::string message = error_of([&] {
    import_to_trip_table(db.c_str(), {file}, "ny", true, Recorder().hooks(),
                         GetParam());
  });
  std::string where = " (file " + file + ", line 3)";
  ASSERT_GT(message.size(), where.size()) << message;
  EXPECT_EQ(message.substr(message.size() - where.size()), where) << message;
}

// Files of many batches, with skipped and blank lines between: the reader
// thread gives the rows, reports and progress of one thread; an interrupt
// in the middle of a file, while the reader is ahead, stores nothing.
TEST(ImportDriver, ReaderThreadStoresWhatOneThreadStores) {
  TempDir dir;
  std::vector<cycledock::TripInput> inputs;
  for (int f = 0; f < 3; ++f) {
    std::vector<std::string> lines = {kLondonHeader};
    for (int i = 1; i <= 70000; ++i) {
      lines.push_back(i % 97 == 0     ? "x"
                      : i % 1000 == 0 ? ""
                                      : london_line(f * 100000 + i));
    }
    const std::string name = "lo-" + std::to_string(f) + ".csv";
    inputs.push_back({dir.write_lines(name, lines), "", name});
  }
  struct Outcome {
    std::vector<cycledock::testing::Row> trips;
    std::vector<cycledock::FileReport> reports;
    std::vector<std::string> printed;
    int count = 0;
  };
  auto import = [&](int threads, Recorder& recorder) {
    Outcome outcome;
    std::string db = make_db(dir, "t" + std::to_string(threads) + ".sqlite");
    auto connection = cycledock::open_database(db.c_str());
    {
      cycledock::Transaction transaction(connection);
      cycledock::StationValueMap stations;
      outcome.count = cycledock::import_trip_files(
          connection, inputs, "lo", /* quiet */ false, recorder.hooks(),
          &outcome.reports, &stations, threads);
      transaction.commit();
    }
    outcome.trips = query(connection, "SELECT * FROM trips ORDER BY id");
    outcome.printed = recorder.printed;
    return outcome;
  };
  Recorder one_recorder, two_recorder;
  const Outcome one = import(1, one_recorder);
  const Outcome two = import(2, two_recorder);
  ASSERT_EQ(one.count, 3 * (70000 - 721 - 70));
  EXPECT_EQ(two.count, one.count);
  EXPECT_TRUE(two.trips == one.trips);
  EXPECT_EQ(two.printed, one.printed);
  ASSERT_EQ(two.reports.size(), one.reports.size());
  for (size_t i = 0; i < one.reports.size(); ++i) {
    EXPECT_EQ(two.reports[i].name, one.reports[i].name);
    EXPECT_EQ(two.reports[i].lines, one.reports[i].lines);
    EXPECT_EQ(two.reports[i].stored, one.reports[i].stored);
    for (int r = 0; r < cycledock::kSkipReasonCount; ++r) {
      EXPECT_EQ(two.reports[i].skipped[r], one.reports[i].skipped[r]);
    }
  }

  // The second check comes from within the first file's rows.
  std::string db = make_db(dir, "interrupted.sqlite");
  Recorder interrupted;
  interrupted.interrupt_at = 2;
  std::vector<std::string> files;
  for (const auto& input : inputs) files.push_back(input.path);
  EXPECT_THROW(import_to_trip_table(db.c_str(), files, "lo", true,
                                    interrupted.hooks(), 2),
               std::logic_error);
  EXPECT_EQ(trip_count(db), 0);
}

TEST(ImportDriver, DcHeaderErrorEndsTheWholeCall) {
  TempDir dir;
  std::string db = make_db(dir);
  std::string good =
      dir.write_lines("dc1.csv", {"Duration,Start date,Start Station"});
  std::string bad =
      dir.write_lines("dc2.csv", {"Duration,Start date,End date"});
  std::string empty = dir.write("dc3.csv", "");
  EXPECT_EQ(error_of([&] {
              import_to_trip_table(db.c_str(), {good, bad}, "dc", true,
                                   Recorder().hooks());
            }),
            "DC trip file has no Start Station field");
  // A zero-byte file is refused before its header is looked at.
  EXPECT_EQ(error_of([&] {
              import_to_trip_table(db.c_str(), {good, empty}, "dc", true,
                                   Recorder().hooks());
            }),
            empty + " is empty: an interrupted download?");
  EXPECT_EQ(
      import_to_trip_table(db.c_str(), {good}, "dc", true, Recorder().hooks()),
      0);
}

TEST(ImportDriver, DatabaseFailuresAreErrors) {
  TempDir dir;
  std::string file = dir.write_lines("a.csv", {kLondonHeader, london_line(1)});
  auto import = [&](const std::string& db) {
    return error_of([&] {
      import_to_trip_table(db.c_str(), {file}, "lo", true, Recorder().hooks());
    });
  };
  EXPECT_EQ(import(dir.path("none.sqlite")),
            "Can't establish sqlite3 connection to " + dir.path("none.sqlite") +
                ": unable to open database file (No such file or directory)");
  EXPECT_FALSE(std::filesystem::exists(dir.path("none.sqlite")));

  std::string not_db = dir.write("not.sqlite", std::string(4096, 'z'));
  EXPECT_NE(import(not_db), "");

  std::string no_trips = dir.path("no-trips.sqlite");
  {
    auto connection = cycledock::open_database(no_trips.c_str(), true);
    cycledock::exec_sql(connection, "CREATE TABLE other (x);");
  }
  EXPECT_NE(import(no_trips).find("no such table: trips"), std::string::npos);

  // The routine waits a minute for a busy database; the same import on a
  // connection that waits a tenth of a second shows what the wait ends in.
  auto import_briefly = [&](const std::string& db_path) {
    return error_of([&] {
      auto db = cycledock::open_database(db_path.c_str(), false, 100);
      cycledock::StationValueMap stations;
      cycledock::Transaction transaction(db);
      cycledock::import_trip_files(db, {{file, "", "a.csv"}}, "lo", true,
                                   Recorder().hooks(), nullptr, &stations);
      transaction.commit();
    });
  };
  // Another connection holds the write lock for the whole import.
  std::string locked = make_db(dir, "locked.sqlite");
  auto writer = cycledock::open_database(locked.c_str());
  ASSERT_TRUE(cycledock::exec_sql(writer, "BEGIN IMMEDIATE").ok());
  EXPECT_NE(import_briefly(locked).find("database is locked"),
            std::string::npos)
      << import_briefly(locked);
  cycledock::exec_sql(writer, "ROLLBACK");
  EXPECT_EQ(trip_count(locked), 0);

  // A reader that holds its lock past the last insert makes the commit fail.
  auto reader = cycledock::open_database(locked.c_str());
  cycledock::Statement read(reader, "SELECT id FROM trips");
  ASSERT_TRUE(cycledock::exec_sql(reader, "BEGIN").ok());
  sqlite3_step(read.get());
  EXPECT_NE(import_briefly(locked).find("database is locked"),
            std::string::npos);
  read.finalize();
  cycledock::exec_sql(reader, "END");
  EXPECT_EQ(trip_count(locked), 0);
}

TEST(TripRow, BindsTextsAndLeavesUnboundParametersNull) {
  cycledock::testing::ReaderHarness h;
  auto reader = [](cycledock::TripRow& row, std::string_view line) {
    row.bind_view(cycledock::kDuration, line);
    row.bind_view(cycledock::kStartTime, std::string_view());  // no address
    row.bind_copy(cycledock::kStopTime, "2015-01-01 00:00:05");
    row.bind_prefixed(cycledock::kStartStation, "lo", "12");
    return 0;
  };
  EXPECT_EQ(h.run("lo", "1320", reader), 0);
  EXPECT_EQ(h.run("lo", "1320",
                  [](cycledock::TripRow& row, std::string_view) {
                    row.bind_view(cycledock::kBikeId, "b7");
                    return 0;
                  }),
            0);
  EXPECT_EQ(h.run("lo", "skipped",
                  [](cycledock::TripRow&, std::string_view) { return 1; }),
            1);
  using cycledock::testing::Row;
  EXPECT_EQ(
      h.trips(),
      (std::vector<Row>{
          {"lo", "1320", "", "2015-01-01 00:00:05", "lo12", std::nullopt,
           std::nullopt, std::nullopt, std::nullopt, std::nullopt},
          {"lo", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
           std::nullopt, "b7", std::nullopt, std::nullopt, std::nullopt}}));
  EXPECT_EQ(query(h.db(),
                  "SELECT typeof(trip_duration), typeof(stop_time) "
                  "FROM trips WHERE id = 1"),
            (std::vector<Row>{{"integer", "text"}}));
}

// Recorded for the writer thread, a row carries the trip's values only; the
// side values of a line that has any go to a side row naming its row, and
// those of a line that was not stored go with it.
TEST(RowBatch, KeepsSideRowsApartAndInRowOrder) {
  using cycledock::RowBatch;
  RowBatch batch;
  cycledock::TripRow row(&batch);
  struct Line {
    const char* duration;
    const char* ride_id;  // nullptr: no side values
    bool stored;
  };
  const Line lines[] = {
      {"60", nullptr, true}, {"61", "R1", true},  {"x", "gone", false},
      {"62", nullptr, true}, {"x63", "R3", true},
  };
  for (const Line& l : lines) {
    row.begin_line();
    row.bind_view(cycledock::kDuration, l.duration);
    if (l.ride_id != nullptr) {
      row.bind_view(cycledock::kRideId, l.ride_id);
      row.bind_null(cycledock::kEndLng);
    }
    if (l.stored) row.finish_line();
  }
  auto text = [&](const RowBatch::Value& v) {
    EXPECT_LT(v.size, RowBatch::kIntegerSize);
    return batch.text.substr(v.at, v.size);
  };
  auto number = [&](const RowBatch::Value& v) {
    EXPECT_EQ(v.size, RowBatch::kIntegerSize);
    int64_t n;
    std::memcpy(&n, batch.text.data() + v.at, sizeof n);
    return n;
  };
  ASSERT_EQ(batch.rows.size(), 4u);
  EXPECT_EQ(number(batch.rows[0][0]), 60);
  EXPECT_EQ(number(batch.rows[2][0]), 62);
  EXPECT_EQ(text(batch.rows[3][0]), "x63");
  EXPECT_EQ(batch.rows[3][1].size, RowBatch::kNullSize);  // left alone
  ASSERT_EQ(batch.side_rows.size(), 2u);
  EXPECT_EQ(batch.side_rows[0].row, 1u);
  EXPECT_EQ(text(batch.side_rows[0].values[0]), "R1");
  EXPECT_EQ(batch.side_rows[1].row, 3u);
  EXPECT_EQ(text(batch.side_rows[1].values[0]), "R3");
  EXPECT_EQ(batch.side_rows[1].values[1].size, RowBatch::kNullSize);
  EXPECT_EQ(batch.side_rows[1].values[cycledock::kSideValues - 1].size,
            RowBatch::kNullSize);

  // The writer's walk: each side row once, with the rows it belongs to.
  size_t next = 0;
  using Range = std::pair<size_t, size_t>;
  EXPECT_EQ(batch.side_rows_before(1, &next), Range(0, 0));
  EXPECT_EQ(batch.side_rows_before(3, &next), Range(0, 1));
  EXPECT_EQ(batch.side_rows_before(3, &next), Range(1, 1));
  EXPECT_EQ(batch.side_rows_before(4, &next), Range(1, 2));
  EXPECT_EQ(next, 2u);
}

/*
 * Imports station columns into a real SQLite file and reads the table back over a second
 * connection, so the checks see what reached the disk. The fixture gives each test a fresh
 * database at a path built from the test's name; import_stn_df gets that path, not a connection.
 * One test covers stored values, the other two a refused import and its side effects.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "database/database.h"
#include "stations/stations.h"
#include "test_support.h"

using cycledock::import_stn_df;
using cycledock::StationColumns;
using cycledock::testing::Row;

namespace {

constexpr const char* kSeen = "2024-05-01 12:00:00";

// A database file of its own, removed when the test ends.
class StationListFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = (std::filesystem::temp_directory_path() /
             (std::string("cycledock-") + info->name() + ".sqlite"))
                .string();
    // A run that was cut short may have left this file behind, and its rows would upset the row
    // counts.
    std::filesystem::remove(path_);
    cycledock::create_sqlite3_db(path_.c_str());
  }
  void TearDown() override { std::filesystem::remove(path_); }

  std::vector<Row> stations() {
    auto db = cycledock::open_database(path_.c_str());
    return cycledock::testing::query(
        db,
        "SELECT city, stn_id, name, longitude, latitude, "
        "length(CAST(name AS BLOB)) "
        "FROM stations ORDER BY id");
  }

  std::string path_;
};

}  // namespace

TEST_F(StationListFile, TextsAreStoredAsDataByteForByte) {
  // The explicit length keeps the NUL; built from the literal alone, the string would end at
  // "Nul".
  const std::string with_nul("Nul\0Inside", 10);
  StationColumns columns;
  columns.id = {"1", "2'); DROP TABLE stations; --", "3"};
  columns.name = {"L'Enfant", with_nul, "x'',''y"};
  columns.lon = {"-77.5", "1e-05", "7"};
  columns.lat = {"38.25", "-2.50", "0"};
  EXPECT_EQ(import_stn_df(path_.c_str(), columns, "d'c", kSeen), 3);

  const auto rows = stations();
  ASSERT_EQ(rows.size(), 3u);
  // The stored key is the city followed by the id: "d'c" and "1" give "d'c1".
  EXPECT_EQ(rows[0], (Row{"d'c", "d'c1", "L'Enfant", "-77.5", "38.25", "8"}));
  EXPECT_EQ(rows[1][1], "d'c2'); DROP TABLE stations; --");
  // Rows are read back as C strings, which stop at a NUL, so the name is checked by its byte
  // length.
  EXPECT_EQ(rows[1][5], "10");  // the whole name, NUL included
  // Coordinates are numbers converted to the column's text.
  EXPECT_EQ(rows[1][3], "1.0e-05");
  EXPECT_EQ(rows[1][4], "-2.5");
  EXPECT_EQ(rows[2], (Row{"d'c", "d'c3", "x'',''y", "7", "0", "7"}));
}

TEST_F(StationListFile, ColumnsOfUnequalLengthWriteNothing) {
  StationColumns columns;
  columns.id = {"1", "2"};
  columns.name = {"a", "b"};
  columns.lon = {"1", "2"};
  // One latitude against two of everything else.
  columns.lat = {"1"};
  EXPECT_THROW(import_stn_df(path_.c_str(), columns, "dc", kSeen),
               std::invalid_argument);
  EXPECT_TRUE(stations().empty());
}

TEST_F(StationListFile, MissingDatabaseIsNotCreated) {
  std::filesystem::remove(path_);
  StationColumns columns;
  try {
    import_stn_df(path_.c_str(), columns, "dc", kSeen);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Can't establish sqlite3 connection");
  }
  // Reached only after the expected error, as FAIL() returns from the test.
  EXPECT_FALSE(std::filesystem::exists(path_));
}

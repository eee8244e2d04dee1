/*
 * Checks the station count against filled, empty and missing tables, and how index names are built
 * from a table and a column expression.
 */
#include <gtest/gtest.h>

#include "database/database.h"
#include "stations/stations.h"
#include "test_support.h"

using cycledock::exec_sql;
using cycledock::get_stn_table_size;
using cycledock::index_name;
using cycledock::testing::memory_db;

TEST(CountingQueries, EmptyTablesAndRows) {
  auto db = memory_db();
  EXPECT_EQ(get_stn_table_size(db), 0);
  ASSERT_TRUE(exec_sql(db,
                       "INSERT INTO stations (id, stn_id, name) VALUES "
                       "(4, 'a', 'A'), (9, 'b', 'B'), (2, 'c', 'C');"
                       "INSERT INTO trips (id) VALUES (41);")
                  .ok());
  // Three rows, although the highest id is 9; the trip row adds nothing.
  EXPECT_EQ(get_stn_table_size(db), 3);
}

TEST(CountingQueries, MissingTablesGiveZero) {
  // Opened without create_schema, unlike memory_db(), so there is no stations table.
  auto db = cycledock::open_database(":memory:", true);
  EXPECT_EQ(get_stn_table_size(db), 0);
}

TEST(IndexName, ReplacesParenthesesAndBlanks) {
  EXPECT_EQ(index_name("trips", "start_station_id"),
            "idx_trips_start_station_id");
  EXPECT_EQ(index_name("trips", "date(start_time)"),
            "idx_trips_date_start_time_");
  // Each character is replaced singly, so " (" becomes two underscores.
  EXPECT_EQ(index_name("my trips", "a (b) c"), "idx_my_trips_a__b__c");
}

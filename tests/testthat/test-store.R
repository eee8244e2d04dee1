schema_sql <- c(
  trips = paste0(
    "CREATE TABLE trips (id integer primary key,city text,trip_duration numeric,",
    "start_time timestamp without time zone,stop_time timestamp without time zone,",
    "start_station_id text,end_station_id text,bike_id text,user_type text,",
    "birth_year text,gender text)"),
  stations = paste0(
    "CREATE TABLE stations (    id integer primary key,    city text,    ",
    "stn_id text,    name text,    longitude text,    latitude text,    ",
    "UNIQUE (stn_id, name))"),
  datafiles = paste0(
    "CREATE TABLE datafiles (    id integer primary key,    city text,    ",
    "name text)"),
  station_names = paste0(
    "CREATE TABLE station_names (city text, stn_id text, name text, ",
    "first_seen text, last_seen text, UNIQUE (city, stn_id, name))"),
  station_link_pairs = paste0(
    "CREATE TABLE station_link_pairs (city text, stn_id text, linked_stn_id ",
    "text, distance_m real, same_name integer, UNIQUE (city, stn_id, ",
    "linked_stn_id))"),
  cities = paste0(
    "CREATE TABLE cities (code text primary key, name text not null, ",
    "time_zone text not null, seconds_per_unit real not null)"),
  zone_offsets = paste0(
    "CREATE TABLE zone_offsets (city text not null, local_from text not ",
    "null, kind text not null, utc_offset_s integer not null, utc_until ",
    "integer not null, later_offset_s integer, PRIMARY KEY (city, ",
    "local_from)) WITHOUT ROWID"),
  trip_details = paste0(
    "CREATE TABLE trip_details (trip_id integer primary key, ride_id text, ",
    "rideable_type text, start_lat text, start_lng text, end_lat text, ",
    "end_lng text)")
)

tables_of <- function(db) {
  rows <- db_query(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid")
  stats::setNames(rows$sql, rows$name)
}

exec_on <- function(db, sql) {
  con <- DBI::dbConnect(RSQLite::SQLite(), db)
  on.exit(DBI::dbDisconnect(con))
  invisible(DBI::dbExecute(con, sql))
}

indexes_of <- function(db) {
  db_query(db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name")
}

# --- creation ---------------------------------------------------------------

test_that("a new file gets exactly the empty tables, the city rows and zones", {
  path <- withr::local_tempfile(fileext = ".sqlite")
  expect_identical(routine("rcpp_create_sqlite3_db", path), 0L)
  expect_identical(tables_of(path), schema_sql)
  expect_setequal(db_query(path, "SELECT DISTINCT city FROM zone_offsets")$city,
                  cities()$code)
  for (table in setdiff(names(schema_sql), c("cities", "zone_offsets"))) {
    expect_identical(db_query(path, paste("SELECT COUNT(*) AS n FROM", table))$n, 0L)
  }
  expect_identical(db_query(path, "SELECT code FROM cities ORDER BY rowid")$code,
                   cities()$code)
})

test_that("creating again keeps tables and rows; missing tables are completed", {
  db <- local_db()
  exec_on(db, "INSERT INTO datafiles VALUES (1, 'ny', 'a.csv')")
  expect_identical(routine("rcpp_create_sqlite3_db", db), 0L)
  expect_identical(tables_of(db), schema_sql)
  expect_identical(db_query(db, "SELECT name FROM datafiles")$name, "a.csv")

  # A file with only a (differently shaped) trips table holding a row.
  half <- withr::local_tempfile(fileext = ".sqlite")
  con <- DBI::dbConnect(RSQLite::SQLite(), half)
  DBI::dbExecute(con, "CREATE TABLE trips (id integer primary key, city text)")
  DBI::dbExecute(con, "INSERT INTO trips VALUES (7, 'lo')")
  DBI::dbDisconnect(con)
  expect_identical(routine("rcpp_create_sqlite3_db", half), 0L)
  tables <- tables_of(half)
  expect_identical(names(tables), names(schema_sql))
  expect_identical(tables[["trips"]], "CREATE TABLE trips (id integer primary key, city text)")
  expect_identical(tables[-1], schema_sql[-1])
  expect_identical(db_query(half, "SELECT * FROM trips"), data.frame(id = 7L, city = "lo"))
})

test_that("a file that is not an SQLite database is an error and stays unchanged", {
  path <- withr::local_tempfile(fileext = ".sqlite")
  text <- strrep("not a database, only some text. ", 40)
  writeLines(text, path)
  err <- expect_error(routine("rcpp_create_sqlite3_db", path), class = "std::runtime_error")
  expect_identical(conditionMessage(err),
                   paste("`path` is not an SQLite database file:", path))
  expect_identical(readLines(path), text)
})

test_that("a path that cannot be created is an error", {
  path <- file.path(withr::local_tempdir(), "missing", "db.sqlite")
  expect_error(routine("rcpp_create_sqlite3_db", path),
               "^Can't establish sqlite3 connection to .*: unable to open database file \\(No such file or directory\\)$",
               class = "std::runtime_error")
  expect_error(routine("rcpp_create_sqlite3_db", withr::local_tempdir()),
               "^Can't establish sqlite3 connection to .*: unable to open database file",
               class = "std::runtime_error")
})

test_that("only the creating routine creates a database file", {
  path <- withr::local_tempfile(fileext = ".sqlite")
  for (call in list(
    quote(routine("rcpp_import_to_file_table", path, "a.csv", "ny", 1L)),
    quote(routine("rcpp_create_db_indexes", path, "trips", "city", FALSE)),
    quote(routine("rcpp_create_city_index", path, FALSE)),
    quote(routine("rcpp_import_to_trip_table", path, character(), "lo", TRUE))
  )) {
    expect_error(eval(call), "^Can't establish sqlite3 connection to ",
                 class = "std::runtime_error")
  }
  expect_false(file.exists(path))
})

# --- data-file register -----------------------------------------------------

test_that("data files are stored with running ids", {
  db <- local_db()
  a <- cities()$code[1]
  b <- cities()$code[2]
  expect_identical(routine("rcpp_import_to_file_table", db, c("a.csv", "b.csv"), a, 5L), 7L)
  expect_identical(routine("rcpp_import_to_file_table", db, character(), a, 12L), 12L)
  # Id 5 is taken: an error naming the file, and no name of the call is kept.
  expect_error(routine("rcpp_import_to_file_table", db, c("c.csv", "d.csv", "e.csv"), b, 4L),
               "Unable to record data file d.csv: id 5 is taken in datafiles", fixed = TRUE)
  expect_identical(routine("rcpp_import_to_file_table", db, "f.csv", b, -3L), -2L)
  # NA takes the next free id.
  expect_identical(routine("rcpp_import_to_file_table", db, "g.csv", b, NA_integer_), 8L)
  expect_identical(
    db_query(db, "SELECT id, city, name FROM datafiles ORDER BY id"),
    data.frame(id = c(-3L, 5L, 6L, 7L), city = c(b, a, a, b),
               name = c("f.csv", "a.csv", "b.csv", "g.csv")))
})

test_that("file names and city codes are stored byte for byte", {
  db <- local_db()
  names <- c("data/2015/trips.csv", 'say "hi".csv', "it's.csv", "''\"\";--.csv",
             'x"); DROP TABLE datafiles; --', "caf\u00e9 \\ back.csv")
  city <- 'n"y\''
  expect_identical(routine("rcpp_import_to_file_table", db, names, city, 1L), 7L)
  rows <- db_query(db, "SELECT id, city, name FROM datafiles ORDER BY id")
  expect_identical(rows$name, enc2utf8(names))
  expect_identical(unique(rows$city), city)
  expect_identical(names(tables_of(db)), names(schema_sql))
})

test_that("a register without its table is an error, not a silent skip", {
  db <- local_db()
  exec_on(db, "DROP TABLE datafiles")
  expect_error(routine("rcpp_import_to_file_table", db, "a.csv", "ny", 1L),
               "datafiles", class = "std::runtime_error")
})

# --- indexes ------------------------------------------------------------------

test_that("indexes are created, rebuilt, passed over when they exist, refused when missing", {
  db <- local_db()
  tables <- c("trips", "trips")
  columns <- c("start_station_id", "end_station_id")
  expect_identical(routine("rcpp_create_db_indexes", db, tables, columns, FALSE), 2L)
  expect_identical(indexes_of(db), data.frame(
    name = c("idx_trips_end_station_id", "idx_trips_start_station_id"),
    sql = c('CREATE INDEX "idx_trips_end_station_id" ON "trips"("end_station_id")',
            'CREATE INDEX "idx_trips_start_station_id" ON "trips"("start_station_id")')))
  expect_identical(routine("rcpp_create_db_indexes", db, tables, columns, TRUE), 2L)
  expect_identical(routine("rcpp_create_db_indexes", db, tables, columns, FALSE), 0L)

  # Each error keeps SQLite's reason.
  expect_error(routine("rcpp_create_db_indexes", db, "trips", "bike_id", TRUE),
               '^Unable to execute index query: REINDEX "idx_trips_bike_id": unable to identify the object to be reindexed$',
               class = "std::runtime_error")
  expect_error(routine("rcpp_create_db_indexes", db, "trip", "city", FALSE),
               "^Unable to create index on trip\\(city\\): no such table: trip$")
  # A failing pair fails the call; pairs before it keep no index either.
  expect_error(routine("rcpp_create_db_indexes", db, c("trips", "trips"),
                       c("bike_id", "nothere"), FALSE),
               paste0('Unable to create index on trips(nothere): "nothere" is not a column of ',
                      "trips (its columns: id, city, "), fixed = TRUE)
  expect_false("idx_trips_bike_id" %in% indexes_of(db)$name)
  expect_identical(routine("rcpp_create_db_indexes", db, character(), character(), FALSE), 0L)
})

test_that("terms of a column, a collation and an order change only the index name", {
  db <- local_db()
  expect_identical(routine("rcpp_create_db_indexes", db, c("trips", "stations", "trips"),
                           c("date(start_time)", "name COLLATE NOCASE", "Bike_Id desc"),
                           FALSE), 3L)
  expect_identical(indexes_of(db), data.frame(
    name = c("idx_stations_name_COLLATE_NOCASE", "idx_trips_Bike_Id_desc",
             "idx_trips_date_start_time_"),
    sql = c('CREATE INDEX "idx_stations_name_COLLATE_NOCASE" ON "stations"("name" COLLATE NOCASE)',
            'CREATE INDEX "idx_trips_Bike_Id_desc" ON "trips"("bike_id" DESC)',
            'CREATE INDEX "idx_trips_date_start_time_" ON "trips"(date("start_time"))')))
  expect_identical(routine("rcpp_create_db_indexes", db, "trips", "date(start_time)", TRUE), 1L)
})

test_that("index texts that are not a table's column or a term of one are refused and nothing runs", {
  db <- local_db()
  refusal <- function(table, column, why) {
    paste0("Unable to create index on ", table, "(", column, "): ", why)
  }
  not_a_term <- function(table, column) {
    refusal(table, column, paste0('"', column, '" is neither a column of ', table))
  }
  attacks <- list(
    list("trips", "city); DROP TABLE stations; --", not_a_term),
    list("trips", "city);DROP TABLE stations", not_a_term),
    list("trips", "bike_id) WHERE (0", not_a_term),
    list("trips", "city COLLATE NOCASE) WHERE (0", not_a_term),
    list("trips", "date(city), city", not_a_term),
    list("trips", "substr(city, 1)", not_a_term),
    list("trips", "date(nothere)",
         function(t, c) refusal(t, c, '"nothere" is not a column of trips')),
    list("trips(city); DROP TABLE stations; CREATE INDEX x ON trips", "city",
         function(t, c) refusal(t, c, paste("no such table:", t)))
  )
  for (attack in attacks) {
    err <- expect_error(routine("rcpp_create_db_indexes", db, attack[[1]], attack[[2]], FALSE),
                        class = "std::runtime_error")
    expect_true(startsWith(conditionMessage(err), attack[[3]](attack[[1]], attack[[2]])),
                label = conditionMessage(err))
  }
  # A rebuild puts the texts into the quoted name only.
  expect_error(routine("rcpp_create_db_indexes", db, "trips",
                       "city);DROP TABLE stations;--", TRUE),
               'Unable to execute index query: REINDEX "idx_trips_city_;DROP_TABLE_stations;--"',
               fixed = TRUE)
  expect_identical(names(tables_of(db)), names(schema_sql))
  expect_identical(nrow(indexes_of(db)), 0L)
})

test_that("fewer table names than column names are refused before anything runs", {
  db <- local_db()
  expect_error(routine("rcpp_create_db_indexes", db, "trips", c("city", "bike_id"), FALSE),
               class = "std::runtime_error")
  expect_error(routine("rcpp_create_db_indexes", db, character(), "city", FALSE),
               class = "std::runtime_error")
  expect_identical(nrow(indexes_of(db)), 0L)
  # More table names than column names: the column vector decides.
  expect_identical(routine("rcpp_create_db_indexes", db, c("trips", "stations"), "city", FALSE), 1L)
  expect_identical(indexes_of(db)$name, "idx_trips_city")
})

test_that("the city index is created once and then rebuilt", {
  db <- local_db()
  expect_identical(routine("rcpp_create_city_index", db, FALSE), 1L)
  expect_identical(indexes_of(db),
                   data.frame(name = "idx_trips_city",
                              sql = 'CREATE INDEX "idx_trips_city" ON "trips"("city")'))
  expect_identical(routine("rcpp_create_city_index", db, TRUE), 1L)
  expect_identical(routine("rcpp_create_city_index", db, FALSE), 0L)
  fresh <- local_db()
  expect_error(routine("rcpp_create_city_index", fresh, TRUE),
               '^Unable to execute index query: REINDEX "idx_trips_city": unable to identify the object to be reindexed$',
               class = "std::runtime_error")
})

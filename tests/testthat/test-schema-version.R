# The database's schema version: an older database is migrated with its rows
# kept, a newer one refused and left as it is.

# A database with the schema of before the version was recorded (the
# fixture), filled by this version's single steps, which do not migrate.
local_version_0_db <- function(env = parent.frame()) {
  db <- withr::local_tempfile(fileext = ".sqlite", .local_envir = env)
  sql <- readLines(test_path("fixtures", "schema-0.sql"))
  sql <- paste(sql[!startsWith(sql, "--")], collapse = "\n")
  con <- DBI::dbConnect(RSQLite::SQLite(), db)
  for (statement in strsplit(sql, ";\n")[[1]]) DBI::dbExecute(con, statement)
  DBI::dbDisconnect(con)
  import_stations(db, example_dc_stations(), "dc")
  # The cities that version knew: those its trips view names.
  known <- unique(sub("WHEN '([a-z]+)'", "\\1",
                      regmatches(sql, gregexpr("WHEN '[a-z]+'", sql))[[1]]))
  for (city in intersect(cities()$code, known)) {
    file <- grep("\\.csv$", example_files(city), value = TRUE)[1]
    import_trips(db, file, city, quiet = TRUE)
    register_files(db, basename(file), city)
  }
  db
}

user_version <- function(db) db_query(db, "PRAGMA user_version")[[1]]

# Every table and view as stored, with each value's type.
contents <- function(db) {
  tables <- c("trips", "stations", "datafiles", "trips_clean", "stations_clean")
  lapply(stats::setNames(tables, tables), function(table) {
    rows <- db_query(db, paste("SELECT * FROM", table, "ORDER BY id"))
    types <- db_query(db, paste0(
      "SELECT ", paste0("typeof(", names(rows), ")", collapse = ", "),
      " FROM ", table, " ORDER BY id"))
    list(rows = rows, types = types)
  })
}

test_that("a database of an earlier version is migrated, its rows kept", {
  db <- local_version_0_db()
  expect_identical(user_version(db), 0L)
  before <- contents(db)
  expect_gt(nrow(before$trips$rows), 1000)

  con <- DBI::dbConnect(RSQLite::SQLite(), db)
  expect_error(read_trips(con),
               paste("`path` is a database of schema version 0, made by an",
                     "earlier version of cycledock"),
               fixed = TRUE, class = "cycledock_error")
  expect_error(read_trips(con), "store_trips() on its file migrates it",
               fixed = TRUE)
  DBI::dbDisconnect(con)
  expect_identical(user_version(db), 0L)

  # A failing store leaves it as it was: the migration is in its transaction.
  copy <- withr::local_tempfile(fileext = ".sqlite")
  file.copy(db, copy)
  expect_error(store_trips(copy, example_files("ny")[1], "lo", quiet = TRUE),
               "is a New York or Boston trip file")
  expect_identical(user_version(copy), 0L)
  expect_identical(contents(copy), before)

  # A store migrates and adds its rows; a read from a path migrates alike.
  store_trips(copy, example_files("ph"), "ph", quiet = TRUE)
  expect_identical(user_version(copy), routine("rcpp_schema_version"))
  trips <- read_trips(db)
  expect_identical(user_version(db), routine("rcpp_schema_version"))
  expect_identical(contents(db), before)
  expect_identical(nrow(trips), nrow(before$trips$rows))
  expect_identical(db_query(db, "SELECT * FROM cities ORDER BY rowid"),
                   cities()[c("code", "name", "time_zone", "seconds_per_unit")])
  expect_match(db_query(db, paste("SELECT sql FROM sqlite_master",
                                  "WHERE name = 'trips_clean'"))$sql,
               "JOIN cities")
})

test_that("the views take each city's unit from the database's cities", {
  db <- local_db()
  import_trips(db, grep("\\.csv$", example_files("la"), value = TRUE)[1], "la",
               quiet = TRUE)
  minutes <- db_query(db, "SELECT trip_duration * 60.0 AS s FROM trips ORDER BY id")$s
  expect_equal(read_trips(db, columns = "duration_s")$duration_s, minutes)
  # A row lost or changed is written back by the next create_db().
  con <- DBI::dbConnect(RSQLite::SQLite(), db)
  DBI::dbExecute(con, "UPDATE cities SET seconds_per_unit = 1 WHERE code = 'la'")
  DBI::dbExecute(con, "DELETE FROM cities WHERE code = 'ph'")
  DBI::dbDisconnect(con)
  create_db(db)
  expect_setequal(db_query(db, "SELECT code FROM cities")$code, cities()$code)
  expect_equal(read_trips(db, columns = "duration_s")$duration_s, minutes)
})

test_that("a database of a newer version is refused and left unchanged", {
  db <- local_db()
  store_trips(db, example_files("lo")[1], "lo", quiet = TRUE)
  con <- DBI::dbConnect(RSQLite::SQLite(), db)
  DBI::dbExecute(con, "PRAGMA user_version = 99")
  DBI::dbDisconnect(con)
  digest <- tools::md5sum(db)
  newer <- "schema version 99, made by a newer version of cycledock"
  calls <- list(
    quote(store_trips(db, example_files("lo"), "lo", quiet = TRUE)),
    quote(create_db(db)),
    quote(import_trips(db, example_files("lo")[2], "lo", quiet = TRUE)),
    quote(import_stations(db, example_dc_stations(), "dc")),
    quote(register_files(db, "x.csv", "lo")),
    quote(create_indexes(db, "trips", "city")),
    quote(read_trips(db))
  )
  for (call in calls) {
    expect_error(eval(call), newer, fixed = TRUE, class = "cycledock_error",
                 label = deparse(call))
  }
  con <- DBI::dbConnect(RSQLite::SQLite(), db)
  expect_error(read_trips(con), "update cycledock to read it", fixed = TRUE)
  DBI::dbDisconnect(con)
  expect_identical(tools::md5sum(db), digest)
})

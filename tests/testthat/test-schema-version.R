# The database's schema version: an older database is migrated with its rows
# kept, a newer one refused and left as it is.

# A database with the schema an earlier version wrote (the fixture of
# `version`: 0 is before the version was recorded), filled by this version's
# single steps, which do not migrate.
local_version_db <- function(version, env = parent.frame()) {
  db <- withr::local_tempfile(fileext = ".sqlite", .local_envir = env)
  sql <- readLines(test_path("fixtures", sprintf("schema-%d.sql", version)))
  sql <- paste(sql[!startsWith(sql, "--")], collapse = "\n")
  con <- DBI::dbConnect(RSQLite::SQLite(), db)
  for (statement in strsplit(sql, ";\n")[[1]]) DBI::dbExecute(con, statement)
  DBI::dbDisconnect(con)
  import_stations(db, example_dc_stations(), "dc")
  # The cities that version knew: those its trips view names, or its rows
  # of `cities`.
  known <- if (version == 0) {
    unique(sub("WHEN '([a-z]+)'", "\\1",
               regmatches(sql, gregexpr("WHEN '[a-z]+'", sql))[[1]]))
  } else {
    db_query(db, "SELECT code FROM cities")$code
  }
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

# The views' columns of `before` as they are in `after`: a migration may add
# columns to a view, never change those it had.
expect_kept <- function(after, before, label) {
  for (view in c("trips_clean", "stations_clean")) {
    for (part in c("rows", "types")) {
      after[[view]][[part]] <- after[[view]][[part]][names(before[[view]][[part]])]
    }
  }
  expect_identical(after, before, label = label)
}

test_that("a database of an earlier version is migrated, its rows kept", {
  current <- routine("rcpp_schema_version")
  for (version in 0:3) {
    label <- paste("version", version)
    db <- local_version_db(version)
    expect_identical(user_version(db), version)
    before <- contents(db)
    expect_gt(nrow(before$trips$rows), 1000)

    con <- DBI::dbConnect(RSQLite::SQLite(), db)
    expect_error(read_trips(con),
                 paste0("`path` is a database of schema version ", version,
                        ", made by an earlier version of cycledock"),
                 fixed = TRUE, class = "cycledock_error")
    expect_error(read_trips(con), "store_trips() on its file migrates it",
                 fixed = TRUE)
    DBI::dbDisconnect(con)
    expect_identical(user_version(db), version)

    # A failing store leaves it as it was: the migration is in its
    # transaction.
    copy <- withr::local_tempfile(fileext = ".sqlite")
    file.copy(db, copy)
    unread <- withr::local_tempfile(fileext = ".sqlite")
    file.copy(db, unread)
    expect_error(store_trips(copy, example_files("ny")[1], "lo", quiet = TRUE),
                 "is a New York or Boston trip file")
    expect_identical(user_version(copy), version)
    expect_identical(contents(copy), before, label = label)
    expect_false("zone_offsets" %in% db_query(copy, paste(
      "SELECT name FROM sqlite_master WHERE type = 'table'"))$name)

    # A store migrates and adds its rows; a read from a path migrates alike.
    store_trips(copy, example_files("ph"), "ph", quiet = TRUE)
    expect_identical(user_version(copy), current)
    trips <- read_trips(db)
    expect_identical(user_version(db), current)
    expect_kept(contents(db), before, label)
    expect_identical(nrow(trips), nrow(before$trips$rows))
    expect_identical(db_query(db, "SELECT * FROM cities ORDER BY rowid"),
                     cities()[c("code", "name", "time_zone", "seconds_per_unit")])
    expect_match(db_query(db, paste("SELECT sql FROM sqlite_master",
                                    "WHERE name = 'trips_clean'"))$sql,
                 "FROM cities")
    # Counts read the views too: from a path they migrate alike.
    con <- DBI::dbConnect(RSQLite::SQLite(), unread)
    expect_error(trip_counts(con), "store_trips() on its file migrates it",
                 fixed = TRUE, class = "cycledock_error")
    DBI::dbDisconnect(con)
    ny <- trip_counts(unread, city = "ny",
                      from = as.POSIXct("2000-01-01", tz = "UTC"))
    expect_identical(user_version(unread), current)
    expect_identical(ny$n, sum(before$trips$rows$city == "ny"), label = label)
    # The migrated view holds the instants read_trips() gives.
    view <- db_query(db, "SELECT start_utc, stop_utc FROM trips_clean ORDER BY id")
    expect_equal(view$start_utc, as.numeric(trips$start_time), label = label)
    expect_equal(view$stop_utc, as.numeric(trips$stop_time), label = label)
  }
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

test_that("a version 1 database gains the side table on its first store", {
  db <- withr::local_tempfile(fileext = ".sqlite")
  sql <- readLines(test_path("fixtures", "version-1.sql"))
  sql <- paste(sql[!startsWith(sql, "--")], collapse = "\n")
  con <- DBI::dbConnect(RSQLite::SQLite(), db)
  for (statement in strsplit(sql, ";\n")[[1]]) DBI::dbExecute(con, statement)
  DBI::dbDisconnect(con)
  expect_identical(user_version(db), 1L)
  old_trip <- db_query(db, "SELECT * FROM trips")

  # The file it recorded, with the dockless trip that version skipped.
  dir <- withr::local_tempdir()
  file <- file.path(dir, "ny-2023-06.csv")
  writeLines(c(
    "ride_id,rideable_type,started_at,ended_at,start_station_name,start_station_id,end_station_name,end_station_id,start_lat,start_lng,end_lat,end_lng,member_casual",
    "A1,classic_bike,2023-06-11 06:54:21,2023-06-11 07:12:28,W 84 St,7382.04,Amsterdam Ave,7800.03,40.78,-73.97,40.81,-73.95,member",
    "A2,electric_bike,2023-06-11 07:00:00,2023-06-11 07:10:00,,,,,40.7,-73.9,40.71,-73.91,casual"
  ), file)
  report <- store_trips(db, file, "ny", quiet = TRUE)
  expect_identical(report$note, "already stored")
  expect_identical(user_version(db), routine("rcpp_schema_version"))
  expect_identical(db_query(db, "SELECT * FROM trips"), old_trip)
  clean <- read_trips(db, columns = c("ride_id", "start_lat"))
  expect_identical(clean$ride_id, NA_character_)

  # Stored again, the file keeps both trips and their published values.
  report <- store_trips(db, file, "ny", quiet = TRUE, replace = TRUE)
  expect_equal(report$stored, 2)
  expect_identical(
    db_query(db, "SELECT trip_id, ride_id, end_lng FROM trip_details ORDER BY trip_id"),
    data.frame(trip_id = 1:2, ride_id = c("A1", "A2"),
               end_lng = c("-73.95", "-73.91")))
  expect_equal(read_trips(db, columns = c("ride_id", "start_lat")),
               data.frame(ride_id = c("A1", "A2"), start_lat = c(40.78, 40.7)),
               ignore_attr = TRUE)
  remove_files(db, "ny-2023-06.csv", "ny", quiet = TRUE)
  expect_identical(db_query(db, "SELECT COUNT(*) AS n FROM trip_details")$n, 0L)
})

test_that("side rows of trips deleted by hand are never taken by new trips", {
  db <- local_db()
  lines <- c(
    "ride_id,rideable_type,started_at,ended_at,start_station_name,start_station_id,end_station_name,end_station_id,start_lat,start_lng,end_lat,end_lng,member_casual",
    "A1,classic_bike,2023-06-11 06:54:21,2023-06-11 07:12:28,W 84 St,7382.04,Amsterdam Ave,7800.03,40.78,-73.97,40.81,-73.95,member")
  store_trips(db, local_trip_file(lines), "ny", quiet = TRUE)
  con <- DBI::dbConnect(RSQLite::SQLite(), db)
  DBI::dbExecute(con, "DELETE FROM trips")
  DBI::dbDisconnect(con)
  older <- example_files("ny")[1]
  store_trips(db, older, "ny", quiet = TRUE)
  expect_true(all(is.na(read_trips(db, columns = "ride_id")$ride_id)))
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

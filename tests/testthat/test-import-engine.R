lo_header <- paste0("Rental Id,Duration,Bike Id,End Date,EndStation Id,",
                    "EndStation Name,Start Date,StartStation Id,StartStation Name")

lo_line <- function(id, bike = 100 + id) {
  sprintf("%d,600,%s,05/01/2015 09:12,217,\"Road, Side\",05/01/2015 09:02,301,Street",
          id, bike)
}

trip_count <- function(db) db_query(db, "SELECT COUNT(*) AS n FROM trips")$n

import_quietly <- function(db, files, city = "lo") {
  routine("rcpp_import_to_trip_table", db, files, city, TRUE)
}

# --- files, lines and counts --------------------------------------------------

test_that("each file prints its progress line as a message before it is read", {
  db <- local_db()
  files <- c(local_trip_file(c(lo_header, lo_line(1), lo_line(2))),
             local_trip_file(lo_header))               # header only
  expect_output(messages <- capture_messages(
    count <- routine("rcpp_import_to_trip_table", db, files, "lo", FALSE)), NA)
  expect_identical(messages, sprintf("reading file %d/2: %s\n", 1:2, files))
  expect_identical(count, 2L)

  expect_silent(count <- routine("rcpp_import_to_trip_table", db, files, "lo", TRUE))
  expect_identical(count, 2L)
  expect_silent(count <- routine("rcpp_import_to_trip_table", db, character(), "lo", FALSE))
  expect_identical(count, 0L)
  expect_identical(trip_count(db), 4L)

  # A zero-byte file is a download that never came: an error, nothing stored.
  empty <- local_trip_file(character(0), eol = "")
  expect_identical(readBin(empty, "raw", 10), raw(0))
  expect_error(import_quietly(db, c(files, empty)),
               paste0(empty, " is empty: an interrupted download?"), fixed = TRUE)
  expect_identical(trip_count(db), 4L)
})

test_that("a file whose first line holds a trip is read whole", {
  db <- import_lines(c(lo_line(1), lo_line(2)), "lo")
  expect_identical(attr(db, "count"), 2L)
  expect_identical(stored_trips(db)$bike_id, c("101", "102"))
})

test_that("counts run over all files and ids continue after stored rows", {
  db <- local_db()
  a <- local_trip_file(c(lo_header, lo_line(1), lo_line(2), lo_line(3)))
  b <- local_trip_file(c(lo_header, lo_line(4)), eol = "\r\n")
  expect_identical(import_quietly(db, c(a, b, a)), 7L)
  exec_on <- DBI::dbConnect(RSQLite::SQLite(), db)
  DBI::dbExecute(exec_on, "INSERT INTO trips (id, city) VALUES (40, 'xx')")
  DBI::dbDisconnect(exec_on)
  expect_identical(import_quietly(db, b), 1L)
  ids <- db_query(db, "SELECT id FROM trips ORDER BY id")$id
  expect_identical(ids, c(1:7, 40L, 41L))
  expect_identical(db_query(db, "SELECT bike_id FROM trips WHERE id = 41")$bike_id, "104")
})

test_that("blank lines are skipped without a count, wherever they are", {
  for (eol in c("\n", "\r\n")) {
    db <- import_lines(c(lo_header, "", lo_line(1), "", "", lo_line(2), ""), "lo", eol = eol)
    expect_identical(attr(db, "count"), 2L)
    expect_identical(stored_trips(db)$bike_id, c("101", "102"))
  }
  # The last line needs no line ending.
  file <- withr::local_tempfile(fileext = ".csv")
  writeBin(charToRaw(paste(lo_header, lo_line(1), lo_line(2), sep = "\n")), file)
  db <- local_db()
  expect_identical(import_quietly(db, file), 2L)
  expect_identical(stored_trips(db)$bike_id, c("101", "102"))
})

test_that("a line longer than 511 characters is read whole", {
  name <- paste0("\"", strrep("Long Name, ", 60), "\"")
  line <- sprintf("1,600,77,05/01/2015 09:12,217,%s,05/01/2015 09:02,301,Street", name)
  expect_gt(nchar(line), 600)
  db <- import_lines(c(lo_header, line, lo_line(2)), "lo")
  expect_identical(attr(db, "count"), 2L)
  rows <- stored_trips(db)
  expect_identical(rows$bike_id, c("77", "102"))
  expect_identical(rows$start_time, rep("2015-01-05 09:02:00", 2))
  expect_identical(rows$start_station_id, rep("lo301", 2))
})

# --- failures -------------------------------------------------------------------

test_that("a file that cannot be opened ends the call and stores nothing", {
  db <- local_db()
  good <- local_trip_file(c(lo_header, lo_line(1)))
  missing <- file.path(withr::local_tempdir(), "missing.csv")
  for (case in list(list(missing, missing), list(NA_character_, "NA"),
                    list(tempdir(), tempdir()))) {
    err <- expect_error(import_quietly(db, c(good, case[[1]], good)),
                        class = "std::runtime_error")
    expect_match(conditionMessage(err), case[[2]], fixed = TRUE)
  }
  expect_identical(trip_count(db), 0L)
})

test_that("an unknown city code is refused before any file is opened", {
  db <- local_db()
  file <- local_trip_file(c(lo_header, lo_line(1)))
  for (city in c("LO", "london", "", "xx")) {
    expect_silent(err <- tryCatch(
      routine("rcpp_import_to_trip_table", db, file, city, FALSE),
      error = identity))
    expect_s3_class(err, "std::runtime_error")
    expect_identical(conditionMessage(err), sprintf(
      "Unknown city code '%s': use one of %s", city,
      paste(cities()$code, collapse = ", ")))
  }
  expect_identical(trip_count(db), 0L)
})

test_that("a database that cannot take trips is an error, not a count", {
  file <- local_trip_file(c(lo_header, lo_line(1)))

  no_trips <- local_db()
  exec_on <- DBI::dbConnect(RSQLite::SQLite(), no_trips)
  DBI::dbExecute(exec_on, "DROP TABLE trips")
  DBI::dbDisconnect(exec_on)
  expect_error(import_quietly(no_trips, file), "no such table: trips",
               class = "std::runtime_error")

  not_db <- withr::local_tempfile(fileext = ".sqlite")
  writeLines(strrep("plain text, not a database. ", 50), not_db)
  expect_error(import_quietly(not_db, file),
               paste("`path` is not an SQLite database file:", not_db), fixed = TRUE,
               class = "std::runtime_error")

  expect_error(import_quietly(file.path(withr::local_tempdir(), "none.sqlite"), file),
               "^Can't establish sqlite3 connection to ", class = "std::runtime_error")
})

test_that("a refused insert names the file and line, and nothing is stored", {
  db <- local_db()
  exec_on <- DBI::dbConnect(RSQLite::SQLite(), db)
  DBI::dbExecute(exec_on, paste(
    "CREATE TRIGGER refuse BEFORE INSERT ON trips WHEN NEW.bike_id = 'bad'",
    "BEGIN SELECT RAISE(ABORT, 'bike refused'); END"))
  DBI::dbDisconnect(exec_on)
  first <- local_trip_file(c(lo_header, lo_line(1)))
  second <- local_trip_file(c(lo_header, lo_line(2), "", lo_line(3, bike = "bad")))
  err <- expect_error(import_quietly(db, c(first, second)), class = "std::runtime_error")
  expect_identical(conditionMessage(err), sprintf(
    "Unable to insert trip into trips table: bike refused (file %s, line 4)", second))
  expect_identical(trip_count(db), 0L)
})

test_that("an empty file list still runs the station writer, which writes nothing", {
  db <- local_db()
  exec_on <- DBI::dbConnect(RSQLite::SQLite(), db)
  DBI::dbExecute(exec_on, "DROP TABLE stations")
  DBI::dbDisconnect(exec_on)
  for (city in cities()$code) {
    expect_identical(import_quietly(db, character(), city), 0L)
  }
})

# --- other processes --------------------------------------------------------------

# Starts `code` (lines of R) in a separate R process with this session's
# library paths; returns the files it reports through. The process is ended
# when the calling test ends, should it still run.
# The lock must be held by another process: RSQLite carries its own copy of
# SQLite, and two copies in one process do not see each other's locks.
test_that("a database another writer holds is waited for", {
  db <- local_db()
  file <- local_trip_file(c(lo_header, lo_line(1), lo_line(2)))
  locked <- file.path(dirname(db), paste0(basename(db), ".locked"))
  withr::defer(unlink(locked))
  writer <- start_r_process(c(
    sprintf("con <- DBI::dbConnect(RSQLite::SQLite(), %s)", deparse(db)),
    "DBI::dbExecute(con, 'BEGIN IMMEDIATE')",
    "DBI::dbExecute(con, \"INSERT INTO trips (city) VALUES ('lo')\")",
    sprintf("writeLines('locked', %s)", deparse(locked)),
    "Sys.sleep(1)",
    "DBI::dbExecute(con, 'COMMIT')",
    "DBI::dbDisconnect(con)"
  ))
  wait_until(function() file.exists(locked))
  expect_identical(import_quietly(db, file), 2L)
  wait_until(function() file.exists(writer$done))
  expect_identical(trip_count(db), 3L)
})

test_that("an interrupt stops a long file and ends the import as an interrupt, storing nothing", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  routine("rcpp_create_sqlite3_db", db)
  # The first file takes seconds to read, so the interrupt lands inside it
  # and only the check every so many lines can stop it.
  files <- file.path(dir, sprintf("trips-%d.csv", 1:2))
  writeLines(c(lo_header, rep(lo_line(1), 2e6)), files[1])
  writeLines(c(lo_header, vapply(1:50, lo_line, "")), files[2])
  ended <- interrupt_r_call(
    sprintf(".Call('_cycledock_rcpp_import_to_trip_table', %s, %s, 'lo', FALSE, PACKAGE = 'cycledock')",
            deparse(db), paste(deparse(files), collapse = "")),
    printed = "reading file 1/2:")

  expect_identical(ended$outcome, "interrupted")
  progress <- grep("^reading file", ended$out, value = TRUE)
  expect_identical(progress, sprintf("reading file 1/2: %s", files[1]))
  expect_identical(trip_count(db), 0L)
  # Nothing is left locked or half written.
  expect_identical(import_quietly(db, files[2]), 50L)
})

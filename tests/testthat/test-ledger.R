# The file ledger: what is recorded as stored, files known by name and
# content, removing and replacing files with their trips.

ny_title <- paste0(
  "tripduration,starttime,stoptime,start station id,start station name,",
  "start station latitude,start station longitude,end station id,",
  "end station name,end station latitude,end station longitude,bikeid,",
  "usertype,birth year,gender")
# New York trips from station `from` to station `to`, one per bike.
ny_text <- function(bikes, from = 72, to = 79) {
  rows <- sprintf(paste0("600,2016-07-01 00:00:%02d,2016-07-01 00:10:00,%d,",
                         "Station %d,40.%d,-73.99,%d,Station %d,40.%d,-73.99,",
                         "%d,Subscriber,1980,1"),
                  seq_along(bikes) %% 60, from, from, from, to, to, to, bikes)
  c(ny_title, rows)
}
write_file <- function(dir, name, lines) {
  path <- file.path(dir, name)
  writeLines(lines, path)
  path
}
ledger <- function(db) {
  db_query(db, "SELECT * FROM file_ledger ORDER BY file_id")
}
# What a database holds, independent of ids and of the order of stores.
content <- function(db) {
  trips <- stored_trips(db)
  stations <- db_query(db, paste("SELECT city, stn_id, name, longitude,",
                                 "latitude FROM stations"))
  sorted <- function(rows) {
    rows <- rows[do.call(order, unname(rows)), , drop = FALSE]
    rownames(rows) <- NULL
    rows
  }
  list(trips = sorted(trips), stations = sorted(stations),
       files = sort(db_query(db, "SELECT name FROM datafiles")$name))
}

test_that("the ledger records each stored file with its trips' ids", {
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  a <- write_file(dir, "a.csv", ny_text(1:3))
  b <- write_file(dir, "b.csv", ny_text(4:5))
  store_trips(db, c(a, b), "ny", quiet = TRUE)
  rows <- ledger(db)
  expect_identical(rows$name, c("a.csv", "b.csv"))
  expect_identical(rows$file_id,
                   db_query(db, "SELECT id FROM datafiles ORDER BY id")$id)
  expect_equal(rows$first_trip_id, c(1, 4))
  expect_equal(rows$last_trip_id, c(3, 5))
  expect_equal(rows$lines, c(3, 2))
  expect_equal(rows$stored, c(3, 2))
  expect_equal(rows$size, file.size(c(a, b)))
  expect_match(rows$checksum, "^[0-9a-f]{32}$")
  expect_match(rows$stored_at, "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
  # The same bytes under another name are another file with the same sum.
  c <- write_file(dir, "c.csv", ny_text(1:3))
  store_trips(db, c, "ny", quiet = TRUE)
  expect_identical(ledger(db)$checksum[3], rows$checksum[1])
})

test_that("DC files stored against a partial list are not recorded", {
  db <- withr::local_tempfile(fileext = ".sqlite")
  # The files of the layouts read against the DC station list.
  files <- grep("ride-id", example_files("dc"), value = TRUE, invert = TRUE)
  list <- example_dc_stations()
  messages <- capture_messages(
    first <- store_trips(db, files, "dc", stations = list[1:5, ]))
  expect_match(messages, all = FALSE, paste0("stored no trip from ", basename(files[1]), ": \\d+ lines skipped: ",
           "\\d+ not in the dc station list; not recorded, as most of its ",
           "lines name stations the DC station list lacks"))
  expect_identical(first$stored, rep(0, length(files)))
  expect_true(all(first$not_in_the_dc_station_list > first$lines / 2))
  expect_identical(nrow(ledger(db)), 0L)
  expect_identical(db_query(db, "SELECT COUNT(*) FROM datafiles")[[1]], 0L)
  expect_identical(db_query(db, "SELECT COUNT(*) FROM trips")[[1]], 0L)

  second <- store_trips(db, files, "dc", stations = list, quiet = TRUE)
  expect_true(all(second$stored > 0))
  expect_setequal(ledger(db)$name, basename(files))
  once <- withr::local_tempfile(fileext = ".sqlite")
  store_trips(once, files, "dc", stations = list, quiet = TRUE)
  expect_identical(content(db), content(once))
})

test_that("a file that stored no trip is read again by the next store", {
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  empty <- write_file(dir, "a.csv", ny_title)
  report <- store_trips(db, empty, "ny", quiet = TRUE)
  expect_match(report$note, "not recorded", fixed = TRUE)
  expect_identical(nrow(ledger(db)), 0L)
  messages <- capture_messages(
    store_trips(db, write_file(dir, "a.csv", ny_text(1:2)), "ny"))
  expect_match(messages, "stored 2 trips of \"ny\" from 1 new file",
               fixed = TRUE, all = FALSE)
})

test_that("a stored name with other content is refused or replaced", {
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  old <- file.path(dir, "old")
  dir.create(old)
  store_trips(db, c(write_file(old, "a.csv", ny_text(1:3, 72, 79)),
                    write_file(old, "b.csv", ny_text(4:5, 79, 83))), "ny",
              quiet = TRUE)
  before <- content(db)
  new <- write_file(dir, "a.csv", ny_text(6:9, 80, 81))
  expect_error(store_trips(db, new, "ny", quiet = TRUE),
               paste0(new, " \\(\\d+ bytes, checksum [0-9a-f]{32}\\) differs ",
                      "from the file a.csv stored for \"ny\" on .* UTC"),
               class = "cycledock_error")
  expect_identical(content(db), before)

  messages <- capture_messages(
    report <- store_trips(db, new, "ny", replace = TRUE))
  expect_match(messages, "replaced 1 stored file of \"ny\" with its trips: a.csv",
               fixed = TRUE, all = FALSE)
  expect_identical(report$stored, 4)
  # Station 72 was named by the old a.csv only.
  fresh <- withr::local_tempfile(fileext = ".sqlite")
  store_trips(fresh, c(file.path(old, "b.csv"), new), "ny", quiet = TRUE)
  expect_identical(content(db), content(fresh))
  # The same content again is skipped.
  expect_identical(store_trips(db, new, "ny", quiet = TRUE)$note,
                   "already stored")
})

test_that("a re-run takes a file of the recorded size and time as stored", {
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  a <- write_file(dir, "a.csv", ny_text(1:3))
  at <- as.POSIXct("2020-01-01 00:00:00", tz = "UTC")
  Sys.setFileTime(a, at)
  store_trips(db, a, "ny", quiet = TRUE)
  expect_equal(ledger(db)$disk_size, file.size(a))
  # Whole seconds of the recorded time (nanoseconds exceed a double's digits).
  seconds <- function() {
    db_query(db, "SELECT mtime_ns / 1000000000 AS s, mtime_ns % 1000000000 AS ns FROM file_ledger")
  }
  expect_equal(unlist(seconds()), c(s = as.numeric(at), ns = 0))
  stamp <- function(time) {
    Sys.setFileTime(a, as.POSIXct(time, tz = "UTC"))
    store_trips(db, a, "ny", quiet = TRUE)
  }
  # Other bytes of the same size under the recorded time are not read: the
  # stamp stands for the content.
  write_file(dir, "a.csv", ny_text(4:6))
  expect_identical(stamp("2020-01-01 00:00:00")$note, "already stored")
  # Another time has the file read, and its checksum decides.
  expect_error(stamp("2021-01-01 00:00:00"), "differs from the file a.csv",
               class = "cycledock_error")
  write_file(dir, "a.csv", ny_text(1:3))
  expect_identical(stamp("2022-01-01 00:00:00")$note, "already stored")
  # The same content found under a new time is recorded with that time.
  expect_equal(seconds()$s, as.numeric(as.POSIXct("2022-01-01", tz = "UTC")))
  expect_identical(db_query(db, "SELECT COUNT(*) FROM trips")[[1]], 3L)
})

test_that("a ledger without the stamp columns gains them on the next store", {
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  a <- write_file(dir, "a.csv", ny_text(1:3))
  store_trips(db, a, "ny", quiet = TRUE)
  con <- DBI::dbConnect(RSQLite::SQLite(), db)
  DBI::dbExecute(con, "ALTER TABLE file_ledger DROP COLUMN mtime_ns")
  DBI::dbExecute(con, "ALTER TABLE file_ledger DROP COLUMN disk_size")
  DBI::dbDisconnect(con)
  # Read and compared by checksum, then stamped.
  expect_identical(store_trips(db, a, "ny", quiet = TRUE)$note, "already stored")
  expect_equal(ledger(db)$disk_size, file.size(a))
  expect_false(is.na(ledger(db)$mtime_ns))
})

test_that("remove_files then storing again gives what one store gives", {
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  files <- c(write_file(dir, "a.csv", ny_text(1:3, 72, 79)),
             write_file(dir, "b.csv", ny_text(4:6, 79, 83)),
             write_file(dir, "c.csv", ny_text(7:8, 83, 79)))
  store_trips(db, files, "ny", quiet = TRUE)
  once <- content(db)

  expect_message(removed <- remove_files(db, c("a.csv", "b.csv"), "ny"),
                 "removed 2 files of \"ny\" with their 6 trips: a.csv, b.csv",
                 fixed = TRUE)
  expect_identical(removed$trips, c(3, 3))
  expect_identical(db_query(db, "SELECT COUNT(*) FROM trips")[[1]], 2L)
  # Station 72 only a.csv named; 79 and 83 c.csv names still.
  expect_setequal(db_query(db, "SELECT stn_id FROM stations")$stn_id,
                  c("ny79", "ny83"))
  expect_setequal(db_query(db, "SELECT DISTINCT stn_id FROM station_names")$stn_id,
                  c("ny79", "ny83"))
  expect_identical(ledger(db)$name, "c.csv")

  store_trips(db, files, "ny", quiet = TRUE)
  expect_identical(content(db), once)
  expect_identical(db_query(db, "PRAGMA integrity_check")[[1]], "ok")
})

test_that("remove_files refuses names it cannot remove, removing nothing", {
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  store_trips(db, write_file(dir, "a.csv", ny_text(1:3)), "ny", quiet = TRUE)
  register_files(db, "old.csv", "ny")
  cases <- list(
    list(names = c("a.csv", "nope.csv"), error = "not stored: nope.csv"),
    list(names = c("a.csv", "old.csv"),
         error = "old.csv recorded without the trips they stored"),
    list(names = "a.csv", city = "bo", error = "not stored: a.csv"))
  for (case in cases) {
    city <- if (is.null(case$city)) "ny" else case$city
    expect_error(remove_files(db, case$names, city, quiet = TRUE),
                 case$error, fixed = TRUE, class = "cycledock_error")
    expect_identical(db_query(db, "SELECT COUNT(*) FROM trips")[[1]], 3L)
  }
  expect_error(remove_files(file.path(dir, "none.sqlite"), "a.csv", "ny"),
               "names no database", class = "cycledock_error")
})

test_that("a database of an earlier version gains the ledger", {
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  a <- write_file(dir, "a.csv", ny_text(1:3))
  # An earlier version's store: trips and datafiles, no ledger.
  create_db(db)
  import_trips(db, a, "ny", quiet = TRUE)
  register_files(db, a, "ny")
  con <- DBI::dbConnect(RSQLite::SQLite(), db)
  DBI::dbExecute(con, "DROP TABLE IF EXISTS file_ledger")
  DBI::dbDisconnect(con)
  expect_false("file_ledger" %in% db_query(db, "SELECT name FROM sqlite_master")$name)

  b <- write_file(dir, "b.csv", ny_text(4:5))
  report <- store_trips(db, c(a, b), "ny", quiet = TRUE)
  expect_identical(report$note, c("already stored", ""))
  expect_identical(ledger(db)$name, "b.csv")
  expect_error(store_trips(db, a, "ny", replace = TRUE, quiet = TRUE),
               "Unable to replace a.csv of \"ny\": recorded without the trips",
               fixed = TRUE, class = "cycledock_error")
  expect_identical(db_query(db, "SELECT COUNT(*) FROM trips")[[1]], 5L)
})

test_that("a store killed during a replacement keeps the stored files", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  a <- write_file(dir, "a.csv", ny_text(1:3))
  store_trips(db, a, "ny", quiet = TRUE)
  before <- content(db)
  ledger_before <- ledger(db)
  # Large enough that the store is still reading when it is killed.
  big <- file.path(dir, "new")
  dir.create(big)
  write_file(big, "a.csv", ny_text(seq_len(3e5)))
  child <- start_r_process(c(
    "library(cycledock)",
    sprintf("store_trips(%s, %s, 'ny', replace = TRUE, threads = 1)",
            deparse(db), deparse(file.path(big, "a.csv")))))
  wait_until(function() any(grepl("reading file 1/1",
                                  readLines(child$out, warn = FALSE))))
  expect_true(tools::pskill(child$process, tools::SIGKILL))
  # Gone, or a zombie: either way its locks are released.
  wait_until(function() {
    status <- suppressWarnings(tryCatch(
      readLines(sprintf("/proc/%d/status", child$process)),
      error = function(e) character()))
    !any(grepl("^State:\\s+[RSD]", status))
  })
  expect_false(file.exists(child$done))

  expect_identical(db_query(db, "PRAGMA integrity_check")[[1]], "ok")
  expect_identical(content(db), before)
  expect_identical(ledger(db), ledger_before)
})

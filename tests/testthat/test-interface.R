# The exported R interface: argument checks, the single steps, store_trips()
# and reading back. London lines serve as the neutral trip fixture.

lo_header <- paste("Rental Id,Duration,Bike Id,End Date,EndStation Id,",
                   "EndStation Name,Start Date,StartStation Id,StartStation Name",
                   sep = "")

# London lines whose bike ids tell the trips apart; `starts` are day-first.
lo_lines <- function(bikes, starts = rep("05/01/2015 09:00", length(bikes))) {
  c(lo_header, sprintf('%d,600,%s,05/01/2015 23:59,217,"Sample Road, North Side",%s,301,Sample Street',
                       40000 + seq_along(bikes), bikes, starts))
}

write_lines_to <- function(path, lines) {
  writeLines(lines, path)
  path
}

zip_in <- function(dir, zipfile, members) {
  withr::with_dir(dir, utils::zip(zipfile, members, flags = "-q"))
  zipfile
}

trip_count <- function(db) db_query(db, "SELECT COUNT(*) AS n FROM trips")$n


test_that("argument errors name the bad argument and touch nothing", {
  db <- local_db()
  dir <- withr::local_tempdir()
  trip <- write_lines_to(file.path(dir, "trips.csv"), lo_lines(1))
  not_db <- write_lines_to(file.path(dir, "notes.txt"), "just text")
  bad_zip <- write_lines_to(file.path(dir, "broken.zip"), "not an archive")
  empty <- withr::local_tempdir()
  absent <- file.path(dir, "absent.sqlite")
  closed <- DBI::dbConnect(RSQLite::SQLite(), db)
  DBI::dbDisconnect(closed)
  cases <- list(
    list(quote(create_db(1)), "`path` must be one non-empty character string"),
    list(quote(create_db(c(absent, absent))), "`path` must be one non-empty"),
    list(quote(create_db(empty)), "`path` is a directory"),
    list(quote(create_db(not_db)), "`path` is not an SQLite database file"),
    list(quote(create_db(file.path(dir, "no", "x.sqlite"))),
         "`path` lies in a folder that does not exist"),
    list(quote(import_trips(absent, trip, "lo")), "`path` names no database"),
    list(quote(import_trips(not_db, trip, "lo")), "`path` is not an SQLite database file"),
    list(quote(import_trips(db, trip, "LO")), "`city` must be one of \"ny\", \"bo\""),
    list(quote(import_trips(db, trip, c("lo", "ny"))), "`city` must be one of"),
    list(quote(import_trips(db, "no-such.csv", "lo")),
         "`files` names a file that does not exist: no-such.csv"),
    list(quote(import_trips(db, NA_character_, "lo")), "`files` must be a character vector"),
    list(quote(import_trips(db, empty, "lo")), "`files` must name files, not directories"),
    list(quote(import_trips(db, bad_zip, "lo")), "`files` names zip archives"),
    list(quote(import_trips(db, trip, "lo", quiet = NA)), "`quiet` must be TRUE or FALSE"),
    list(quote(import_stations(db, list(id = 1), "dc")), "`stations` must be a data frame"),
    list(quote(import_stations(db, data.frame(id = 1, name = "a"), "dc")),
         "`stations` must have the columns id, name, lon and lat; missing: lon, lat"),
    list(quote(register_files(db, c("a.csv", NA), "ny")), "`files` must be a character vector"),
    list(quote(register_files(db, "a.csv", "ny", first_id = 1.5)),
         "`first_id` must be NULL or one whole number, not 1.5"),
    list(quote(register_files(db, "a.csv", "ny", first_id = 1:2)), "`first_id` must be NULL"),
    list(quote(create_indexes(db, "trips", NA_character_)), "`columns` must be a character vector"),
    list(quote(create_indexes(db, c("trips", "trips"), c("a", "b", "c"))),
         "`tables` must hold one name or one per column: 2 tables for 3 columns"),
    list(quote(create_indexes(db, "trips", "city", rebuild = "yes")), "`rebuild` must be TRUE or FALSE"),
    list(quote(create_city_index(db, rebuild = NULL)), "`rebuild` must be TRUE or FALSE"),
    list(quote(store_trips(absent, trip, "xx")), "`city` must be one of"),
    list(quote(store_trips(absent, trip, "lo", stations = "list.csv")),
         "`stations` must be a data frame"),
    list(quote(store_trips(absent, trip, "lo", index = 1)), "`index` must be TRUE or FALSE"),
    list(quote(store_trips(absent, empty, "lo")), "`files` is a directory without .csv or .zip files"),
    list(quote(store_trips(absent, character(), "lo")), "`files` names no file"),
    list(quote(store_trips(absent, c(empty, trip), "lo")),
         "`files` must be trip files and zip archives, or one directory"),
    list(quote(store_trips(absent, bad_zip, "lo")), "`files` names an archive that cannot be read"),
    list(quote(store_trips(not_db, trip, "lo")), "`path` is not an SQLite database file"),
    list(quote(store_trips(file.path(dir, "no", "x.sqlite"), trip, "lo")),
         "`path` lies in a folder that does not exist"),
    list(quote(store_trips(db, trip, "lo", threads = 0)), "`threads` must be one whole number"),
    list(quote(store_trips(db, trip, "lo", threads = 1.5)), "`threads` must be one whole number"),
    list(quote(read_trips(db, city = "xx")), "`city` must be NULL or city codes"),
    list(quote(read_trips(db, from = "yesterday")), "`from` must be NULL, a Date, a POSIXct time"),
    list(quote(read_trips(db, to = as.Date(c("2015-01-01", "2015-01-02")))), "`to` must be NULL"),
    list(quote(read_trips(db, to = 20150101)), "`to` must be NULL"),
    list(quote(read_trips(db, columns = c("id", "trip_duration"))),
         "`columns` must be NULL or names out of id, city, duration_s"),
    list(quote(read_trips(db, tz = "Mars/Olympus")), "`tz` must be \"local\" or a time zone"),
    list(quote(read_trips(db, timeout = -1)), "`timeout` must be one number of seconds"),
    list(quote(read_trips(closed)), "`path` is a closed connection"),
    list(quote(db_summary(db, timeout = "60")), "`timeout` must be one number"),
    list(quote(dc_station_list(trip)), "`file` is not a DC station list: it lacks the columns"),
    list(quote(dc_station_list(file.path(dir, "none.csv"))), "`file` names a file that does not exist"),
    list(quote(db_summary(absent)), "`path` names no database"),
    list(quote(example_files("xx")), "`city` must be one of")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE,
                 class = "cycledock_error",
                 label = paste(deparse(case[[1]]), collapse = " "))
  }
  expect_false(file.exists(absent))
  expect_equal(trip_count(db), 0)

  # The error's call is the exported function, not a helper.
  e <- tryCatch(store_trips(absent, trip, "xx"), error = identity)
  expect_identical(conditionCall(e)[[1]], quote(store_trips))
})

test_that("create_db creates the tables once and returns the path", {
  path <- withr::local_tempfile(fileext = ".sqlite")
  expect_invisible(result <- create_db(path))
  expect_identical(result, path)
  tables <- db_query(path, "SELECT name FROM sqlite_master WHERE type = 'table'")$name
  expect_setequal(tables, c("trips", "stations", "datafiles", "station_names",
                            "station_link_pairs", "cities", "zone_offsets",
                            "trip_details"))

  register_files(path, "a.csv", "ny")
  create_db(path)
  expect_equal(db_query(path, "SELECT name FROM datafiles")$name, "a.csv")
})

test_that("import_trips stores the trips of all files and returns their count", {
  db <- local_db()
  dir <- withr::local_tempdir()
  files <- c(write_lines_to(file.path(dir, "a.csv"), lo_lines(c(1, 2))),
             write_lines_to(file.path(dir, "b.csv"), lo_lines(3)))
  expect_message(expect_message(count <- import_trips(db, files, "lo"),
                                "reading file 1/2: .*a.csv"),
                 "reading file 2/2: .*b.csv")
  expect_identical(count, 3L)
  expect_equal(stored_trips(db)$bike_id, c("1", "2", "3"))
  expect_equal(nrow(db_query(db, "SELECT * FROM datafiles")), 0)

  expect_silent(count <- import_trips(db, files[2], "lo", quiet = TRUE))
  expect_identical(count, 1L)
  expect_invisible(import_trips(db, files[2], "lo", quiet = TRUE))
})

test_that("import_stations adds new stations and counts them", {
  db <- local_db()
  stations <- data.frame(id = c(31001, 31002), name = c("L'Enfant Plaza", "4th & M St SE"),
                         lon = c(-77.02, -77.001), lat = c(38.88, 38.876))
  expect_invisible(gained <- import_stations(db, stations, "dc"))
  expect_identical(gained, 2L)
  expect_identical(import_stations(db, stations, "dc"), 0L)
  stored <- db_query(db, "SELECT stn_id, name, longitude FROM stations ORDER BY id")
  expect_equal(stored$stn_id, c("dc31001", "dc31002"))
  expect_equal(stored$name[1], "L'Enfant Plaza")
  expect_equal(stored$longitude[1], "-77.02")
})

test_that("register_files numbers new files after the largest id", {
  db <- local_db()
  expect_invisible(next_id <- register_files(db, c("a.csv", "b.csv"), "ny"))
  expect_identical(next_id, 3L)
  expect_identical(register_files(db, "dir/c.csv", "bo"), 4L)
  expect_identical(register_files(db, "d.csv", "ny", first_id = 10), 11L)
  expect_identical(register_files(db, "e.csv", "ny"), 12L)
  expect_equal(db_query(db, "SELECT id, city, name FROM datafiles ORDER BY id"),
               data.frame(id = c(1L, 2L, 3L, 10L, 11L),
                          city = c("ny", "ny", "bo", "ny", "ny"),
                          name = c("a.csv", "b.csv", "dir/c.csv", "d.csv", "e.csv")))
})

test_that("create_indexes and create_city_index create and rebuild indexes", {
  db <- local_db()
  index_names <- function() {
    db_query(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'trips'")$name
  }
  expect_invisible(made <- create_indexes(db, "trips", c("start_station_id", "date(start_time)")))
  expect_identical(made, 2L)
  expect_identical(create_city_index(db), 1L)
  expect_setequal(index_names(), c("idx_trips_start_station_id",
                                   "idx_trips_date_start_time_", "idx_trips_city"))

  expect_no_error(create_indexes(db, "trips", "start_station_id", rebuild = TRUE))
  expect_no_error(create_city_index(db, rebuild = TRUE))
  expect_identical(create_indexes(db, character(), character()), 0L)

  # Indexes that exist are passed over: a call cut short can run again.
  expect_identical(create_city_index(db), 0L)
  expect_identical(create_indexes(db, "trips", c("start_station_id", "bike_id")), 1L)
  expect_error(create_indexes(db, "trips", "end_station_id", rebuild = TRUE),
               'Unable to execute index query: REINDEX "idx_trips_end_station_id"', fixed = TRUE)
})

test_that("store_trips imports new files only and says which it skipped", {
  dir <- withr::local_tempdir()
  a <- write_lines_to(file.path(dir, "lo-a.csv"), lo_lines(c(1, 2)))
  b <- write_lines_to(file.path(dir, "lo-b.csv"), lo_lines(c(3, 4)))
  db <- file.path(withr::local_tempdir(), "trips.sqlite")

  expect_invisible(report <- store_trips(db, c(a, b), "lo", quiet = TRUE))
  expect_identical(report$stored, c(2, 2))
  expect_equal(db_query(db, "SELECT id, name FROM datafiles ORDER BY id"),
               data.frame(id = 1:2, name = c("lo-a.csv", "lo-b.csv")))

  messages <- capture_messages(report <- store_trips(db, c(a, b), "lo"))
  expect_match(messages, "skipping 2 files already stored for \"lo\": lo-a.csv, lo-b.csv",
               fixed = TRUE, all = FALSE)
  expect_identical(report$stored, c(0, 0))
  expect_identical(report$note, c("already stored", "already stored"))
  expect_equal(trip_count(db), 4)

  # Files are known by name: a copy elsewhere, or a name recorded with a
  # directory, counts as stored; the same name of another city does not.
  copy_dir <- withr::local_tempdir()
  copy <- file.path(copy_dir, "lo-a.csv")
  file.copy(a, copy)
  c <- write_lines_to(file.path(dir, "lo-c.csv"), lo_lines(5))
  d <- write_lines_to(file.path(dir, "lo-d.csv"), lo_lines(6))
  register_files(db, "/old/place/lo-c.csv", "lo")
  register_files(db, "lo-d.csv", "ny")
  messages <- capture_messages(report <- store_trips(db, c(copy, c, d), "lo"))
  expect_match(messages, "skipping 2 files already stored for \"lo\": lo-a.csv, lo-c.csv",
               fixed = TRUE, all = FALSE)
  expect_identical(report$stored, c(0, 0, 1))
  expect_equal(db_query(db, "SELECT id, city, name FROM datafiles WHERE id > 3"),
               data.frame(id = 4:5, city = c("ny", "lo"), name = c("lo-d.csv", "lo-d.csv")))
})

test_that("store_trips reports progress and a summary as messages unless quiet", {
  dir <- withr::local_tempdir()
  files <- c(write_lines_to(file.path(dir, "lo-a.csv"), lo_lines(1)),
             write_lines_to(file.path(dir, "lo-b.csv"), lo_lines(c(2, 3))))
  db <- withr::local_tempfile(fileext = ".sqlite")
  # Nothing goes to the console: only messages.
  expect_output(messages <- capture_messages(store_trips(db, files, "lo")), NA)
  expect_match(messages[1], "^reading file 1/2: .*lo-a.csv\n$")
  expect_match(messages[2], "^reading file 2/2: .*lo-b.csv\n$")
  expect_identical(messages[length(messages)],
                   "stored 3 trips of \"lo\" from 2 new files; no lines skipped\n")
  suppressMessages(expect_message(store_trips(db, files, "lo"),
                                  "nothing new to store for \"lo\"", fixed = TRUE))
  db2 <- withr::local_tempfile(fileext = ".sqlite")
  expect_silent(store_trips(db2, files, "lo", quiet = TRUE))
})

test_that("the summary line counts stored trips and skipped lines with their plurals", {
  dir <- withr::local_tempdir()
  db <- withr::local_tempfile(fileext = ".sqlite")
  one <- write_lines_to(file.path(dir, "lo-1.csv"), lo_lines(1))
  summary_of <- function(file) {
    messages <- capture_messages(store_trips(db, file, "lo"))
    messages[length(messages)]
  }
  expect_identical(summary_of(one),
                   "stored 1 trip of \"lo\" from 1 new file; no lines skipped\n")
  times <- c("05/01/2015 09:00", "", "05/01/2015 09:00", "")
  some <- write_lines_to(file.path(dir, "lo-2.csv"), lo_lines(2:5, times))
  expect_identical(summary_of(some), paste0(
    "stored 2 trips of \"lo\" from 1 new file; 2 lines skipped: 2 no time\n"))
})

test_that("a long store draws progress bars unless quiet or messages are suppressed", {
  dir <- withr::local_tempdir()
  file <- write_lines_to(file.path(dir, "lo-big.csv"), lo_lines(1:20000))
  withr::local_options(cli.progress_show_after = 0, cli.dynamic = FALSE)
  drawn <- function(...) {
    db <- withr::local_tempfile(fileext = ".sqlite")
    capture.output(store_trips(db, file, "lo", ...), type = "message")
  }
  shown <- drawn()
  expect_true(any(grepl("[0-9]+% \\| .*B/.*B \\| .*B/s \\| ETA", shown)))
  expect_true(any(grepl("[0-9]/5 indexes", shown)))
  expect_true(any(grepl("[0-9]+% \\|", drawn(threads = 1))))
  expect_identical(drawn(quiet = TRUE), character())
  expect_identical(suppressMessages(drawn()), character())
  # A store shorter than the wait draws no bar, only its message lines.
  withr::local_options(cli.progress_show_after = 60)
  expect_false(any(grepl("%|indexes \\|", drawn())))
  expect_identical(vapply(c(0, 59.4, 60, 185, 3600, 7800, NA), cycledock:::format_seconds, ""),
                   c("0s", "59s", "1m 00s", "3m 05s", "1h 00m", "2h 10m", "?"))
})

test_that("a failed store_trips stores and records nothing", {
  dir <- withr::local_tempdir()
  good <- write_lines_to(file.path(dir, "lo-a.csv"), lo_lines(1))
  bad <- file.path(dir, "lo-b.csv")
  writeBin(c(charToRaw(paste0(lo_header, "\n1,600,")), as.raw(0), charToRaw("\n")), bad)
  db <- withr::local_tempfile(fileext = ".sqlite")
  expect_error(store_trips(db, c(good, bad), "lo", quiet = TRUE), "lo-b.csv")
  # Even the tables of the new database were rolled back.
  expect_identical(DBI::dbListTables(local_connection(db)), character())
  # Once the fault is mended, the same call stores both files.
  write_lines_to(bad, lo_lines(2))
  expect_identical(store_trips(db, c(good, bad), "lo", quiet = TRUE)$stored,
                   c(1, 1))
})

test_that("store_trips unpacks archive members in name order and cleans up", {
  dir <- withr::local_tempdir()
  write_lines_to(file.path(dir, "lo-2.csv"), lo_lines(c(3, 4)))
  write_lines_to(file.path(dir, "lo-1.csv"), lo_lines(c(1, 2)))
  write_lines_to(file.path(dir, "read-me.txt"), "not a trip file")
  dir.create(file.path(dir, "__MACOSX"))
  writeBin(as.raw(c(0, 5, 22, 7, 0, 0)), file.path(dir, "__MACOSX", "._lo-1.csv"))
  archive <- zip_in(dir, file.path(withr::local_tempdir(), "lo-2015.zip"),
                    c("lo-2.csv", "__MACOSX/._lo-1.csv", "read-me.txt", "lo-1.csv"))
  db <- withr::local_tempfile(fileext = ".sqlite")
  unpacked <- function() list.files(tempdir(), pattern = "^cycledock-unzip-")
  before <- unpacked()

  messages <- capture_messages(report <- store_trips(db, archive, "lo"))
  expect_identical(report$stored, c(2, 2))
  # Members are named by archive and member, not where they were unpacked.
  # What is not read is named first.
  expect_identical(messages[1], paste0(
    "not reading archive members that are not trip files in ", archive,
    ": __MACOSX/._lo-1.csv, read-me.txt\n"))
  expect_identical(messages[2:3], sprintf("reading file %d/2: %s: lo-%d.csv\n",
                                          1:2, archive, 1:2))
  expect_equal(stored_trips(db)$bike_id, c("1", "2", "3", "4"))
  expect_equal(db_query(db, "SELECT name FROM datafiles ORDER BY id")$name,
               c("lo-1.csv", "lo-2.csv"))
  expect_identical(unpacked(), before)

  suppressMessages(expect_message(
    store_trips(db, archive, "lo"),
    "skipping 2 files already stored for \"lo\": lo-1.csv, lo-2.csv", fixed = TRUE))
})

test_that("store_trips takes a directory's csv and zip files in name order", {
  source <- withr::local_tempdir()
  write_lines_to(file.path(source, "lo-c.csv"), lo_lines(3))
  dir <- withr::local_tempdir()
  zip_in(source, file.path(dir, "lo-c.zip"), "lo-c.csv")
  write_lines_to(file.path(dir, "lo-b.csv"), lo_lines(2))
  write_lines_to(file.path(dir, "lo-a.CSV"), lo_lines(1))
  write_lines_to(file.path(dir, "notes.txt"), "not a trip file")
  dir.create(file.path(dir, "old.csv"))
  db <- withr::local_tempfile(fileext = ".sqlite")

  expect_identical(store_trips(db, dir, "lo", quiet = TRUE)$stored, c(1, 1, 1))
  suppressMessages(expect_message(
    store_trips(db, dir, "lo"),
    paste0("not reading files that are neither .csv nor .zip in ", dir,
           ": notes.txt"), fixed = TRUE))
  expect_equal(stored_trips(db)$bike_id, c("1", "2", "3"))
  expect_equal(db_query(db, "SELECT name FROM datafiles ORDER BY id")$name,
               c("lo-a.CSV", "lo-b.csv", "lo-c.csv"))
})

test_that("store_trips creates the missing trip indexes and keeps them", {
  dir <- withr::local_tempdir()
  a <- write_lines_to(file.path(dir, "lo-a.csv"), lo_lines(1))
  b <- write_lines_to(file.path(dir, "lo-b.csv"), lo_lines(2))
  index_names <- function(db) {
    db_query(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'trips'")$name
  }
  all <- c("idx_trips_start_station_id", "idx_trips_end_station_id",
           "idx_trips_start_time", "idx_trips_city",
           "idx_trips_city_stations_time")

  plain <- withr::local_tempfile(fileext = ".sqlite")
  store_trips(plain, a, "lo", index = FALSE, quiet = TRUE)
  expect_length(index_names(plain), 0)

  # One index made beforehand: the others are added, none is made twice.
  db <- local_db()
  create_indexes(db, "trips", "start_time")
  store_trips(db, a, "lo", quiet = TRUE)
  expect_setequal(index_names(db), all)
  expect_no_error(store_trips(db, b, "lo", quiet = TRUE))
  expect_no_error(suppressMessages(store_trips(db, b, "lo", quiet = TRUE)))
  expect_setequal(index_names(db), all)

  # A small file into a larger table goes into the indexes kept current,
  # with the store's page cache set by the option.
  many <- write_lines_to(file.path(dir, "lo-many.csv"), lo_lines(100:399))
  one <- write_lines_to(file.path(dir, "lo-one.csv"), lo_lines(7))
  store_trips(db, many, "lo", quiet = TRUE)
  withr::with_options(list(cycledock.cache_mb = 1),
                      store_trips(db, one, "lo", quiet = TRUE))
  expect_identical(db_query(db, "PRAGMA integrity_check")[[1]], "ok")
  expect_identical(db_query(db, "SELECT COUNT(*) AS n FROM trips WHERE bike_id = '7'")$n, 1L)
  for (bad in list(-1, 1.5, "big", c(1, 2))) {
    expect_error(withr::with_options(list(cycledock.cache_mb = bad),
                                     store_trips(db, one, "lo", quiet = TRUE)),
                 "`cycledock.cache_mb` (an option) must be one whole number of MB",
                 fixed = TRUE, class = "cycledock_error")
  }
})

test_that("DC trips need the DC station list once", {
  db <- withr::local_tempfile(fileext = ".sqlite")
  expect_error(store_trips(db, example_files("dc"), "dc", quiet = TRUE),
               "`stations` is needed for \"dc\": the database holds no DC stations",
               fixed = TRUE, class = "cycledock_error")
  expect_false(file.exists(db))

  # A database with other cities' stations only is refused as well.
  other <- local_db()
  import_stations(other, data.frame(id = 1, name = "a", lon = 0, lat = 0), "la")
  expect_error(store_trips(other, example_files("dc"), "dc", quiet = TRUE),
               "`stations` is needed for \"dc\"", fixed = TRUE)
  expect_equal(trip_count(other), 0)

  # Files of the ride_id layout carry their own stations.
  ride_id <- grep("ride-id", example_files("dc"), value = TRUE)
  fresh <- withr::local_tempfile(fileext = ".sqlite")
  expect_gt(store_trips(fresh, ride_id, "dc", quiet = TRUE)$stored, 0)

  list <- dc_station_list(example_dc_list)
  first <- example_files("dc")[1]
  count <- store_trips(db, first, "dc", stations = list, quiet = TRUE)$stored
  expect_gt(count, 0)
  expect_equal(db_query(db, "SELECT COUNT(*) AS n FROM stations WHERE city = 'dc'")$n,
               nrow(list))
  # Later calls find the list in the database.
  expect_true(all(store_trips(db, example_files("dc")[-1], "dc", quiet = TRUE)$stored > 0))
})

test_that("read_trips filters by city and start time, clock times with tz = \"local\"", {
  db <- local_db()
  starts <- c("05/01/2015 09:00", "06/01/2015 23:59", "07/01/2015 00:00")
  import_trips(db, local_trip_file(lo_lines(c(1, 2, 3), starts)), "lo", quiet = TRUE)
  con <- DBI::dbConnect(RSQLite::SQLite(), db)
  DBI::dbExecute(con, paste("INSERT INTO trips VALUES (NULL, 'ny', '300',",
                            "'2015-01-06 10:00:00', '2015-01-06 10:05:00', 'ny72',",
                            "'ny79', '17000', '1', '1980', '2')"))
  DBI::dbDisconnect(con)

  trips <- read_trips(db, tz = "local")
  expect_equal(trips$city, c("lo", "lo", "lo", "ny"))
  expect_s3_class(trips$start_time, "POSIXct")
  expect_identical(attr(trips$start_time, "tzone"), "UTC")
  expect_equal(trips$start_time[1], as.POSIXct("2015-01-05 09:00:00", tz = "UTC"))
  expect_equal(trips$stop_time[1], as.POSIXct("2015-01-05 23:59:00", tz = "UTC"))
  expect_identical(trips$duration_s, c(600, 600, 600, 300))
  expect_identical(trips$start_station_id[1], "lo301")
  expect_identical(trips$bike_id, c("1", "2", "3", "17000"))
  expect_identical(trips$member, c(NA, NA, NA, TRUE))
  expect_identical(trips$birth_year, c(NA, NA, NA, 1980L))
  expect_identical(trips$gender, c(NA, NA, NA, 2L))
  expect_identical(trips$id, 1:4)

  paris <- as.POSIXct("2015-01-07 00:59:00", tz = "Europe/Paris")  # 23:59 UTC
  cases <- list(
    list(city = "lo", from = NULL, to = NULL, bikes = c("1", "2", "3")),
    list(city = c("ny", "lo"), from = NULL, to = NULL, bikes = c("1", "2", "3", "17000")),
    list(city = "ny", from = "2015-01-07", to = NULL, bikes = character()),
    list(city = NULL, from = "2015-01-06", to = NULL, bikes = c("2", "3", "17000")),
    list(city = NULL, from = "2015-01-06 10:00:00", to = NULL, bikes = c("2", "3", "17000")),
    list(city = NULL, from = "2015-01-06 10:00:01", to = NULL, bikes = c("2", "3")),
    list(city = NULL, from = NULL, to = as.Date("2015-01-06"), bikes = c("1", "2", "17000")),
    list(city = NULL, from = NULL, to = "2015-01-06 23:58", bikes = c("1", "17000")),
    list(city = "lo", from = NULL, to = paris, bikes = c("1", "2")),
    list(city = "lo", from = as.POSIXct("2015-01-06", tz = "UTC"),
         to = as.Date("2015-01-06"), bikes = "2")
  )
  for (case in cases) {
    got <- read_trips(db, case$city, case$from, case$to, tz = "local")
    expect_identical(got$bike_id, case$bikes,
                     label = paste(deparse(case[1:3]), collapse = " "))
  }
  none <- read_trips(db, "ny", from = "2016-01-01", tz = "local")
  expect_named(none, names(trips))
  expect_s3_class(none$start_time, "POSIXct")
  expect_type(none$member, "logical")
  expect_type(none$birth_year, "integer")

  some <- read_trips(db, "ny", columns = c("bike_id", "start_time"),
                     tz = "local")
  expect_identical(some, data.frame(
    bike_id = "17000", start_time = as.POSIXct("2015-01-06 10:00:00", tz = "UTC")))
})

test_that("tz reads each city's clock time in its own zone, and bounds are instants", {
  db <- local_db()
  exec_on <- function(sql) {
    con <- DBI::dbConnect(RSQLite::SQLite(), db)
    on.exit(DBI::dbDisconnect(con))
    DBI::dbExecute(con, sql)
  }
  # The same clock time in four zones, on both sides of clock changes.
  exec_on(paste(
    "INSERT INTO trips (city, trip_duration, start_time, stop_time, bike_id) VALUES",
    "('ny', 600, '2017-07-01 00:10:00', '2017-07-01 00:20:00', 'ny-summer'),",
    "('lo', 600, '2017-07-01 00:10:00', '2017-07-01 00:20:00', 'lo-summer'),",
    "('la', 10, '2017-07-01 00:10:00', '2017-07-01 00:20:00', 'la-summer'),",
    "('ch', 600, '2017-01-01 00:10:00', '2017-01-01 00:20:00', 'ch-winter'),",
    "('ny', 600, '2023-03-12 03:05:00', '2023-03-12 03:15:00', 'ny-after-spring'),",
    "('ny', 600, '2023-11-05 01:30:00', '2023-11-05 01:40:00', 'ny-fall')"))

  utc <- read_trips(db, tz = "UTC", columns = c("bike_id", "start_time", "stop_time"))
  expect_identical(attr(utc$start_time, "tzone"), "UTC")
  expect_identical(format(utc$start_time, "%Y-%m-%d %H:%M"), c(
    "2017-07-01 04:10", "2017-06-30 23:10", "2017-07-01 07:10",
    "2017-01-01 06:10", "2023-03-12 07:05", "2023-11-05 05:30"))
  expect_equal(as.numeric(utc$stop_time - utc$start_time, units = "secs"),
               rep(600, 6))

  # One bound means the same moment in every city.
  at <- as.POSIXct("2017-07-01 00:10", tz = "America/New_York")
  cases <- list(
    list(from = at, to = at, tz = "UTC", bikes = "ny-summer"),
    list(from = at, to = NULL, tz = "UTC", bikes = c("ny-summer", "la-summer",
                                                     "ny-after-spring", "ny-fall")),
    list(from = NULL, to = "2017-07-01 04:09:59", tz = "UTC",
         bikes = c("lo-summer", "ch-winter")),
    list(from = "2017-07-01", to = as.Date("2017-07-01"), tz = "Europe/London",
         bikes = c("ny-summer", "lo-summer", "la-summer")),
    list(from = "2017-07-01 00:10", to = "2017-07-01 00:10", tz = "local",
         bikes = c("ny-summer", "lo-summer", "la-summer")),
    # A POSIXct bound is an instant with clock times too; a text one is not.
    list(from = at, to = "2017-07-01", tz = "local",
         bikes = c("ny-summer", "la-summer")),
    list(city = "ny", from = at, to = "2017-07-01", tz = "local",
         bikes = "ny-summer")
  )
  for (case in cases) {
    got <- read_trips(db, city = case$city, from = case$from, to = case$to,
                      tz = case$tz, columns = "bike_id")
    expect_identical(got, data.frame(bike_id = case$bikes),
                     label = paste(deparse(case), collapse = " "))
  }
  paris <- read_trips(db, "lo", tz = "Europe/Paris", columns = "start_time")
  expect_identical(format(paris$start_time), "2017-07-01 01:10:00")
  expect_identical(attr(paris$start_time, "tzone"), "Europe/Paris")
})

test_that("a POSIXct bound is the same instant whatever tz reads the times", {
  db <- local_db()
  # New York trips of 1 July 2017 on its clock (daylight time, UTC-4).
  clocks <- c("00:05", "00:10", "00:20", "19:59", "20:01", "23:59")
  con <- DBI::dbConnect(RSQLite::SQLite(), db)
  DBI::dbExecute(con, paste(
    "INSERT INTO trips (city, start_time, stop_time, bike_id)",
    "VALUES ('ny', ?, ?, ?)"),
    params = list(paste0("2017-07-01 ", clocks, ":00"),
                  paste0("2017-07-01 ", clocks, ":30"), clocks))
  DBI::dbDisconnect(con)
  from <- as.POSIXct("2017-07-01 00:10", tz = "America/New_York")
  # The day as `to` is a day of `tz`: in UTC it ends at 20:00 in New York.
  cases <- list(
    list(tz = NULL, bikes = c("00:10", "00:20", "19:59")),
    list(tz = "UTC", bikes = c("00:10", "00:20", "19:59")),
    list(tz = "local", bikes = clocks[-1]),
    list(tz = "America/New_York", bikes = clocks[-1]))
  for (case in cases) {
    args <- list(db, city = "ny", from = from, to = "2017-07-01")
    got <- do.call(read_trips, c(args, tz = case$tz))
    expect_identical(got$bike_id, case$bikes, label = deparse(case$tz))
  }
  # By default the times are instants.
  got <- read_trips(db, city = "ny", from = from, to = "2017-07-01")
  expect_identical(attr(got$start_time, "tzone"), "UTC")
  expect_identical(got$start_time[1],
                   as.POSIXct("2017-07-01 04:10:00", tz = "UTC"))
})

test_that("every filter of read_trips() searches an index", {
  db <- withr::local_tempfile(fileext = ".sqlite")
  store_trips(db, example_files("ny"), "ny", quiet = TRUE)
  store_trips(db, example_files("lo"), "lo", quiet = TRUE)
  con <- local_connection(db)
  may <- as.Date(c("2017-05-01", "2017-05-31"))
  at <- as.POSIXct(c("2017-05-01 08:00", "2017-05-02 08:00"), tz = "Europe/Paris")
  cases <- list(
    list(city = "ny"),
    list(city = c("ny", "lo")),
    list(from = may[1], to = may[2]),
    list(city = "ny", from = may[1], to = may[2]),
    list(city = "ny", from = may[1], to = may[2], tz = "local"),
    list(city = c("ny", "lo"), from = "2017-05-01 08:00", tz = "America/Chicago"),
    list(from = at[1], to = at[2], tz = "local"),
    list(city = "lo", to = at[2]),
    list(city = "lo", to = "2017-05-31 23:59:59", tz = "local"))
  for (case in cases) {
    tz <- if (is.null(case$tz)) "UTC" else case$tz
    query <- cycledock:::trips_query(case$city, case$from, case$to,
                                     c("id", "start_time"), tz, NULL)
    for (sql in c(query$sql, query$count_sql)) {
      plan <- DBI::dbGetQuery(con, paste("EXPLAIN QUERY PLAN", sql),
                              params = query$params)$detail
      trips <- grep("^(SCAN|SEARCH) t\\b", plan, value = TRUE)
      expect_match(trips, "^SEARCH t USING (COVERING )?INDEX idx_trips_",
                   label = paste(deparse(case), collapse = " "))
      expect_length(trips, 1)
    }
  }
})

test_that("read_trips and db_summary take an open connection and leave it open", {
  db <- local_db()
  import_trips(db, local_trip_file(lo_lines(1:2)), "lo", quiet = TRUE)
  con <- DBI::dbConnect(RSQLite::SQLite(), db)
  on.exit(DBI::dbDisconnect(con))
  expect_identical(read_trips(con), read_trips(db))
  expect_identical(db_summary(con), db_summary(db))
  expect_true(DBI::dbIsValid(con))

  # Chunks that end inside, on and past the last row read the same rows,
  # also when each chunk's conversion leaves rows out.
  sql <- "SELECT id, bike_id, member FROM trips_clean ORDER BY id"
  count_sql <- "SELECT COUNT(*) FROM trips_clean"
  whole <- as.list(DBI::dbGetQuery(con, sql))
  whole$member <- as.integer(whole$member)
  columns <- c("id", "bike_id", "member")
  later <- function(part) lapply(part, function(x) x[part$id > 1])
  for (chunk in c(1L, 2L, 3L)) {
    got <- cycledock:::fetch_columns(con, sql, count_sql, NULL, columns, chunk = chunk)
    expect_identical(got, whole, label = paste("chunk", chunk))
    got <- cycledock:::fetch_columns(con, sql, count_sql, NULL, columns,
                                     convert = later, chunk = chunk)
    expect_identical(got, lapply(whole, function(x) x[2]), label = paste("chunk", chunk))
  }

  # A database without the views (an earlier version) gains them when read
  # from its path; a connection is only told.
  DBI::dbExecute(con, "DROP VIEW trips_clean")
  expect_error(read_trips(con), "holds no view trips_clean", class = "cycledock_error")
  expect_identical(read_trips(db, columns = "bike_id")$bike_id, c("1", "2"))
  expect_identical(read_trips(con, columns = "bike_id")$bike_id, c("1", "2"))
})

test_that("every failure of an exported function is a cycledock_error", {
  db <- local_db()
  dir <- withr::local_tempdir()
  bad_trip <- write_lines_to(file.path(dir, "dc.csv"), c("Duration,Bike", "1,2"))
  no_tables <- file.path(dir, "other.sqlite")
  con <- DBI::dbConnect(RSQLite::SQLite(), no_tables)
  DBI::dbExecute(con, "CREATE TABLE x (a)")
  DBI::dbDisconnect(con)
  cases <- list(
    list(quote(import_trips(db, bad_trip, "dc", quiet = TRUE)), "std::runtime_error"),
    list(quote(store_trips(db, bad_trip, "dc", dc_station_list(example_dc_list), quiet = TRUE)),
         "std::runtime_error"),
    list(quote(import_stations(db, data.frame(id = 1, name = "a", lon = "x", lat = 0), "dc")),
         "error"),
    list(quote(create_indexes(db, "nowhere", "a")), "std::runtime_error"),
    list(quote(db_summary(no_tables)), "error"),
    list(quote(read_trips(no_tables)), "error")
  )
  for (case in cases) {
    label <- paste(deparse(case[[1]]), collapse = " ")
    e <- tryCatch(eval(case[[1]]), cycledock_error = identity)
    expect_s3_class(e, "cycledock_error")
    expect_s3_class(e, case[[2]])
    if (!inherits(e, "condition")) next
    expect_true(nzchar(conditionMessage(e)), label = label)
  }
  expect_equal(trip_count(db), 0)
})

test_that("dc_station_list reads the open-data layout into a station list", {
  bundled <- dc_station_list(example_dc_list)
  expect_named(bundled, c("id", "name", "lon", "lat"))
  expect_type(bundled$id, "character")
  expect_type(bundled$lon, "double")
  expect_gt(nrow(bundled), 100)

  # The published file starts with a byte-order mark and has more columns.
  path <- withr::local_tempfile(fileext = ".csv")
  writeBin(c(as.raw(c(0xef, 0xbb, 0xbf)), charToRaw(paste0(
    "OBJECTID,ID,ADDRESS,TERMINAL_NUMBER,LATITUDE,LONGITUDE,INSTALLED\n",
    "1,90,\"34th St & Wisconsin Ave NW\",31226,38.916442,-77.0682,YES\n",
    "2,91,L'Enfant Plaza,031227 ,38.900283,-77.029822,YES\n"))), path)
  expect_identical(dc_station_list(path), data.frame(
    id = c("31226", "031227"), name = c("34th St & Wisconsin Ave NW", "L'Enfant Plaza"),
    lon = c(-77.0682, -77.029822), lat = c(38.916442, 38.900283)))

  writeLines(c("ADDRESS,TERMINAL_NUMBER,LATITUDE,LONGITUDE", "a,1,38.9,-77", "b,2,,-77"),
             path)
  expect_error(dc_station_list(path), "without a terminal number or coordinates, in lines 3",
               class = "cycledock_error")
})

test_that("db_summary counts trips, stations and files per city", {
  db <- local_db()
  empty <- db_summary(db)
  expect_equal(nrow(empty), 0)
  expect_named(empty, c("city", "trips", "stations", "files", "first_start", "last_start"))

  dir <- withr::local_tempdir()
  starts <- c("06/01/2015 23:59", "05/01/2015 09:00")
  store_trips(db, write_lines_to(file.path(dir, "lo-a.csv"), lo_lines(1:2, starts)),
              "lo", quiet = TRUE)
  import_stations(db, data.frame(id = 1:3, name = c("a", "b", "c"), lon = 0, lat = 0), "dc")
  register_files(db, c("x.csv", "y.csv"), "ny")

  summary <- db_summary(db)
  expect_equal(summary[c("city", "trips", "stations", "files")],
               data.frame(city = c("ny", "dc", "lo"), trips = c(0L, 0L, 2L),
                          stations = c(0L, 3L, 2L), files = c(2L, 0L, 1L)))
  expect_equal(summary$first_start[3], as.POSIXct("2015-01-05 09:00:00", tz = "UTC"))
  expect_equal(summary$last_start[3], as.POSIXct("2015-01-06 23:59:00", tz = "UTC"))
  expect_identical(attr(summary$first_start, "tzone"), "UTC")
  expect_true(is.na(summary$first_start[1]))
})

test_that("example_files lists the bundled trip files of each city", {
  all <- example_files()
  expect_true(all(file.exists(all)))
  cities <- unique(substr(basename(all), 1, 2))
  expect_setequal(cities, cycledock::cities()$code)
  for (city in cities) {
    files <- example_files(city)
    expect_true(all(startsWith(basename(files), paste0(city, "-"))), label = city)
  }
  expect_identical(sort(unlist(lapply(cities, example_files))), sort(all))
  expect_false(any(grepl("stations", basename(all))))
  expect_true(any(grepl("\\.zip$", example_files("ny"))))
})

test_that("every bundled example file stores its trips", {
  # "all" lines, "some" (London lines without an end, DC lines off the
  # station list are passed over) or "none" (a layout that is skipped).
  expected <- c(
    "bo-2015-01-quoted.csv" = "all", "bo-2019-01-mixed.csv" = "all",
    "bo-2023-05-ride-id.csv" = "all", "ch-2014-q3-unquoted.csv" = "all",
    "ch-2016-q4-quoted.csv" = "all", "ch-2020-q2-ride-id.csv" = "all",
    "dc-2010-q4-name-with-id.csv" = "some", "dc-2014-q1-name-only.csv" = "some",
    "dc-2016-q3-station-number.csv" = "some", "dc-2018-q1-seconds.csv" = "some",
    "dc-2021-06-ride-id.csv" = "all", "la-2018-q4.csv" = "all",
    "lo-2012-01-unquoted.csv" = "some", "lo-2014-02-logical-terminal.csv" = "none",
    "lo-2016-10-quoted.csv" = "some", "lo-2022-09-total-ms.csv" = "all",
    "ny-2013-07-quoted.csv" = "all", "ny-2015-04-unquoted.csv" = "all",
    "ny-2015-10-quoted-slash.csv" = "all", "ny-2017-07-mixed.csv" = "all",
    "ny-2023-06-ride-id.csv" = "all", "ph-2021-q2.csv" = "all")
  files <- grep("\\.csv$", example_files(), value = TRUE)
  expect_setequal(basename(files), names(expected))

  db <- local_db()
  import_stations(db, dc_station_list(example_dc_list), "dc")
  for (file in files) {
    name <- basename(file)
    count <- import_trips(db, file, substr(name, 1, 2), quiet = TRUE)
    n <- length(readLines(file, warn = FALSE)) - 1
    switch(expected[[name]],
      all = expect_identical(count, as.integer(n), label = name),
      some = expect_true(count > n / 2 && count < n, label = name),
      none = expect_identical(count, 0L, label = name))
  }
  archive <- grep("\\.zip$", example_files("ny"), value = TRUE)
  expect_identical(sum(store_trips(db, archive, "ny", quiet = TRUE)$stored), 300)
  stations <- db_query(db, "SELECT city, COUNT(*) AS n FROM stations GROUP BY city")
  expect_setequal(stations$city, cycledock::cities()$code)
})

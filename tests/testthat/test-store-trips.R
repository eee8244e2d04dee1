# What one store_trips() call must survive: other connections in this
# session and in other processes, failures after the trips are read, half
# made databases, full disks and kills.


test_that("an RSQLite transaction of this session is refused, and its commit succeeds", {
  db <- withr::local_tempfile(fileext = ".sqlite")
  dir <- withr::local_tempdir()
  a <- local_lo_file("lo-a.csv", 3, dir = dir)
  b <- local_lo_file("lo-b.csv", 2, first = 10, dir = dir)
  # An idle connection, open before and after the store, is no hindrance.
  con <- local_connection(db)
  store_trips(db, a, "lo", quiet = TRUE)
  expect_identical(DBI::dbGetQuery(con, "SELECT COUNT(*) AS n FROM trips")$n, 3L)

  DBI::dbBegin(con)
  DBI::dbExecute(con, "INSERT INTO datafiles (city, name) VALUES ('ny', 'mine.csv')")
  expect_error(store_trips(db, b, "lo", quiet = TRUE), held_message(db), fixed = TRUE)
  expect_no_error(DBI::dbCommit(con))
  expect_identical(integrity(db), "ok")
  expect_identical(db_query(db, "SELECT name FROM datafiles ORDER BY id")$name,
                   c("lo-a.csv", "mine.csv"))

  expect_identical(store_trips(db, b, "lo", quiet = TRUE)$stored, 2)
  expect_identical(DBI::dbGetQuery(con, "SELECT COUNT(*) AS n FROM trips")$n, 5L)
  expect_identical(integrity(db), "ok")
})

test_that("an open RSQLite result set is refused, and its fetch returns every row", {
  db <- withr::local_tempfile(fileext = ".sqlite")
  dir <- withr::local_tempdir()
  store_trips(db, local_lo_file("lo-a.csv", 5000, dir = dir), "lo", quiet = TRUE)
  con <- local_connection(db)
  result <- DBI::dbSendQuery(con, "SELECT id FROM trips ORDER BY id")
  first <- DBI::dbFetch(result, n = 1000)
  expect_error(store_trips(db, local_lo_file("lo-b.csv", 5, dir = dir), "lo",
                           quiet = TRUE),
               reading_message(db), fixed = TRUE)
  rest <- DBI::dbFetch(result)
  DBI::dbClearResult(result)
  expect_identical(c(first$id, rest$id), 1:5000)
  expect_identical(count_of(db, "datafiles"), 1L)
})

test_that("a failure after the trips are read leaves nothing of the call", {
  list <- example_dc_stations()
  files <- example_files("dc")[1:2]
  cases <- list(
    # The register refuses the records, after every trip went in.
    refused_record = list(
      sql = paste("CREATE TRIGGER no_records BEFORE INSERT ON datafiles",
                  "BEGIN SELECT RAISE(ABORT, 'no new records'); END"),
      stations = list, error = "no new records"),
    # The station table refuses the list's last row, after its first
    # batches went in.
    bad_station_list = list(
      sql = paste("CREATE TRIGGER no_station BEFORE INSERT ON stations",
                  "WHEN NEW.stn_id = 'dc1' BEGIN SELECT RAISE(ABORT, 'no');",
                  "END"),
      stations = rbind(list, data.frame(id = 1, name = "x", lon = 1, lat = 1)),
      error = "Unable to insert stations for dc")
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    db <- local_db()
    if (!is.null(case$sql)) DBI::dbExecute(local_connection(db), case$sql)
    expect_error(store_trips(db, files, "dc", stations = case$stations,
                             quiet = TRUE),
                 case$error, fixed = TRUE, label = name)
    for (table in c("trips", "stations", "datafiles")) {
      expect_identical(count_of(db, table), 0L, label = paste(name, table))
    }
    expect_identical(integrity(db), "ok")
    expect_false(file.exists(paste0(db, "-journal")))
    # Without the fault, the call then asks for the station list again.
    expect_error(store_trips(db, files, "dc", quiet = TRUE),
                 "`stations` is needed", fixed = TRUE)
  }
})

test_that("a zero-byte file or a database missing tables is completed and stored into", {
  dir <- withr::local_tempdir()
  file <- local_lo_file("lo-a.csv", 4, dir = dir)
  cases <- list(zero_bytes = character(),
                trips_only = "CREATE TABLE trips (id integer primary key, city text, trip_duration numeric, start_time text, stop_time text, start_station_id text, end_station_id text, bike_id text, user_type text, birth_year text, gender text)",
                no_datafiles = c("CREATE TABLE trips (id integer primary key, city text, trip_duration numeric, start_time text, stop_time text, start_station_id text, end_station_id text, bike_id text, user_type text, birth_year text, gender text)",
                                 "CREATE TABLE stations (id integer primary key, city text, stn_id text, name text, longitude text, latitude text, UNIQUE (stn_id, name))"))
  for (name in names(cases)) {
    db <- withr::local_tempfile(fileext = ".sqlite")
    file.create(db)
    if (length(cases[[name]]) > 0) {
      con <- DBI::dbConnect(RSQLite::SQLite(), db)
      for (sql in cases[[name]]) DBI::dbExecute(con, sql)
      DBI::dbDisconnect(con)
    }
    expect_identical(store_trips(db, file, "lo", quiet = TRUE)$stored, 4,
                     label = name)
    tables <- DBI::dbGetQuery(local_connection(db),
      "SELECT name FROM sqlite_master WHERE type = 'table'")$name
    expect_setequal(tables, c("trips", "stations", "datafiles", "file_ledger",
                              "cities", "station_names", "station_link_pairs",
                              "zone_offsets", "trip_details"))
    expect_stored_once(db, "lo-a.csv", 4)
  }
})

test_that("a full disk fails the store alike on one thread and two, rolls it back, and a re-run stores it", {
  skip_on_os(c("windows", "mac"))
  dir <- withr::local_tempdir()
  small <- local_lo_file("lo-a.csv", 10, dir = dir)
  big <- local_lo_file("lo-b.csv", 60000, first = 100, dir = dir)
  db <- withr::local_tempfile(fileext = ".sqlite")
  store_trips(db, small, "lo", quiet = TRUE)
  # Files may not grow beyond 2 MB in the child (ignoring SIGXFSZ, a write
  # past the limit fails instead of killing the process).
  messages <- vapply(1:2, function(threads) {
    out <- run_limited(c(
      sprintf("r <- tryCatch(store_trips(%s, %s, 'lo', quiet = TRUE, threads = %d),",
              deparse(db), deparse(big), threads),
      "  error = conditionMessage)",
      "cat(if (is.character(r)) r else 'stored')"),
      "trap '' XFSZ; ulimit -f 4096")
    paste(out, collapse = "\n")
  }, "")
  expect_match(messages[1], paste0(
    "^Unable to insert trip into trips table: disk I/O error \\(File too large\\) ",
    "\\(file .*lo-b.csv\\)$"))
  expect_identical(messages[2], messages[1])
  # The journal is gone and the space is back.
  expect_false(file.exists(paste0(db, "-journal")))
  expect_lt(file.size(db), 1e6)
  expect_stored_once(db, "lo-a.csv", 10)
  store_trips(db, big, "lo", quiet = TRUE)
  expect_stored_once(db, c("lo-a.csv", "lo-b.csv"), 60010)
})

test_that("the report's status says what became of each file, and the messages follow it", {
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  a <- local_lo_file("lo-a.csv", 2, dir = dir)
  terminal <- file.path(dir, "lo-terminal.csv")
  writeLines(c("Logical Terminal,x", "1,2"), terminal)
  undated <- file.path(dir, "lo-undated.csv")
  writeLines(c(store_header, "1,600,7,,217,Road,,301,Street"), undated)
  copy <- file.path(withr::local_tempdir(), "lo-a.csv")
  file.copy(a, copy)

  messages <- capture_messages(
    report <- store_trips(db, c(a, terminal, undated, copy), "lo"))
  expect_identical(report$status,
                   c("stored", "not read", "not recorded", "named earlier"))
  expect_identical(report$stored, c(2, 0, 0, 0))
  expect_identical(names(report)[1:3], c("file", "lines", "stored"))
  expect_identical(tail(names(report), 2), c("note", "status"))
  expected <- c(
    "skipping files whose names come earlier in `files`: lo-a.csv",
    "stored no trip from lo-terminal.csv: a Logical Terminal file: not read",
    "stored no trip from lo-undated.csv: 1 line skipped: 1 no time",
    "stored 2 trips of \"lo\" from 1 new file; 1 line skipped: 1 no time")
  for (line in expected) expect_match(messages, line, fixed = TRUE, all = FALSE)

  messages <- capture_messages(
    again <- store_trips(db, c(a, terminal, undated), "lo"))
  expect_identical(again$status, c("already stored", "not read", "not recorded"))
  expect_match(messages, "skipping 1 file already stored for \"lo\": lo-a.csv",
               fixed = TRUE, all = FALSE)
  expect_stored_once(db, "lo-a.csv", 2)
})

test_that("threads = 2 stores the rows, reports and stations of threads = 1", {
  dir <- withr::local_tempdir()
  cases <- c(lapply(c(ny = "ny", bo = "bo", ch = "ch", dc = "dc", lo = "lo", la = "la",
                      ph = "ph"), function(city) list(city = city, files = example_files(city))),
             list(batches = list(city = "lo", files = local_lo_batches(dir))))
  for (name in names(cases)) {
    case <- cases[[name]]
    stations <- if (case$city == "dc") example_dc_stations()
    content <- lapply(1:2, function(threads) {
      db <- local_db()
      report <- store_trips(db, case$files, case$city, stations = stations,
                            quiet = TRUE, threads = threads)
      c(list(report = report), stored_content(db))
    })
    expect_gt(nrow(content[[1]]$trips), 0, label = name)
    expect_identical(content[[2]], content[[1]], label = name)
  }
})

test_that("an error mid-file gives the same message with threads = 2 and stores nothing", {
  dir <- withr::local_tempdir()
  files <- local_lo_batches(dir)
  nul <- file.path(dir, "lo-nul.csv")
  lines <- readLines(files[2])
  writeBin(c(charToRaw(paste0(paste(lines[1:6000], collapse = "\n"), "\n1,")),
             as.raw(0), charToRaw(paste0(",x\n", paste(lines[-(1:6000)], collapse = "\n"), "\n"))),
           nul)
  cases <- list(
    nul_byte = list(files = c(files[1], nul, files[3]), sql = NULL,
                    error = "holds a NUL byte"),
    # The insert of the second file's line 5002 (bike 205001) fails.
    refused_insert = list(files = files, error = "Unable to insert trip",
                          sql = paste("CREATE TRIGGER no_bike BEFORE INSERT ON trips",
                                      "WHEN NEW.bike_id = '205001'",
                                      "BEGIN SELECT RAISE(ABORT, 'no such bike'); END"))
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    messages <- vapply(1:2, function(threads) {
      db <- local_db()
      if (!is.null(case$sql)) DBI::dbExecute(local_connection(db), case$sql)
      message <- tryCatch({
        store_trips(db, case$files, "lo", quiet = TRUE, threads = threads)
        "stored"
      }, error = conditionMessage)
      for (table in c("trips", "datafiles")) {
        expect_identical(count_of(db, table), 0L, label = paste(name, threads, table))
      }
      message
    }, "")
    expect_match(messages[1], case$error, fixed = TRUE, label = name)
    expect_match(messages[1], paste0(basename(case$files[2]), ", line "), fixed = TRUE,
                 label = name)
    expect_identical(messages[2], messages[1], label = name)
  }
})

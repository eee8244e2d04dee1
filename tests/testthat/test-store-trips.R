# What one store_trips() call must survive: other connections in this
# session and in other processes, failures after the trips are read, half
# made databases, full disks and kills.

store_header <- paste0("Rental Id,Duration,Bike Id,End Date,EndStation Id,",
                       "EndStation Name,Start Date,StartStation Id,",
                       "StartStation Name")

# A London trip file of `n` lines whose bike ids start at `first`.
local_lo_file <- function(name, n, first = 1, dir = withr::local_tempdir(.local_envir = env),
                          env = parent.frame()) {
  bikes <- first + seq_len(n) - 1
  path <- file.path(dir, name)
  writeLines(c(store_header, sprintf(
    "%d,600,%d,05/01/2015 23:59,217,Road,05/01/2015 09:00,301,Street",
    bikes, bikes)), path)
  path
}

count_of <- function(db, table) {
  db_query(db, paste("SELECT COUNT(*) AS n FROM", table))$n
}

integrity <- function(db) db_query(db, "PRAGMA integrity_check")[[1]]

# Runs `code` (R, with the package attached) in Rscript under `sh` lines
# such as a file-size limit; returns what it printed.
run_limited <- function(code, sh) {
  script <- withr::local_tempfile(fileext = ".R")
  writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
               "library(cycledock)", code), script)
  system2("sh", c("-c", shQuote(sprintf("%s; exec %s %s", sh,
    shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script)))),
    stdout = TRUE, stderr = TRUE)
}

# Whether process `pid` holds SQLite's PENDING lock byte of `db` (Linux
# lists it joined with the RESERVED byte after it): a writer waiting for
# readers to finish before it commits.
holds_pending_lock <- function(db, pid) {
  if (!file.exists("/proc/locks")) return(FALSE)
  inode <- system2("stat", c("-c", "%i", shQuote(db)), stdout = TRUE)
  any(grepl(sprintf("WRITE +%d +[0-9a-f]+:[0-9a-f]+:%s 1073741824 ", pid, inode),
            readLines("/proc/locks")))
}

# Every file recorded once and its trips stored once.
expect_stored_once <- function(db, names, trips) {
  recorded <- db_query(db, "SELECT name FROM datafiles")$name
  expect_setequal(recorded, names)
  expect_false(anyDuplicated(recorded) > 0)
  expect_identical(count_of(db, "trips"), as.integer(trips))
  expect_identical(integrity(db), "ok")
}

# What another connection of this session must do before a call may open
# the file.
held_message <- function(db, what = "commit or roll back its transaction first") {
  paste0("another connection in this R session holds the database ", db, ": ", what)
}
reading_message <- function(db) {
  held_message(db, paste("commit or roll back its transaction, or clear its",
                         "result set (DBI::dbClearResult()), first"))
}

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

test_that("two stores in two processes both complete, one after the other", {
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  store_trips(db, local_lo_file("lo-0.csv", 1, dir = dir), "lo", quiet = TRUE)
  files <- lapply(1:2, function(i) {
    local_lo_file(sprintf("lo-%d.csv", i), 40000, first = i * 1e6, dir = dir)
  })
  stores <- list()
  for (file in files) {
    stores[[file]] <- start_r_process(sprintf(
      "cycledock::store_trips(%s, %s, 'lo', quiet = TRUE)", deparse(db),
      deparse(file)))
  }
  for (store in stores) wait_until(function() file.exists(store$done))
  for (store in stores) expect_false(any(grepl("Error", readLines(store$out))))
  expect_stored_once(db, c("lo-0.csv", "lo-1.csv", "lo-2.csv"), 80001)
})

test_that("a database held past the timeout is an error naming it", {
  db <- local_db()
  locked <- paste0(db, ".locked")
  withr::defer(unlink(locked))
  holder <- start_r_process(c(
    sprintf("con <- DBI::dbConnect(RSQLite::SQLite(), %s)", deparse(db)),
    "DBI::dbExecute(con, 'BEGIN IMMEDIATE')",
    sprintf("writeLines('locked', %s)", deparse(locked)),
    "Sys.sleep(30)"))
  wait_until(function() file.exists(locked))
  file <- local_lo_file("lo-a.csv", 2)
  expect_error(store_trips(db, file, "lo", timeout = 0.3, quiet = TRUE),
               paste("database", db, "is busy: another connection holds it"),
               fixed = TRUE)
  tools::pskill(holder$process, tools::SIGKILL)
})

test_that("a store killed midway is rolled back, and a re-run stores every file once", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  files <- vapply(1:3, function(i) {
    local_lo_file(sprintf("lo-%d.csv", i), 100000, first = i * 1e6, dir = dir)
  }, "")
  store_trips(db, files[1], "lo", quiet = TRUE)
  store <- start_r_process(sprintf(
    "cycledock::store_trips(%s, %s, 'lo', quiet = TRUE)", deparse(db),
    paste(deparse(files), collapse = "")))
  # Killed while it writes: its journal exists.
  wait_until(function() file.exists(paste0(db, "-journal")))
  tools::pskill(store$process, tools::SIGKILL)
  Sys.sleep(0.2)
  store_trips(db, files, "lo", quiet = TRUE)
  expect_stored_once(db, basename(files), 300000)
})

# Everything a store leaves, with the type of each stored duration.
stored_content <- function(db) {
  list(trips = db_query(db, "SELECT *, typeof(trip_duration) FROM trips ORDER BY id"),
       stations = db_query(db, "SELECT * FROM stations ORDER BY id"),
       datafiles = db_query(db, "SELECT * FROM datafiles ORDER BY id"))
}

# London files of many batches, with unreadable and blank lines between.
local_lo_batches <- function(dir, files = 3, n = 9000) {
  vapply(seq_len(files), function(f) {
    lines <- sprintf("%d,600,%d,05/01/2015 23:59,217,Road,05/01/2015 09:00,301,Street",
                     seq_len(n), f * 100000 + seq_len(n))
    lines[seq(97, n, by = 97)] <- "not a trip"
    lines[seq(1000, n, by = 1000)] <- ""
    path <- file.path(dir, sprintf("lo-%d.csv", f))
    writeLines(c(store_header, lines), path)
    path
  }, "")
}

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

test_that("an interrupt stops a store with threads = 2 and stores nothing", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  routine("rcpp_create_sqlite3_db", db)
  # Long enough that the import is still running when the interrupt comes.
  big <- local_lo_file("lo-big.csv", 2e6, dir = dir)
  ended <- interrupt_r_call(
    sprintf("store_trips(%s, %s, 'lo', threads = 2)", deparse(db), deparse(big)),
    printed = "reading file 1/1:")
  expect_identical(ended$outcome, "interrupted")
  expect_identical(count_of(db, "trips"), 0L)
  expect_identical(integrity(db), "ok")
})

test_that("a full disk during index creation names the full disk and keeps no index", {
  skip_on_os(c("windows", "mac"))
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  store_trips(db, local_lo_file("lo-a.csv", 60000, dir = dir), "lo", index = FALSE,
              quiet = TRUE)
  blocks <- ceiling(file.size(db) / 512) + 100
  out <- run_limited(
    sprintf("r <- try(create_indexes(%s, 'trips', c('bike_id', 'start_time')))", deparse(db)),
    sprintf("trap '' XFSZ; ulimit -f %d", blocks))
  expect_match(paste(out, collapse = "\n"), paste0(
    "Unable to execute index query: CREATE INDEX \"idx_trips_[a-z_]+\" ON \"trips\"\\(\"[a-z_]+\"\\): ",
    "disk I/O error \\(File too large\\)"))
  expect_identical(db_query(db, paste("SELECT COUNT(*) FROM sqlite_master WHERE",
                                      "type = 'index' AND name LIKE 'idx_%'"))[[1]], 0L)
  expect_identical(integrity(db), "ok")
  expect_identical(create_indexes(db, "trips", c("bike_id", "start_time")), 2L)
})

test_that("a reader holding its transaction makes the store end at its timeout, storing nothing", {
  skip_on_os("windows")
  db <- local_db()
  ready <- paste0(db, ".reading")
  withr::defer(unlink(ready))
  reader <- start_r_process(c(
    sprintf("con <- DBI::dbConnect(RSQLite::SQLite(), %s)", deparse(db)),
    "DBI::dbBegin(con)",
    "DBI::dbGetQuery(con, 'SELECT COUNT(*) FROM trips')",
    sprintf("writeLines('reading', %s)", deparse(ready)),
    "Sys.sleep(30)"))
  wait_until(function() file.exists(ready))
  file <- local_lo_file("lo-a.csv", 2000)
  took <- system.time(
    err <- expect_error(store_trips(db, file, "lo", timeout = 1.5, quiet = TRUE),
                        class = "cycledock_error"))[["elapsed"]]
  expect_match(conditionMessage(err), paste0(
    "^database ", db, " is busy: another connection holds it \\(waited 1\\.[5-9] s\\)$"))
  expect_lt(took, 4)
  tools::pskill(reader$process, tools::SIGKILL)
  expect_identical(count_of(db, "trips"), 0L)
  expect_identical(integrity(db), "ok")
})

test_that("an interrupt in the index builds rolls back; once the commit began, the call completes", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  routine("rcpp_create_sqlite3_db", db)
  big <- local_lo_file("lo-big.csv", 400000, dir = dir)
  ended <- interrupt_r_call(
    sprintf("store_trips(%s, %s, 'lo')", deparse(db), deparse(big)),
    printed = "creating indexes")
  expect_identical(ended$outcome, "interrupted")
  expect_identical(count_of(db, "trips"), 0L)
  expect_identical(integrity(db), "ok")

  # The commit waits for a reader of another process; the interrupt comes
  # meanwhile, then the reader lets go.
  skip_if_not(file.exists("/proc/locks"))
  ready <- paste0(db, ".reading")
  release <- paste0(db, ".release")
  withr::defer(unlink(c(ready, release)))
  reader <- start_r_process(c(
    sprintf("con <- DBI::dbConnect(RSQLite::SQLite(), %s)", deparse(db)),
    "DBI::dbBegin(con)",
    "DBI::dbGetQuery(con, 'SELECT COUNT(*) FROM trips')",
    sprintf("writeLines('reading', %s)", deparse(ready)),
    sprintf("while (!file.exists(%s)) Sys.sleep(0.05)", deparse(release)),
    "DBI::dbCommit(con)"))
  wait_until(function() file.exists(ready))
  outcome <- withr::local_tempfile()
  store <- start_r_process(c(
    "library(cycledock)",
    sprintf("r <- tryCatch(store_trips(%s, %s, 'lo', index = FALSE, quiet = TRUE),",
            deparse(db), deparse(local_lo_file("lo-small.csv", 10, dir = dir))),
    "  interrupt = function(c) 'interrupted')",
    sprintf("writeLines(if (is.data.frame(r)) paste(r$stored, attr(r, 'interrupted')) else r, %s)",
            deparse(outcome))))
  # The interrupt comes once the store waits to commit: its connection then
  # holds SQLite's PENDING lock byte.
  wait_until(function() holds_pending_lock(db, store$process))
  expect_true(tools::pskill(store$process, tools::SIGINT))
  Sys.sleep(0.2)
  file.create(release)
  wait_until(function() file.exists(store$done))
  expect_identical(readLines(outcome), "10 TRUE")
  expect_match(paste(readLines(store$out), collapse = "\n"),
               "interrupted once the commit had begun", fixed = TRUE)
  expect_stored_once(db, "lo-small.csv", 10)
})

test_that("an interrupt in the last index build stores nothing, or everything with its report", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  create_db(db)
  big <- local_lo_file("lo-big.csv", 400000, dir = dir)
  outcome <- file.path(dir, "outcome")
  # The child names each index as its build starts.
  store <- start_r_process(c(
    "library(cycledock)",
    paste("assignInNamespace('show_progress', function(stage, step, steps, label,",
          "done, total, finished) if (stage == 'indexes' && !finished)",
          "cat('building', label, '\\n'), 'cycledock')"),
    sprintf("r <- tryCatch(store_trips(%s, %s, 'lo'), interrupt = function(c) 'interrupted')",
            deparse(db), deparse(big)),
    paste("writeLines(if (is.data.frame(r)) sprintf('%.0f %s', r$stored,",
          sprintf("isTRUE(attr(r, 'interrupted'))) else r, %s)", deparse(outcome)))))
  wait_until(function() {
    any(grepl("building idx_trips_city_stations_time", readLines(store$out, warn = FALSE)))
  })
  expect_true(tools::pskill(store$process, tools::SIGINT))
  wait_until(function() file.exists(store$done))
  ended <- readLines(outcome)
  if (identical(ended, "interrupted")) {
    expect_identical(count_of(db, "trips"), 0L)
    expect_identical(count_of(db, "datafiles"), 0L)
    expect_identical(integrity(db), "ok")
  } else {
    # The signal came once the commit had begun.
    expect_identical(ended, "400000 TRUE")
    expect_stored_once(db, "lo-big.csv", 400000)
  }
  expect_identical(store_trips(db, big, "lo", quiet = TRUE)$status,
                   if (identical(ended, "interrupted")) "stored" else "already stored")
})

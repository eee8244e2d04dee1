# Every exported function that opens a database: this session's RSQLite
# connections, files a killed store left, and SQLite telling what a file is.

entry_header <- paste0("Rental Id,Duration,Bike Id,End Date,EndStation Id,",
                       "EndStation Name,Start Date,StartStation Id,",
                       "StartStation Name")

entry_lo_file <- function(dir, name, n, first = 1) {
  bikes <- first + seq_len(n) - 1
  path <- file.path(dir, name)
  writeLines(c(entry_header, sprintf(
    "%d,600,%d,05/01/2015 23:59,217,Road,05/01/2015 09:00,301,Street",
    bikes, bikes)), path)
  path
}

# The lock ranges this process holds on `path`, from /proc/locks.
own_locks <- function(path) {
  inode <- system2("stat", c("-c", "%i", shQuote(path)), stdout = TRUE)
  locks <- readLines("/proc/locks")
  mine <- locks[grepl(sprintf(" %d [0-9a-f]+:[0-9a-f]+:%s ", Sys.getpid(), inode),
                      locks)]
  # A read of /proc/locks while other processes lock and unlock may list an
  # entry twice, under another ordinal.
  length(unique(sub("^[0-9]+: *", "", mine)))
}

# Each exported function that opens `db`, with the files it needs.
entry_calls <- function(db, trip) {
  list(
    store_trips = function() store_trips(db, trip, "lo", quiet = TRUE),
    import_trips = function() import_trips(db, trip, "lo", quiet = TRUE),
    import_stations = function() {
      import_stations(db, data.frame(id = 1, name = "A", lon = 1, lat = 2), "ny")
    },
    register_files = function() register_files(db, "x.csv", "ny"),
    create_indexes = function() create_indexes(db, "trips", "bike_id"),
    create_city_index = function() create_city_index(db),
    create_db = function() create_db(db),
    db_summary = function() db_summary(db),
    read_trips = function() read_trips(db))
}

held <- function(db, what) {
  paste0("another connection in this R session holds the database ", db, ": ",
         what)
}

test_that("every entry point refuses while this session's RSQLite connection holds the file", {
  skip_if_not(file.exists("/proc/locks"))
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  trip <- entry_lo_file(dir, "lo-a.csv", 3)
  store_trips(db, entry_lo_file(dir, "lo-0.csv", 2, first = 50), "lo", quiet = TRUE)
  con <- local_connection(db)
  states <- list(
    transaction = list(
      begin = function() {
        DBI::dbBegin(con)
        DBI::dbExecute(con, "INSERT INTO datafiles (city, name) VALUES ('ny', 'mine.csv')")
      },
      end = function(...) expect_no_error(DBI::dbCommit(con)),
      message = held(db, "commit or roll back its transaction first")),
    result_set = list(
      begin = function() {
        result <- DBI::dbSendQuery(con, "SELECT id FROM trips")
        DBI::dbFetch(result, n = 1)
        result
      },
      end = function(result) DBI::dbClearResult(result),
      message = held(db, paste("commit or roll back its transaction, or clear",
                               "its result set (DBI::dbClearResult()), first"))))
  for (state in names(states)) {
    s <- states[[state]]
    opened <- s$begin()
    locks <- own_locks(db)
    expect_gt(locks, 0)
    for (entry in names(entry_calls(db, trip))) {
      expect_error(entry_calls(db, trip)[[entry]](), s$message, fixed = TRUE,
                   class = "cycledock_error", label = paste(state, entry))
      # No descriptor was opened and closed: the locks are all still held.
      expect_identical(own_locks(db), locks, label = paste(state, entry))
    }
    s$end(opened)
  }
  expect_identical(db_query(db, "PRAGMA integrity_check")[[1]], "ok")
  expect_identical(db_query(db, "SELECT name FROM datafiles ORDER BY id")$name,
                   c("lo-0.csv", "mine.csv"))
  # Once the connection is idle again, every entry point works.
  for (entry in names(entry_calls(db, trip))) {
    expect_no_error(suppressMessages(entry_calls(db, trip)[[entry]]()))
  }
  expect_identical(db_query(db, "PRAGMA integrity_check")[[1]], "ok")
})

test_that("an idle RSQLite connection in WAL mode is refused with the disconnect message", {
  skip_if_not(file.exists("/proc/locks"))
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  trip <- entry_lo_file(dir, "lo-a.csv", 3)
  store_trips(db, entry_lo_file(dir, "lo-0.csv", 2, first = 50), "lo", quiet = TRUE)
  con <- DBI::dbConnect(RSQLite::SQLite(), db)
  DBI::dbExecute(con, "PRAGMA journal_mode = WAL")
  DBI::dbGetQuery(con, "SELECT COUNT(*) FROM trips")
  message <- held(db, paste("it keeps the database open in WAL mode:",
                            "disconnect it (DBI::dbDisconnect()) first"))
  for (entry in c("store_trips", "db_summary", "read_trips", "register_files")) {
    expect_error(entry_calls(db, trip)[[entry]](), message, fixed = TRUE,
                 label = entry)
  }
  DBI::dbDisconnect(con)
  expect_identical(store_trips(db, trip, "lo", quiet = TRUE)$stored, 3)
  expect_identical(db_query(db, "PRAGMA integrity_check")[[1]], "ok")
})

test_that("SQLite tells a file that is no database, for every entry point", {
  dir <- withr::local_tempdir()
  db <- file.path(dir, "notes.sqlite")
  writeLines(strrep("not a database ", 100), db)
  before <- readBin(db, "raw", file.size(db))
  trip <- entry_lo_file(dir, "lo-a.csv", 3)
  for (entry in names(entry_calls(db, trip))) {
    expect_error(entry_calls(db, trip)[[entry]](),
                 paste("`path` is not an SQLite database file:", db), fixed = TRUE,
                 class = "cycledock_error", label = entry)
  }
  expect_identical(readBin(db, "raw", file.size(db) + 1), before)
})

test_that("a first store killed with its journal hot is recovered by the next call", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  files <- c(entry_lo_file(dir, "lo-1.csv", 150000),
             entry_lo_file(dir, "lo-2.csv", 10, first = 1e6))
  for (threads in 1:2) {
    for (phase in c("import", "index")) {
      label <- paste("threads", threads, phase)
      db <- file.path(dir, sprintf("t%d-%s.sqlite", threads, phase))
      store <- start_r_process(sprintf(
        "cycledock::store_trips(%s, %s, 'lo', threads = %d)", deparse(db),
        paste(deparse(files), collapse = ""), threads))
      printed <- if (phase == "import") "reading file 1/2" else "creating indexes"
      wait_until(function() {
        any(grepl(printed, readLines(store$out, warn = FALSE), fixed = TRUE)) &&
          file.exists(paste0(db, "-journal"))
      })
      tools::pskill(store$process, tools::SIGKILL)
      wait_until(function() !dir.exists(file.path("/proc", store$process)), 10)
      # A summary first: it sees all or nothing of the killed store.
      expect_true(sum(db_summary(db)$trips) %in% c(0, 150010), label = label)
      report <- store_trips(db, files, "lo", quiet = TRUE, threads = threads)
      expect_true(all(report$stored == c(150000L, 10L)) ||
                    all(report$note == "already stored"), label = label)
      expect_identical(db_query(db, "SELECT COUNT(*) FROM trips")[[1]], 150010L)
      expect_setequal(db_query(db, "SELECT name FROM datafiles")$name,
                      basename(files))
      expect_identical(db_query(db, "PRAGMA integrity_check")[[1]], "ok")
    }
  }
})

test_that("a store into a database another store is creating waits for it", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  first <- entry_lo_file(dir, "lo-1.csv", 150000)
  second <- entry_lo_file(dir, "lo-2.csv", 10, first = 1e6)
  store <- start_r_process(sprintf(
    "cycledock::store_trips(%s, %s, 'lo')", deparse(db), deparse(first)))
  wait_until(function() {
    any(grepl("reading file 1/1", readLines(store$out, warn = FALSE), fixed = TRUE))
  })
  report <- store_trips(db, c(first, second), "lo", quiet = TRUE)
  wait_until(function() file.exists(store$done))
  expect_identical(report$note, c("already stored", ""))
  expect_identical(db_query(db, "SELECT COUNT(*) FROM trips")[[1]], 150010L)
  expect_identical(db_query(db, "PRAGMA integrity_check")[[1]], "ok")
})

test_that("register_files() takes the next free id under a second caller, and refuses a taken one", {
  db <- local_db()
  register_files(db, c("a.csv", "b.csv"), "ny")
  expect_error(register_files(db, c("c.csv", "d.csv"), "ny", first_id = 2),
               "Unable to record data file c.csv: id 2 is taken in datafiles",
               fixed = TRUE, class = "cycledock_error")
  expect_identical(register_files(db, "c.csv", "ny"), 4L)
  expect_identical(db_query(db, "SELECT id, name FROM datafiles ORDER BY id"),
                   data.frame(id = 1:3, name = c("a.csv", "b.csv", "c.csv")))
})

test_that("each single step waits at most its timeout for a held database, and checks it", {
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  trip <- entry_lo_file(dir, "lo-a.csv", 3)
  store_trips(db, entry_lo_file(dir, "lo-0.csv", 2, first = 50), "lo", quiet = TRUE)
  steps <- list(
    create_db = function(timeout) create_db(db, timeout = timeout),
    import_trips = function(timeout) {
      import_trips(db, trip, "lo", quiet = TRUE, timeout = timeout)
    },
    import_stations = function(timeout) {
      import_stations(db, data.frame(id = 1, name = "A", lon = 1, lat = 2), "ny",
                      timeout = timeout)
    },
    register_files = function(timeout) register_files(db, "x.csv", "ny", timeout = timeout),
    create_indexes = function(timeout) create_indexes(db, "trips", "bike_id", timeout = timeout),
    create_city_index = function(timeout) create_city_index(db, rebuild = TRUE, timeout = timeout),
    remove_files = function(timeout) remove_files(db, "lo-0.csv", "lo", timeout = timeout))
  for (name in names(steps)) {
    for (bad in list(-1, NA_real_, "5", c(1, 2))) {
      expect_error(steps[[name]](bad), "`timeout` must be one number of seconds",
                   fixed = TRUE, class = "cycledock_error", label = name)
    }
  }
  before <- db_state(db)
  release <- locked_by("BEGIN IMMEDIATE;")(db, environment())
  for (name in names(steps)) {
    took <- system.time(err <- expect_error(steps[[name]](0.5), class = "cycledock_error",
                                            label = name))[["elapsed"]]
    expect_match(conditionMessage(err), paste0(
      "^database ", regex_escape(db), " is busy: another connection holds it ",
      "\\(waited 0\\.[5-9] s\\)$"), label = name)
    expect_lt(took, 3, label = name)
  }
  release()
  expect_identical(db_state(db), before)
})

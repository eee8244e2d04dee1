# store_trips() beside other processes: a second store, a held database,
# a kill, a full disk during the index builds and a long reader.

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

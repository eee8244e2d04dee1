# An interrupt of store_trips(): before the commit it rolls back, from the
# commit on the call completes.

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

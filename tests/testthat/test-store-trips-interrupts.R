# An interrupt of store_trips(): before the commit it rolls back, from the
# commit on the call completes.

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

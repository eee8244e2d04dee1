# A database another process holds: the call waits out its busy timeout,
# fails with SQLite's reason and leaves the database as it was. One case
# to a file, so that parallel test processes wait side by side.

test_that("a database another process is writing to: the insert fails", {
  case <- hostile("a database another process is writing to: the insert fails",
                  lo_import, hold = locked_by("BEGIN IMMEDIATE;"),
                  error = "^Unable to insert trip into trips table: database is locked \\(file <file>, line 2\\)$")
  check_hostile(case)
})

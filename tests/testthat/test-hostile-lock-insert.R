# A database another process holds: the call waits out its busy timeout,
# fails with SQLite's reason and leaves the database as it was. One case
# to a file, so that parallel test processes wait side by side.

test_that("a database another process is writing to: the insert fails", {
  case <- hostile("a database another process is writing to: the insert fails",
                  trip_import("lo", lines_file(c(lo_header, lo_lines)), timeout = 1),
                  hold = locked_by("BEGIN IMMEDIATE;"),
                  error = "^database .* is busy: another connection holds it \\(waited [0-9.]+ s\\)$")
  check_hostile(case)
})

# A database another process holds: the call waits out its busy timeout,
# fails with SQLite's reason and leaves the database as it was. One case
# to a file, so that parallel test processes wait side by side.

test_that("a database locked for writing by another process", {
  case <- hostile("a database locked for writing by another process",
                  trip_import("ny", lines_file(c(ny_header, ny_lines)),
                              timeout = 1),
                  hold = locked_by("BEGIN EXCLUSIVE;"),
                  error = "^database .* is busy: another connection holds it \\(waited [0-9.]+ s\\)$")
  check_hostile(case)
})

# A database another process holds: the call waits out its busy timeout,
# fails with SQLite's reason and leaves the database as it was. One case
# to a file, so that parallel test processes wait side by side.

test_that("a locked database: station list", {
  case <- hostile("a locked database: station list", station_import(data.frame(id = 1, name = "A", lon = -77, lat = 38),
                                 timeout = 1),
                  hold = locked_by("BEGIN IMMEDIATE;"),
                  error = "^database .* is busy: another connection holds it \\(waited [0-9.]+ s\\)$")
  check_hostile(case)
})

# Reading back: read_trips() against DBI::dbReadTable() and DBI::dbGetQuery()
# of the same rows, each in its own Rscript process under /usr/bin/time
# (elapsed seconds and peak resident memory), with the size of the data frame
# each returns. The baseline route loads the packages and reads nothing: what
# R itself takes.
#
#   Rscript bench/read.R [ROWS]            # makes the database and runs all
#   Rscript bench/read.R route ROUTE DB    # one route (used by the above)
#
# cycledock is found through R_LIBS (or the library that runs this script).

args <- commandArgs(trailingOnly = TRUE)

read_route <- function(route, db) {
  con <- DBI::dbConnect(RSQLite::SQLite(), db)
  on.exit(DBI::dbDisconnect(con))
  loadNamespace("cycledock")
  invisible(gc(reset = TRUE))
  heap <- sum(gc()[, 2])
  started <- proc.time()[["elapsed"]]
  trips <- switch(route,
    baseline = data.frame(),
    read_trips = cycledock::read_trips(db),
    read_trips_utc = cycledock::read_trips(db, tz = "UTC"),
    read_trips_3 = cycledock::read_trips(db, columns = c("city", "start_time",
                                                          "duration_s")),
    dbReadTable = DBI::dbReadTable(con, "trips"),
    dbGetQuery = DBI::dbGetQuery(con, "SELECT * FROM trips ORDER BY id"),
    dbGetQuery_view = DBI::dbGetQuery(con, "SELECT * FROM trips_clean ORDER BY id"))
  seconds <- proc.time()[["elapsed"]] - started
  # R's heap at its fullest during the read, beyond what it held before.
  peak <- sum(gc()[, 6]) - heap
  cat(nrow(trips), seconds, as.numeric(utils::object.size(trips)), peak, "\n")
}

# ROWS trips of seven cities, with the value forms the cities store.
make_db <- function(db, rows) {
  cycledock::create_db(db)
  con <- DBI::dbConnect(RSQLite::SQLite(), db)
  on.exit(DBI::dbDisconnect(con))
  DBI::dbExecute(con, sprintf(paste(
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d)",
    "INSERT INTO trips (city, trip_duration, start_time, stop_time,",
    "start_station_id, end_station_id, bike_id, user_type, birth_year, gender)",
    "SELECT c, CAST(CASE c WHEN 'dc' THEN 600000 + i %% 9000",
    "WHEN 'la' THEN 10 + i %% 30 WHEN 'ph' THEN 10 + i %% 30 ELSE 600 + i %% 900 END",
    "AS TEXT), datetime('2017-01-01', '+' || (i * 30) || ' seconds'),",
    "datetime('2017-01-01', '+' || (i * 30 + 600) || ' seconds'),",
    "c || (i %% 700), c || ((i * 7) %% 700), CAST(i %% 20000 AS TEXT),",
    "CASE WHEN c = 'lo' THEN NULL ELSE CAST(i %% 2 AS TEXT) END,",
    "CASE WHEN c IN ('ny', 'bo', 'ch') THEN CAST(1940 + i %% 60 AS TEXT) END,",
    "CASE WHEN c IN ('ny', 'bo', 'ch') THEN CAST(i %% 3 AS TEXT) END",
    "FROM (SELECT i, substr('nybochdclolaph', 1 + 2 * (i %% 7), 2) AS c FROM n)"),
    rows))
}

if (length(args) >= 1 && args[1] == "route") {
  read_route(args[2], args[3])
} else {
  rows <- if (length(args) >= 1) as.integer(args[1]) else 1000000L
  db <- tempfile("cycledock-read-", fileext = ".sqlite")
  on.exit(unlink(db), add = TRUE)
  make_db(db, rows)
  script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(),
                                                  value = TRUE)))
  cat(sprintf("%-16s %9s %9s %10s %14s %12s\n", "route", "rows", "seconds",
              "frame MB", "R heap peak MB", "process MB"))
  for (route in c("baseline", "dbReadTable", "dbGetQuery", "dbGetQuery_view", "read_trips",
                  "read_trips_utc", "read_trips_3")) {
    log <- tempfile()
    out <- system2("/usr/bin/time", c("-v", "Rscript", shQuote(script), "route",
                                      route, shQuote(db)),
                   stdout = TRUE, stderr = log)
    peak <- as.numeric(sub(".*: ", "", grep("Maximum resident", readLines(log),
                                            value = TRUE)))
    unlink(log)
    got <- as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
    cat(sprintf("%-16s %9d %9.2f %10.1f %14.1f %12.1f\n", route,
                as.integer(got[1]), got[2], got[3] / 2^20, got[4], peak / 1024))
  }
}

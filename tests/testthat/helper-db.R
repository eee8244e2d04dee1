# Shared helpers: call a registered routine, make databases and trip files,
# read stored rows back.

routine <- function(name, ...) {
  .Call(paste0("_cycledock_", name), ..., PACKAGE = "cycledock")
}

# A fresh database in a temporary file, removed when the calling test ends.
local_db <- function(env = parent.frame()) {
  path <- withr::local_tempfile(fileext = ".sqlite", .local_envir = env)
  routine("rcpp_create_sqlite3_db", path)
  path
}

# Writes `lines` (header first) as a trip file with the given line ending.
local_trip_file <- function(lines, eol = "\n", env = parent.frame(),
                            fileext = ".csv") {
  path <- withr::local_tempfile(fileext = fileext, .local_envir = env)
  con <- file(path, "wb")
  writeBin(charToRaw(paste0(paste(lines, collapse = eol), eol)), con)
  close(con)
  path
}

# An RSQLite connection, closed when the calling test ends.
local_connection <- function(path, env = parent.frame()) {
  con <- DBI::dbConnect(RSQLite::SQLite(), path)
  withr::defer(DBI::dbDisconnect(con), envir = env)
  con
}

db_query <- function(path, sql, params = NULL) {
  con <- DBI::dbConnect(RSQLite::SQLite(), path)
  on.exit(DBI::dbDisconnect(con))
  DBI::dbGetQuery(con, sql, params = params)
}

# Stored trips without the id, every value as text (NA for SQL NULL).
stored_trips <- function(path) {
  rows <- db_query(path, paste(
    "SELECT city, CAST(trip_duration AS TEXT) AS trip_duration, start_time,",
    "stop_time, start_station_id, end_station_id, bike_id, user_type,",
    "birth_year, gender FROM trips ORDER BY id"))
  rows
}

# Imports `lines` of one city quietly into a fresh database; returns the
# database path with the routine's count as attribute "count".
import_lines <- function(lines, city, eol = "\n", db = NULL,
                         env = parent.frame()) {
  if (is.null(db)) db <- local_db(env)
  file <- local_trip_file(lines, eol = eol, env = env)
  count <- routine("rcpp_import_to_trip_table", db, file, city, TRUE)
  structure(db, count = count)
}

# The bundled example DC station list: its path, and as store_trips() takes it.
example_dc_list <- system.file("extdata", "example-stations-dc.csv",
                               package = "cycledock")
example_dc_stations <- function() {
  list <- utils::read.csv(system.file("extdata", "example-stations-dc.csv",
                                      package = "cycledock"))
  data.frame(id = list$TERMINAL_NUMBER, name = list$ADDRESS,
             lon = list$LONGITUDE, lat = list$LATITUDE)
}

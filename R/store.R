# The single steps of storing trips: thin wrappers of the registered routines
# that check their arguments first. Each routine checks the locks of this
# session and the file itself before it opens it, and does all its waiting
# within `timeout`.

#' Create a cycledock database
#'
#' Creates the SQLite database file `path` with the empty tables `trips`,
#' `stations` and `datafiles`. A database that already exists is left as it
#' is, with its rows.
#'
#' @param path Path of the database file.
#' @param timeout Seconds to wait, in all, for a database that another
#'   connection holds; then the call fails with "database <path> is busy:
#'   another connection holds it (waited N s)" and stores nothing.
#' @return `path`, invisibly.
#' @seealso [store_trips()], which creates the database when needed.
#' @export
#' @examples
#' db <- tempfile(fileext = ".sqlite")
#' create_db(db)
#' db_summary(db)
#' unlink(db)
create_db <- function(path, timeout = 60) {
  path <- check_db(path, sys.call(), create = TRUE)
  check_timeout(timeout, sys.call())
  native(rcpp_create_sqlite3_db_timed(path, timeout))
  invisible(path)
}

#' Import trip files of one city
#'
#' Reads the trip files of one city into the `trips` table, in the order
#' given, all in one transaction with the stations that the files describe
#' (for `"ny"`, `"bo"`, `"la"` and `"ph"`): when one file fails, or the call
#' is interrupted, nothing of the call is stored. Files are not recorded in
#' `datafiles`: only [store_trips()] keeps trips and their records together
#' (and reads archives and skips files already stored). A file imported
#' here and recorded with [register_files()] in a second call is stored
#' twice by a later [store_trips()] when the second call never ran.
#'
#' Only regular files are read: a FIFO, a device or a zero-byte file ("is
#' empty: an interrupted download?") is an error, and so is a file whose
#' last line has no line end and fewer fields than its header ("ends inside
#' a line: is the file complete?").
#'
#' Washington DC trips are stored only between stations that `stations`
#' holds for `"dc"`: import the DC station list with [import_stations()]
#' first.
#'
#' @param path Path of an existing database (see [create_db()]).
#' @param files Paths of trip files (`.csv`, header line first).
#' @param city City code: a `code` of [cities()], such as `"ny"`.
#' @param quiet `FALSE` prints one progress line per file.
#' @param timeout Seconds to wait, in all, for a database that another
#'   connection holds; then the call fails with "database <path> is busy:
#'   another connection holds it (waited N s)" and stores nothing.
#' @return The number of trips stored, invisibly: an integer, or a double
#'   past `.Machine$integer.max`.
#' @export
#' @examples
#' db <- tempfile(fileext = ".sqlite")
#' create_db(db)
#' import_trips(db, example_files("lo"), "lo")
#' unlink(db)
import_trips <- function(path, files, city, quiet = FALSE, timeout = 60) {
  path <- path.expand(check_db(path, sys.call()))
  check_city(city)
  if (is.character(files) && length(files) == 0) {
    stop_arg("files", "names no file", sys.call())
  }
  check_files(files)
  zips <- files[grepl("\\.zip$", files, ignore.case = TRUE)]
  if (length(zips) > 0) {
    stop_arg("files", paste0("names zip archives, which store_trips() unpacks: ",
                             name_list(zips)), sys.call())
  }
  check_flag(quiet, "quiet")
  check_timeout(timeout, sys.call())
  invisible(native(rcpp_import_to_trip_table_timed(path, path.expand(files), city,
                                                   quiet, timeout)))
}

#' Import a station list
#'
#' Adds the stations of a data frame to the `stations` table, each id
#' prefixed with the city code (`"dc"` and `31209` give `dc31209`), in one
#' transaction. One row per station: a station whose prefixed id is already
#' stored takes the list's name and position (rows of it under other names
#' go), and the names it had are kept in the table `station_names`, where
#' the Washington DC reader finds the names older trip files use.
#'
#' The Washington DC trip files give station names or numbers but no
#' coordinates; DC trips are stored only between stations of the DC station
#' list, so import it before the trips (or pass it to [store_trips()]).
#'
#' @inheritParams import_trips
#' @param stations A data frame with the columns `id`, `name`, `lon`
#'   (longitude) and `lat` (latitude); other columns are ignored.
#'   Coordinates must be plain decimal numbers.
#' @return The number of stations that `stations` gained, invisibly, as an
#'   integer.
#' @export
#' @examples
#' db <- tempfile(fileext = ".sqlite")
#' create_db(db)
#' example <- system.file("extdata", "example-stations-dc.csv",
#'                        package = "cycledock")
#' import_stations(db, dc_station_list(example), "dc")
#' unlink(db)
import_stations <- function(path, stations, city, timeout = 60) {
  path <- path.expand(check_db(path, sys.call()))
  check_stations(stations)
  check_city(city)
  check_timeout(timeout, sys.call())
  invisible(native(rcpp_import_stn_df_timed(path, stations, city, timeout)))
}

#' Record data files
#'
#' Adds one row per file name to the `datafiles` table, with running ids
#' from `first_id`. [store_trips()] records the files it imports this way,
#' by file name without directory, and skips them in later calls.
#'
#' @inheritParams import_trips
#' @param files File names to record, stored as given (the files need not
#'   exist).
#' All names are recorded or none: an id that is already taken is an error
#' naming the file ("Unable to record data file ...: id ... is taken in
#' datafiles"), and then no name of the call is recorded.
#'
#' @param first_id Id of the first new row; `NULL` takes one more than the
#'   largest id in `datafiles` (read in the same transaction, so that two
#'   calls at once both record all their names).
#' @return The id that the next row would take, invisibly: an integer, or a
#'   double past `.Machine$integer.max`.
#' @export
#' @examples
#' db <- tempfile(fileext = ".sqlite")
#' create_db(db)
#' register_files(db, c("2015-01.csv", "2015-02.csv"), "ny")
#' unlink(db)
register_files <- function(path, files, city, first_id = NULL, timeout = 60) {
  path <- path.expand(check_db(path, sys.call()))
  check_names(files, "files")
  check_city(city)
  if (!is.null(first_id) &&
      (!is.numeric(first_id) || length(first_id) != 1 || is.na(first_id) ||
       first_id != round(first_id))) {
    stop_arg("first_id", paste0("must be NULL or one whole number, not ",
                                if (is.numeric(first_id) && length(first_id) == 1)
                                  first_id else describe(first_id)), sys.call())
  }
  # Ids are 64-bit in the database; R's numbers hold whole numbers exactly
  # up to 2^53, so the ids given must stay below it.
  if (!is.null(first_id) &&
      (first_id < 1 || first_id > 2^53 - length(files))) {
    stop_arg("first_id", paste0(
      "must be 1 or more and leave room for ", length(files),
      if (length(files) == 1) " id" else " ids", " below 2^53, not ",
      format(first_id, scientific = FALSE)), sys.call())
  }
  check_timeout(timeout, sys.call())
  # NA: one more than the largest id, read by the core (64-bit).
  invisible(native(rcpp_import_to_file_table_timed(
    path, files, city, if (is.null(first_id)) NA_real_ else first_id,
    timeout)))
}

#' Create or rebuild indexes
#'
#' `create_indexes()` creates one index per table and column pair, named
#' `idx_` followed by the table, `_` and the column (with `(`, `)` and blanks
#' turned into `_`). `create_city_index()` creates the index
#' `idx_trips_city` on the city column of `trips`. With `rebuild = TRUE` both
#' rebuild existing indexes of those names instead.
#'
#' An index of that name that exists is passed over, so a call cut short
#' can be run again. All indexes of a call are made in one transaction: when
#' one fails ("Unable to execute index query: " followed by the statement and
#' SQLite's reason, such as "database or disk is full"), or the call is
#' interrupted, none of them is kept. Rebuilding an index that does not
#' exist fails.
#'
#' @inheritParams import_trips
#' @param tables Table names; one name is used for every column.
#' @param columns Column names of the tables, paired by position with
#'   `tables`. A column may be given as a term instead: `date`, `time`,
#'   `datetime`, `julianday`, `unixepoch`, `lower`, `upper`, `length`, `abs`
#'   or `trim` of it (`"date(start_time)"`), and either may be followed by
#'   `COLLATE BINARY`, `NOCASE` or `RTRIM` (`"name COLLATE NOCASE"`) and by
#'   `ASC` or `DESC`. Names are checked against the table's columns and
#'   quoted: any other text is refused ("Unable to create index on ..."),
#'   so no SQL passes through.
#' @param rebuild `TRUE` rebuilds existing indexes instead of creating them.
#' @return The number of indexes created (those that existed are not
#'   counted) or rebuilt, invisibly, as an integer.
#' @export
#' @examples
#' db <- tempfile(fileext = ".sqlite")
#' create_db(db)
#' create_indexes(db, "trips", c("start_station_id", "end_station_id"))
#' create_city_index(db)
#' create_city_index(db, rebuild = TRUE)
#' unlink(db)
create_indexes <- function(path, tables, columns, rebuild = FALSE,
                           timeout = 60) {
  path <- path.expand(check_db(path, sys.call()))
  check_names(tables, "tables")
  check_names(columns, "columns")
  if (length(tables) == 1) tables <- rep(tables, length(columns))
  if (length(tables) != length(columns)) {
    stop_arg("tables", paste0("must hold one name or one per column: ",
                              length(tables), " tables for ", length(columns),
                              " columns"), sys.call())
  }
  check_flag(rebuild, "rebuild")
  check_timeout(timeout, sys.call())
  invisible(native(rcpp_create_db_indexes_timed(path, tables, columns, rebuild,
                                                timeout)))
}

#' @rdname create_indexes
#' @export
create_city_index <- function(path, rebuild = FALSE, timeout = 60) {
  path <- path.expand(check_db(path, sys.call()))
  check_flag(rebuild, "rebuild")
  check_timeout(timeout, sys.call())
  invisible(native(rcpp_create_city_index_timed(path, rebuild, timeout)))
}

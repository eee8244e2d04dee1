#' Remove stored trip files with their trips
#'
#' Removes files that [store_trips()] stored for one city: their trips,
#' their rows in `datafiles` and `file_ledger`, and the stations that only
#' their trips named, with those stations' rows in `station_names`
#' (Washington DC keeps its stations: they are the DC station list its trips
#' are checked against). Everything in one
#' transaction: a name that is not stored fails the call before anything is
#' removed. Storing the files again afterwards gives the database the same
#' trips and stations as storing them once (the trips under new ids).
#'
#' Files recorded without the ledger (by an earlier version, or by
#' [import_trips()] and [register_files()]) cannot be removed: nothing tells
#' their trips apart.
#'
#' @param path Path of the database file.
#' @param names Names of stored files, as `datafiles` records them (without
#'   directory; for an archive, the member's name).
#' @param city The city code the files were stored under.
#' @param timeout Seconds to wait for a database that another connection
#'   holds.
#' @param quiet `TRUE` prints nothing; `FALSE` says what was removed through
#'   [message()].
#' @return Invisibly, a data frame with one row per file removed: `file` and
#'   `trips` (the number of its trips removed).
#' @export
#' @examples
#' db <- tempfile(fileext = ".sqlite")
#' store_trips(db, example_files("lo"), "lo", quiet = TRUE)
#' remove_files(db, basename(example_files("lo"))[1], "lo")
#' store_trips(db, example_files("lo"), "lo") # stores the removed file again
#' unlink(db)
remove_files <- function(path, names, city, timeout = 60, quiet = FALSE) {
  call <- sys.call()
  path <- check_db(path, call)
  check_names(names, "names", call)
  check_city(city, call)
  check_timeout(timeout, call)
  check_flag(quiet, "quiet", call)
  result <- native(rcpp_remove_files(path, city, names, timeout), call)
  removed <- as.data.frame(result$files, stringsAsFactors = FALSE)
  if (!quiet) {
    n <- nrow(removed)
    trips <- sum(removed$trips)
    message(sprintf("removed %d %s of \"%s\" with %s %s %s: %s", n,
                    if (n == 1) "file" else "files", city,
                    if (n == 1) "its" else "their",
                    format(trips, big.mark = ",", scientific = FALSE),
                    if (trips == 1) "trip" else "trips",
                    name_list(removed$file)))
    if (result$stations > 0) {
      message(sprintf("removed %d %s that no trip names any more",
                      result$stations,
                      if (result$stations == 1) "station" else "stations"))
    }
  }
  invisible(removed)
}

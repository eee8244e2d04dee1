#' Paths of the bundled example files
#'
#' Small synthetic trip files of every city, one per layout and quoting
#' style that the readers handle, in the cities' own column layouts, header
#' texts, date forms and line endings: New York unquoted, fully quoted and
#' mixed (and a zip archive of two months), Boston fully quoted and
#' text-quoted, Chicago quoted and unquoted, Washington DC in its three
#' older header layouts and with durations in seconds, London with quoted
#' and unquoted station names (and one older file whose header holds
#' "Logical Terminal", which is passed over) and with durations in
#' milliseconds, Los Angeles and Philadelphia, and the `ride_id` layout of
#' New York, Boston, Chicago and Washington DC.
#'
#' The example DC trip files come with an example DC station list of
#' made-up stations,
#' `system.file("extdata", "example-stations-dc.csv", package = "cycledock")`,
#' in the layout of the DC open-data station list; [dc_station_list()] reads
#' it for [store_trips()]. It is no station list of the city's.
#'
#' @param city `NULL` for the files of all cities, or one city code (a
#'   `code` of [cities()]).
#' @return The paths of the example trip files (`.csv` and `.zip`), sorted
#'   by name.
#' @export
#' @examples
#' basename(example_files())
#' example_files("ny")
example_files <- function(city = NULL) {
  if (!is.null(city)) check_city(city)
  dir <- system.file("extdata", package = "cycledock")
  pattern <- paste0("^(", paste(if (is.null(city)) city_codes() else city,
                                collapse = "|"), ")-.*\\.(csv|zip)$")
  files <- list.files(dir, pattern = pattern, full.names = TRUE)
  files[order(basename(files), method = "radix")]
}

#' Read the Washington DC station list
#'
#' Reads a DC station list in the layout of the city's open-data station
#' list (columns `TERMINAL_NUMBER`, `ADDRESS`, `LONGITUDE` and `LATITUDE`
#' among others, a byte-order mark allowed) into the data frame that
#' [store_trips()] and [import_stations()] take as `stations`. The older DC
#' trip files name stations but give no coordinates, so their trips are
#' stored only between stations of this list: take the list the city
#' publishes. A list imported after another updates the stations it names
#' (their name and position) instead of adding rows; the names they had are
#' kept in `station_names`, so that older trip files that use them are still
#' read.
#'
#' The package bundles a small synthetic list of made-up stations, for the
#' example trip files only:
#' `system.file("extdata", "example-stations-dc.csv", package = "cycledock")`.
#' Real trip files stored against it lose most of their trips.
#'
#' @param file Path of the station list.
#' @return A data frame with the columns `id` (the terminal number, text),
#'   `name`, `lon` and `lat` (numbers), one row per station.
#' @export
#' @examples
#' example <- system.file("extdata", "example-stations-dc.csv",
#'                        package = "cycledock")
#' stations <- dc_station_list(example)
#' head(stations)
#' db <- tempfile(fileext = ".sqlite")
#' store_trips(db, example_files("dc"), "dc", stations = stations, quiet = TRUE)
#' unlink(db)
dc_station_list <- function(file) {
  if (missing(file)) {
    stop_arg("file", paste0(
      "is missing: name the DC station list to read, such as the city's ",
      "open-data station list (the bundled example list, of made-up ",
      "stations, is system.file(\"extdata\", \"example-stations-dc.csv\", ",
      "package = \"cycledock\"))"), sys.call())
  }
  call <- sys.call()
  check_string(file, "file", call)
  check_files(path.expand(file), "file", call)
  list <- native(utils::read.csv(path.expand(file), colClasses = "character",
                                 fileEncoding = "UTF-8-BOM",
                                 check.names = FALSE), call)
  dc <- station_list_forms[[1]]
  wanted <- c(id = dc$id, name = dc$name, lon = dc$lon, lat = dc$lat)
  missing <- setdiff(wanted, names(list))
  if (length(missing) > 0) {
    stop_arg("file", paste0("is not a DC station list: it lacks the columns ",
                            paste(missing, collapse = ", "), " (", file, ")"),
             call)
  }
  coordinate <- function(x) suppressWarnings(as.numeric(x))
  stations <- data.frame(id = trimws(list$TERMINAL_NUMBER),
                         name = list$ADDRESS,
                         lon = coordinate(list$LONGITUDE),
                         lat = coordinate(list$LATITUDE))
  bad <- is.na(stations$lon) | is.na(stations$lat) | !nzchar(stations$id)
  if (any(bad)) {
    stop_arg("file", paste0("holds stations without a terminal number or ",
                            "coordinates, in lines ", name_list(which(bad) + 1),
                            " (", file, ")"), call)
  }
  stations
}

#' The cities cycledock reads
#'
#' One row per city, as the package's native library knows them; every city
#' code an argument takes is one of `code`. A database made by
#' [create_db()] or [store_trips()] holds the same rows in its table
#' `cities`.
#'
#' @return A data frame with the columns `code` (the city code, such as
#'   `"ny"`), `name`, `time_zone` (the zone of the city's published clock
#'   times, one of [OlsonNames()]), `seconds_per_unit` (the unit of the
#'   stored `trip_duration`: 1 for seconds, 0.001 for milliseconds, 60 for
#'   minutes) and `needs_station_list` (`TRUE` where older files name
#'   stations that only the city's station list places, see
#'   [dc_station_list()]).
#' @export
#' @examples
#' cities()
cities <- function() {
  table <- city_table()
  table[c("code", "name", "time_zone", "seconds_per_unit",
          "needs_station_list")]
}

# Stations: the rows of a station list checked before they are stored, and
# the stations read back for maps.

# A coordinate as a number, NA when it is missing, not a plain number or out
# of `range`.
coordinate_value <- function(x, range) {
  if (is.factor(x)) x <- as.character(x)
  value <- if (is.numeric(x)) {
    as.numeric(x)
  } else if (is.character(x)) {
    # The plain decimals that the store writes as numbers.
    plain <- grepl("^-?[0-9]+(\\.[0-9]+)?([eE][+-]?[0-9]+)?$", x)
    ifelse(plain, suppressWarnings(as.numeric(x)), NA_real_)
  } else {
    rep(NA_real_, length(x))
  }
  value[!is.finite(value) | value < range[1] | value > range[2]] <- NA_real_
  value
}

# Every row of a station list has an id and a longitude and latitude that are
# numbers on the globe; the first row that has not is named.
check_station_rows <- function(stations, call) {
  id <- if (is.factor(stations$id)) as.character(stations$id) else stations$id
  no_id <- is.na(id) | !nzchar(trimws(as.character(id)))
  lon <- coordinate_value(stations$lon, c(-180, 180))
  lat <- coordinate_value(stations$lat, c(-90, 90))
  bad <- which(no_id | is.na(lon) | is.na(lat))
  if (length(bad) == 0) return(invisible(stations))
  i <- bad[1]
  what <- if (no_id[i]) "has no id" else {
    column <- if (is.na(lon[i])) "lon" else "lat"
    paste0("has a `", column, "` that is not a ",
           if (column == "lon") "longitude" else "latitude", " (",
           format(stations[[column]][i]), ")")
  }
  shown <- if (no_id[i]) "" else paste0(" (id \"", id[i], "\")")
  more <- if (length(bad) > 1) paste0("; ", length(bad) - 1, " more rows ",
                                      "like it, in ", name_list(bad[-1])) else ""
  stop_arg("stations", paste0(
    "row ", i, shown, " ", what, more, ". Coordinates must be decimal ",
    "numbers: correct or drop the rows (dc_station_list(file) reads the DC ",
    "list with its coordinates as numbers)."), call)
}

#' Read the stations of a database
#'
#' One row per station that the database holds, with its name and position,
#' ready for a map or to join with counts by station (see [trip_counts()]).
#'
#' The rows of the view `stations_clean`: one row per station, with its
#' latest name and position (the names it had before are in the table
#' `station_names`). Coordinates published as `0` for both, which some
#' cities use for depots and test stations, are `NA`, as are those of
#' stations whose files give names only (London, Chicago before 2020) until
#' a station list places them ([store_stations()]).
#'
#' @inheritParams read_trips
#' @param sf `TRUE` returns an `sf` object of points (longitude and latitude
#'   on WGS 84, EPSG 4326), which needs the package `sf`; stations without
#'   coordinates are empty points.
#' @return A data frame with the columns `city`, `id` (the station id as
#'   `read_trips()` and `trip_counts()` give it), `name`, `lon` and `lat`
#'   (numbers), ordered by city and id; with `sf = TRUE` an `sf` object with
#'   the same columns and a `geometry`.
#' @export
#' @examples
#' db <- tempfile(fileext = ".sqlite")
#' store_trips(db, example_files("ph"), "ph", quiet = TRUE)
#' head(read_stations(db, "ph"))
#' if (requireNamespace("sf", quietly = TRUE)) {
#'   read_stations(db, "ph", sf = TRUE)
#' }
#' unlink(db)
read_stations <- function(path, city = NULL, sf = FALSE, timeout = 60) {
  call <- sys.call()
  check_cities(city, call)
  check_flag(sf, "sf", call)
  if (sf && !requireNamespace("sf", quietly = TRUE)) {
    stop(cycledock_condition(paste0(
      "`sf = TRUE` needs the package sf: install it (install.packages(\"sf\") ",
      "or the system's r-cran-sf), or read the stations with sf = FALSE"), call))
  }
  filter <- if (!is.null(city)) {
    paste0(" WHERE city IN (", paste(rep("?", length(city)), collapse = ", "), ")")
  }
  sql <- paste0("SELECT city, stn_id AS id, name, longitude AS lon, ",
                "latitude AS lat FROM stations_clean", filter)
  rows <- with_db(path, timeout, call, function(con, file) {
    have <- schema_names(con)
    if (!"stations" %in% have) {
      stop_arg("path", "holds no table stations: is it a cycledock database?",
               call)
    }
    if (!"stations_clean" %in% have) {
      if (is.null(file)) {
        stop_arg("path", paste0("holds no view stations_clean (a database ",
                                "made by an earlier version): create_db() on ",
                                "its file adds it"), call)
      }
      rcpp_create_sqlite3_db(file)
    }
    DBI::dbGetQuery(con, sql, params = if (!is.null(city)) as.list(city))
  })
  stations <- rows[c("city", "id", "name", "lon", "lat")]
  stations <- stations[order(stations$city, stations$id, method = "radix"), ]
  rownames(stations) <- NULL
  if (!sf) return(stations)
  sf::st_as_sf(stations, coords = c("lon", "lat"), crs = 4326,
               na.fail = FALSE, remove = FALSE)
}

# Station lists as the cities publish them, stored in one call.

# The published CSV forms of station lists: the columns of each (any one of
# the alternatives, letter case and blanks around names aside) and the
# cities that publish it. Coordinates are optional where a form may lack
# them.
station_list_forms <- list(
  list(form = "DC open-data station list", cities = "dc",
       id = "TERMINAL_NUMBER", name = "ADDRESS", lon = "LONGITUDE",
       lat = "LATITUDE", placed = TRUE),
  list(form = "Divvy station list", cities = "ch", id = "id", name = "name",
       lon = "longitude", lat = "latitude", placed = TRUE),
  list(form = "station table", cities = c("la", "ph"),
       id = c("Station_ID", "Station ID", "Kiosk ID", "Kiosk_ID"),
       name = c("Station_Name", "Station Name", "Kiosk Name", "Kiosk_Name"),
       lon = c("Longitude", "Lon"), lat = c("Latitude", "Lat"),
       placed = FALSE)
)

folded <- function(x) tolower(trimws(x))

# The column of `table` that is one of `choices`, or NULL.
form_column <- function(table, choices) {
  at <- match(folded(choices), folded(names(table)))
  at <- at[!is.na(at)]
  if (length(at) == 0) NULL else table[[at[1]]]
}

# The form whose id and name columns the table has.
find_form <- function(table) {
  for (form in station_list_forms) {
    if (!is.null(form_column(table, form$id)) &&
        !is.null(form_column(table, form$name))) {
      return(form)
    }
  }
  NULL
}

read_csv_list <- function(file, call) {
  native(utils::read.csv(file, colClasses = "character",
                         fileEncoding = "UTF-8-BOM", check.names = FALSE,
                         na.strings = character()), call)
}

# The rows of a CSV list in `form` as id, name, lon, lat texts; a list whose
# form places its stations must place every row.
csv_stations <- function(table, form, file, call) {
  text_column <- function(choices) {
    column <- form_column(table, choices)
    if (is.null(column)) rep("", nrow(table)) else trimws(column)
  }
  stations <- data.frame(id = text_column(form$id),
                         name = form_column(table, form$name),
                         lon = text_column(form$lon),
                         lat = text_column(form$lat))
  if (form$placed) {
    missing <- c(form$lon[1], form$lat[1])[c(
      is.null(form_column(table, form$lon)),
      is.null(form_column(table, form$lat)))]
    if (length(missing) > 0) {
      stop_arg("file", paste0("is not a ", form$form, ": it lacks the columns ",
                              paste(missing, collapse = ", "), " (", file, ")"),
               call)
    }
  }
  stations
}

gbfs_text <- function(x) {
  if (is.null(x)) return("")
  # GBFS 3 gives texts per language: the first.
  if (is.list(x)) return(if (length(x) > 0) gbfs_text(x[[1]]$text) else "")
  as.character(x)
}

gbfs_number <- function(x) {
  if (is.null(x) || !is.numeric(x)) return("")
  format(x, digits = 15, scientific = FALSE, trim = TRUE)
}

# A GBFS station_information.json: its stations, and its time.
gbfs_stations <- function(file, call) {
  if (!requireNamespace("jsonlite", quietly = TRUE)) {
    stop(cycledock_condition(paste0(
      "a GBFS file needs the package jsonlite: install it ",
      "(install.packages(\"jsonlite\") or the system's r-cran-jsonlite)"), call))
  }
  feed <- tryCatch(jsonlite::fromJSON(file, simplifyVector = FALSE),
                   error = function(e) NULL)
  stations <- if (is.list(feed) && is.list(feed$data)) feed$data$stations
  if (!is.list(stations)) {
    stop_arg("file", paste0("is not a GBFS station_information.json: it ",
                            "holds no data.stations (", file, ")"), call)
  }
  # The short name is the id trip files use where a feed gives one.
  id <- vapply(stations, function(s) {
    short <- gbfs_text(s$short_name)
    if (nzchar(short)) short else gbfs_text(s$station_id)
  }, "")
  list(stations = data.frame(
    id = trimws(id),
    name = vapply(stations, function(s) gbfs_text(s$name), ""),
    lon = vapply(stations, function(s) gbfs_number(s$lon), ""),
    lat = vapply(stations, function(s) gbfs_number(s$lat), "")),
    updated = feed$last_updated)
}

# A time as the city's clock text "YYYY-MM-DD HH:MM:SS"; NULL stays NULL.
list_time_text <- function(x, city, arg, call) {
  if (is.null(x)) return(NULL)
  zone <- city_table()$time_zone[city_table()$code == city]
  if (is.numeric(x) && length(x) == 1 && !is.na(x)) {
    x <- as.POSIXct(x, origin = "1970-01-01", tz = "UTC")
  }
  if (is.character(x) && length(x) == 1 &&
      grepl("^[0-9]{4}-[0-9]{2}-[0-9]{2}T", x)) {
    # RFC 3339, as GBFS 3 writes it: the offset tells the instant.
    offset <- regmatches(x, regexpr("([+-][0-9]{2}:?[0-9]{2}|Z)$", x))
    local <- as.POSIXct(substr(x, 1, 19), format = "%Y-%m-%dT%H:%M:%S",
                        tz = "UTC")
    if (length(offset) == 1 && offset != "Z") {
      sign <- if (substr(offset, 1, 1) == "-") -1 else 1
      digits <- gsub("[^0-9]", "", offset)
      local <- local - sign * (as.numeric(substr(digits, 1, 2)) * 3600 +
                                 as.numeric(substr(digits, 3, 4)) * 60)
    }
    x <- local
  }
  if (inherits(x, "Date") && length(x) == 1 && !is.na(x)) {
    return(paste(format(x, "%Y-%m-%d"), "00:00:00"))
  }
  if (inherits(x, "POSIXct") && length(x) == 1 && !is.na(x)) {
    return(format(x, "%Y-%m-%d %H:%M:%S", tz = zone))
  }
  if (is.character(x) && length(x) == 1 && !is.na(x)) {
    if (grepl("^[0-9]{4}-[0-9]{2}-[0-9]{2}$", x)) return(paste(x, "00:00:00"))
    if (grepl("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$", x)) {
      return(x)
    }
  }
  stop_arg(arg, paste0("must be one date or time: a Date, a POSIXct or a ",
                       "text \"YYYY-MM-DD\" or \"YYYY-MM-DD HH:MM:SS\" (the ",
                       "city's clock), not ", describe(x)), call)
}

#' Store a city's published station list
#'
#' Reads a station list in one of the forms the cities publish and stores
#' it in one transaction: each station becomes the one row of its id in
#' `stations` (the city code before the id, as trip files are keyed), and
#' every name it had is kept in `station_names`. A station stored before
#' takes the list's name and position unless trips were seen under another
#' name later than the list; a list stored again changes nothing.
#'
#' The forms, told from the file's contents:
#' * Washington DC's open-data station list (`TERMINAL_NUMBER`, `ADDRESS`,
#'   `LATITUDE`, `LONGITUDE`), for `"dc"`: the list [dc_station_list()]
#'   reads;
#' * Chicago's `Divvy_Stations_*` files (`id`, `name`, `latitude`,
#'   `longitude`), for `"ch"`;
#' * the Los Angeles and Philadelphia station tables (`Station_ID` or
#'   `Kiosk ID`, `Station_Name` or `Kiosk Name`, with or without
#'   coordinates), for `"la"` and `"ph"`: they name the stations their trip
#'   files give by number only;
#' * a GBFS `station_information.json` of any city (needs the package
#'   jsonlite): the id is the station's `short_name` where the feed gives
#'   one (the id New York's, Boston's, Chicago's and DC's trip files use),
#'   else its `station_id`.
#'
#' @inheritParams store_trips
#' @param file Path of the station list.
#' @param as_of When the list was valid: a `Date`, a `POSIXct`, or a text
#'   `"YYYY-MM-DD"` or `"YYYY-MM-DD HH:MM:SS"` on the city's clock. It is
#'   what `station_names` records as when the names were seen, and it
#'   decides against the times of stored trips which name is the latest.
#'   By default a GBFS file's `last_updated`, else the time of the call:
#'   give it for an old list stored after newer trips.
#' @param quiet `TRUE` prints nothing.
#' @return The number of stations the database gained, invisibly.
#' @export
#' @examples
#' db <- tempfile(fileext = ".sqlite")
#' example <- system.file("extdata", "example-stations-dc.csv",
#'                        package = "cycledock")
#' store_stations(db, example, "dc")
#' head(read_stations(db, "dc"))
#' unlink(db)
store_stations <- function(path, file, city, as_of = NULL, timeout = 60,
                           quiet = FALSE) {
  call <- sys.call()
  path <- path.expand(check_db(path, call, create = TRUE))
  check_string(file, "file", call)
  file <- path.expand(file)
  check_files(file, "file", call)
  check_city(city, call)
  check_timeout(timeout, call)
  check_flag(quiet, "quiet", call)
  as_of <- list_time_text(as_of, city, "as_of", call)

  first <- readLines(file, n = 1, warn = FALSE, encoding = "UTF-8")
  if (length(first) == 1 && grepl("^(\ufeff)?\\s*[{[]", first)) {
    feed <- gbfs_stations(file, call)
    stations <- feed$stations
    form <- list(form = "GBFS station_information.json",
                 cities = city_codes())
    if (is.null(as_of)) as_of <- tryCatch(
      list_time_text(feed$updated, city, "as_of", call), error = function(e) NULL)
  } else {
    table <- read_csv_list(file, call)
    form <- find_form(table)
    if (is.null(form)) {
      stop_arg("file", paste0(
        "is no station list of a known form: the DC open-data list, a Divvy ",
        "station list, a Los Angeles or Philadelphia station table or a GBFS ",
        "station_information.json (", file, ")"), call)
    }
    stations <- csv_stations(table, form, file, call)
  }
  if (!city %in% form$cities) {
    stop_arg("file", paste0("is a ", form$form, " of ",
                            paste0("\"", form$cities, "\"", collapse = " or "),
                            ", not of \"", city, "\" (", file, ")"), call)
  }
  check_list_rows(stations, form, file, call)
  added <- native(rcpp_store_station_list(path, stations, city,
                                          if (is.null(as_of)) "" else as_of,
                                          timeout), call)
  if (!quiet) {
    message(nrow(stations), " station", if (nrow(stations) != 1) "s",
            " of the ", form$form, " stored for \"", city, "\", ", added,
            " new")
  }
  invisible(added)
}

# Every row has an id, and coordinates that are both plain decimals on the
# globe or both absent (and present where the form places every station).
check_list_rows <- function(stations, form, file, call) {
  no_id <- !nzchar(stations$id)
  lon <- coordinate_value(stations$lon, c(-180, 180))
  lat <- coordinate_value(stations$lat, c(-90, 90))
  absent <- !nzchar(stations$lon) & !nzchar(stations$lat)
  unplaced <- is.na(lon) | is.na(lat)
  bad <- no_id | (unplaced & (!absent | isTRUE(form$placed)))
  if (any(bad)) {
    stop_arg("file", paste0("holds stations without an id or readable ",
                            "coordinates, in rows ", name_list(which(bad)),
                            " (", file, ")"), call)
  }
}

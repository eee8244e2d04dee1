# Reading the database back, through DBI and RSQLite.

as_utc <- function(x) {
  as.POSIXct(as.character(x), tz = "UTC", format = "%Y-%m-%d %H:%M:%OS")
}

#' Summarise a cycledock database
#'
#' One row per city that the database holds trips, stations or files of.
#'
#' @inheritParams import_trips
#' @return A data frame with the columns `city`, `trips`, `stations`,
#'   `files` (integers) and `first_start` and `last_start`, the earliest and
#'   latest trip start time (POSIXct in UTC; see [read_trips()]). Cities
#'   come in the order `"ny"`, `"bo"`, `"ch"`, `"dc"`, `"lo"`, `"la"`,
#'   `"ph"`.
#' @export
#' @examples
#' db <- tempfile(fileext = ".sqlite")
#' store_trips(db, example_files("lo"), "lo", quiet = TRUE)
#' db_summary(db)
#' unlink(db)
db_summary <- function(path) {
  path <- path.expand(check_db(path))
  counts <- with_connection(path, function(con) {
    list(
      trips = DBI::dbGetQuery(con, paste(
        "SELECT city, COUNT(*) AS n, MIN(NULLIF(start_time, '')) AS first,",
        "MAX(NULLIF(start_time, '')) AS last FROM trips GROUP BY city")),
      stations = DBI::dbGetQuery(con,
        "SELECT city, COUNT(*) AS n FROM stations GROUP BY city"),
      files = DBI::dbGetQuery(con,
        "SELECT city, COUNT(*) AS n FROM datafiles GROUP BY city"))
  })
  cities <- unique(c(counts$trips$city, counts$stations$city, counts$files$city))
  cities <- cities[order(match(cities, city_codes), cities)]
  count_of <- function(table) {
    n <- table$n[match(cities, table$city)]
    as.integer(ifelse(is.na(n), 0L, n))
  }
  at <- match(cities, counts$trips$city)
  data.frame(city = as.character(cities), trips = count_of(counts$trips),
             stations = count_of(counts$stations),
             files = count_of(counts$files),
             first_start = as_utc(counts$trips$first[at]),
             last_start = as_utc(counts$trips$last[at]))
}

# A start-time bound as stored text, and its comparison. A day as `to`
# includes the whole day.
time_bound <- function(x, arg, upper, call) {
  bad <- function() {
    stop_arg(arg, paste0("must be NULL, a Date, a POSIXct time or a text such ",
                         "as \"2015-07-01\" or \"2015-07-01 08:30:00\""), call)
  }
  if (length(x) != 1 || is.na(x)) bad()
  if (is.character(x) && grepl("^[0-9]{4}-[0-9]{2}-[0-9]{2}$", x)) {
    x <- as.Date(x, optional = TRUE)
    if (is.na(x)) bad()
  }
  if (inherits(x, "Date")) {
    if (upper) return(list(op = "<", value = format(x + 1, "%Y-%m-%d 00:00:00")))
    return(list(op = ">=", value = format(x, "%Y-%m-%d 00:00:00")))
  }
  if (is.character(x)) {
    x <- as.POSIXct(x, tz = "UTC", optional = TRUE,
                    tryFormats = c("%Y-%m-%d %H:%M:%OS", "%Y-%m-%d %H:%M"))
    if (is.na(x)) bad()
  }
  if (!inherits(x, "POSIXt")) bad()
  list(op = if (upper) "<=" else ">=",
       value = format(as.POSIXct(x), "%Y-%m-%d %H:%M:%S", tz = "UTC"))
}

#' Read trips back
#'
#' Reads the `trips` table, optionally only some cities and a range of start
#' times, ordered as stored.
#'
#' Times are stored as the cities publish them, in their own local clock
#' time, without a time zone. They are returned as POSIXct labelled UTC, so
#' that no time zone or clock change shifts them; `from` and `to` are
#' compared with the stored texts in the same way (a POSIXct in another time
#' zone is first turned into UTC).
#'
#' @inheritParams import_trips
#' @param city `NULL` for all cities, or a vector of city codes.
#' @param from,to `NULL`, or the earliest and latest start time: a POSIXct
#'   time, a Date, or a text `"YYYY-MM-DD"` or `"YYYY-MM-DD HH:MM:SS"`. A day
#'   given as `to` includes that whole day.
#' @return A data frame with one row per trip: `id` (integer), `city`,
#'   `trip_duration` (numeric, in the city's unit: seconds for most,
#'   milliseconds for `"dc"`, minutes for `"la"` and `"ph"`), `start_time`
#'   and `stop_time` (POSIXct in UTC), `start_station_id`, `end_station_id`
#'   and `bike_id` (text), and `user_type`, `birth_year` and `gender`
#'   (text, as each city stores them; `NA` where a city publishes none).
#' @export
#' @examples
#' db <- tempfile(fileext = ".sqlite")
#' store_trips(db, example_files("lo"), "lo", quiet = TRUE)
#' trips <- read_trips(db, "lo", from = "2016-10-01", to = "2016-10-01")
#' head(trips)
#' unlink(db)
read_trips <- function(path, city = NULL, from = NULL, to = NULL) {
  call <- sys.call()
  path <- path.expand(check_db(path, call))
  where <- character()
  params <- list()
  if (!is.null(city)) {
    if (!is.character(city) || length(city) == 0 || anyNA(city) ||
        !all(city %in% city_codes)) {
      stop_arg("city", paste0("must be NULL or city codes out of ",
                              paste0("\"", city_codes, "\"", collapse = ", ")),
               call)
    }
    where <- c(where, paste0("city IN (", paste(rep("?", length(city)),
                                                collapse = ", "), ")"))
    params <- c(params, as.list(city))
  }
  for (bound in list(list(x = from, arg = "from", upper = FALSE),
                     list(x = to, arg = "to", upper = TRUE))) {
    if (is.null(bound$x)) next
    b <- time_bound(bound$x, bound$arg, bound$upper, call)
    where <- c(where, paste("start_time", b$op, "?"))
    params <- c(params, list(b$value))
  }
  sql <- paste(
    "SELECT id, city,",
    "CASE WHEN typeof(trip_duration) IN ('integer', 'real')",
    "THEN CAST(trip_duration AS REAL) END AS trip_duration,",
    "CAST(start_time AS TEXT) AS start_time, CAST(stop_time AS TEXT) AS stop_time,",
    "start_station_id, end_station_id, bike_id, user_type, birth_year, gender",
    "FROM trips",
    if (length(where) > 0) paste("WHERE", paste(where, collapse = " AND ")),
    "ORDER BY id")
  trips <- db_get(path, sql, if (length(params) > 0) unname(params))
  trips$id <- as.integer(trips$id)
  trips$trip_duration <- as.numeric(trips$trip_duration)
  trips$start_time <- as_utc(trips$start_time)
  trips$stop_time <- as_utc(trips$stop_time)
  text <- c("city", "start_station_id", "end_station_id", "bike_id",
            "user_type", "birth_year", "gender")
  trips[text] <- lapply(trips[text], as.character)
  trips
}

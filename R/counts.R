# Counting trips in SQLite: every grouping is a fixed SQL expression chosen by
# name from `count_keys`, and every filter value is a bound parameter, so no
# text of the caller ever becomes SQL.

# The clock text of the start, "" read as missing.
count_clock <- "NULLIF(start_time, '')"

# `by` name, its SQL expression over `trips_clean`, and how the value is read.
count_keys <- list(
  city = list(sql = "city", read = as.character),
  year = list(sql = sprintf("CAST(substr(%s, 1, 4) AS INTEGER)", count_clock),
              read = as.integer),
  month = list(sql = sprintf("substr(%s, 1, 7)", count_clock),
               read = function(x) as.Date(ifelse(is.na(x), NA, paste0(x, "-01")))),
  week = list(sql = sprintf("date(substr(%s, 1, 10), '-6 days', 'weekday 1')",
                            count_clock),
              read = function(x) as.Date(x)),
  day = list(sql = sprintf("substr(%s, 1, 10)", count_clock),
             read = function(x) as.Date(x)),
  weekday = list(sql = sprintf("CAST(strftime('%%w', substr(%s, 1, 10)) AS INTEGER)",
                               count_clock),
                 read = function(x) {
                   factor(weekday_names[(as.integer(x) + 6L) %% 7L + 1L],
                          levels = weekday_names)
                 }),
  hour = list(sql = sprintf("CAST(substr(%s, 12, 2) AS INTEGER)", count_clock),
              read = as.integer),
  start_station = list(sql = "start_station_id", read = as.character),
  end_station = list(sql = "end_station_id", read = as.character),
  member = list(sql = "member", read = as.logical))

weekday_names <- c("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")

check_by <- function(by, call) {
  if (!is.character(by) || length(by) == 0 || anyNA(by) ||
      !all(by %in% names(count_keys)) || anyDuplicated(by)) {
    stop_arg("by", paste0("must be distinct names out of ",
                          paste0("\"", names(count_keys), "\"", collapse = ", "),
                          ", not ", if (is.character(by) && length(by) > 0) {
                            paste0("\"", by, "\"", collapse = ", ")
                          } else describe(by)), call)
  }
  invisible(by)
}

check_cities <- function(city, call) {
  codes <- city_codes()
  if (!is.null(city) && (!is.character(city) || length(city) == 0 ||
                         anyNA(city) || !all(city %in% codes))) {
    stop_arg("city", paste0("must be NULL or city codes out of ",
                            paste0("\"", codes, "\"", collapse = ", ")), call)
  }
  invisible(city)
}

# The WHERE clause of a count and its parameters. A Date or a text bound is a
# clock time, the same in every city; a POSIXct bound is an instant, compared
# with each trip's start instant. The city stays open to its indexes, which
# lead with it.
count_filter <- function(city, from, to, call) {
  bounds <- list()
  if (!is.null(from)) bounds$from <- time_bound(from, "from", FALSE, "UTC", call)
  if (!is.null(to)) bounds$to <- time_bound(to, "to", TRUE, "UTC", call)
  trip_filter(city, bounds, local = TRUE, by_time = FALSE)
}

# Runs a count query on `db`, after the same checks as read_trips(): a
# database of an earlier version given as a path is migrated first, its
# views being what the query reads.
count_query <- function(db, sql, params, timeout, call) {
  with_db(db, timeout, call, function(con, file) {
    if (!"trips" %in% schema_names(con)) {
      stop_arg("path", "holds no table trips: is it a cycledock database?", call)
    }
    check_schema_version(con, file, call)
    DBI::dbGetQuery(con, sql, params = params)
  }, add_views = TRUE)
}

count_column <- function(n) {
  if (length(n) > 0 && max(n) > .Machine$integer.max) as.numeric(n) else
    as.integer(n)
}

#' Count trips
#'
#' Counts trips by any of their city, start time, stations and rider type,
#' in SQLite, without reading the trips into R.
#'
#' The times are the cities' own clock times as stored: `"hour"` is the hour
#' of the day on the city's clock, `"day"` its date. Counts by station are
#' also by city (station ids are the city's own), and use the index that the
#' store keeps for them: counting New York's station pairs needs no pass over
#' the trips themselves. Trips without a value for a key (a London bike not
#' docked has no end station) are counted in a group with `NA`.
#'
#' @inheritParams read_trips
#' @param by The keys to count by, any of `"city"`, `"year"`, `"month"` (the
#'   first day of the month, a Date), `"week"` (its Monday, a Date), `"day"`
#'   (a Date), `"weekday"` (a factor `"Mon"` to `"Sun"`), `"hour"` (0 to 23),
#'   `"start_station"`, `"end_station"` (station ids as in [read_trips()])
#'   and `"member"` (logical). `c("start_station", "end_station")` counts
#'   station pairs.
#' @param from,to `NULL`, or the earliest and latest start time: a Date or a
#'   text `"YYYY-MM-DD"` or `"YYYY-MM-DD HH:MM:SS"` is compared with each
#'   city's clock time, a POSIXct time is an instant (the same moment in
#'   every city). A day given as `to` includes that whole day.
#' @return A data frame with one column per key of `by` (with `city` first
#'   when `by` names a station) and `n`, the number of trips (integer), one
#'   row per combination that has trips, ordered by the keys.
#' @seealso [trip_matrix()] for station pairs as a square table.
#' @export
#' @examples
#' db <- tempfile(fileext = ".sqlite")
#' store_trips(db, example_files("ny"), "ny", quiet = TRUE)
#' store_trips(db, example_files("lo"), "lo", quiet = TRUE)
#' trip_counts(db, by = c("city", "year"))
#' head(trip_counts(db, by = c("city", "hour"), city = "ny"))
#' trip_counts(db, by = "member", from = "2017-07-01", to = "2017-07-31")
#' unlink(db)
trip_counts <- function(path, by = "city", city = NULL, from = NULL, to = NULL,
                        timeout = 60) {
  call <- sys.call()
  check_by(by, call)
  check_cities(city, call)
  filter <- count_filter(city, from, to, call)
  if (any(c("start_station", "end_station") %in% by)) by <- union("city", by)
  # Stations after the city and before the rest: the order of the index.
  group <- c(intersect(c("city", "start_station", "end_station"), by),
             setdiff(by, c("city", "start_station", "end_station")))
  keys <- vapply(group, function(key) count_keys[[key]]$sql, "")
  sql <- paste("SELECT", paste(keys, "AS", group, collapse = ", "),
               ", COUNT(*) AS n FROM trips_clean", filter$sql,
               "GROUP BY", paste(group, collapse = ", "))
  counts <- count_query(path, sql, filter$params, timeout, call)
  out <- lapply(by, function(key) count_keys[[key]]$read(counts[[key]]))
  names(out) <- by
  out$n <- count_column(counts$n)
  # Sorted in R, where weekdays start on Monday and missing values come last;
  # the radix sort orders texts by their bytes, as SQLite does.
  rows <- do.call(order, c(unname(out[by]), method = "radix"))
  out <- lapply(out, function(x) x[rows])
  structure(out, class = "data.frame", row.names = .set_row_names(length(rows)))
}

#' Count trips between stations
#'
#' The origin-destination counts of one city: how many trips went from each
#' station to each other, counted in SQLite. Trips without a start or an end
#' station are left out.
#'
#' @inheritParams trip_counts
#' @param city One city code.
#' @param matrix `FALSE` for a data frame of the pairs that have trips, `TRUE`
#'   for a square integer matrix with a row and a column for every station
#'   that starts or ends a trip (zero where no trip went).
#' @return With `matrix = FALSE`, a data frame with the columns
#'   `start_station`, `end_station` and `n`, ordered by station ids; with
#'   `matrix = TRUE`, a matrix whose rows are start stations and whose columns
#'   are end stations (the `dimnames` named `start_station` and
#'   `end_station`), stations ordered by id.
#' @seealso [trip_counts()]; [read_stations()] for the stations' positions.
#' @export
#' @examples
#' db <- tempfile(fileext = ".sqlite")
#' store_trips(db, example_files("ph"), "ph", quiet = TRUE)
#' pairs <- trip_matrix(db, "ph")
#' head(pairs[order(-pairs$n), ])
#' m <- trip_matrix(db, "ph", matrix = TRUE)
#' dim(m)
#' unlink(db)
trip_matrix <- function(path, city, from = NULL, to = NULL, matrix = FALSE,
                        timeout = 60) {
  call <- sys.call()
  check_city(city, call)
  check_flag(matrix, "matrix", call)
  filter <- count_filter(city, from, to, call)
  sql <- paste("SELECT start_station_id AS start_station,",
               "end_station_id AS end_station, COUNT(*) AS n FROM trips_clean",
               filter$sql, "AND start_station_id <> ''",
               "AND end_station_id <> ''",
               "GROUP BY city, start_station_id, end_station_id",
               "ORDER BY start_station_id, end_station_id")
  pairs <- count_query(path, sql, filter$params, timeout, call)
  pairs$n <- count_column(pairs$n)
  if (!matrix) return(pairs)
  stations <- sort(unique(c(pairs$start_station, pairs$end_station)),
                   method = "radix")
  m <- base::matrix(0L, length(stations), length(stations),
                    dimnames = list(start_station = stations,
                                    end_station = stations))
  if (!is.integer(pairs$n)) storage.mode(m) <- "double"
  m[cbind(match(pairs$start_station, stations),
          match(pairs$end_station, stations))] <- pairs$n
  m
}

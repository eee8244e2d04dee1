# Reading the database back, through DBI and RSQLite.

as_utc <- function(x) {
  as.POSIXct(as.character(x), tz = "UTC", format = "%Y-%m-%d %H:%M:%OS")
}

# The package's one RSQLite opener: read and write, never creating the
# file, waiting up to `timeout` seconds for a database another connection
# holds, and without RSQLite's PRAGMA synchronous (which warns while a store
# holds the file, and matters only to writers).
db_connect <- function(path, timeout) {
  con <- DBI::dbConnect(RSQLite::SQLite(), path, flags = RSQLite::SQLITE_RW,
                        synchronous = NULL)
  RSQLite::sqliteSetBusyHandler(con, as.integer(min(timeout * 1000,
                                                    .Machine$integer.max)))
  con
}

# Runs `f(con)` on `db`: a connection as it is (left open), or a database
# path, opened for the call and closed afterwards. A path is first checked
# by the core (this session's locks, SQLite's view of the file; with
# `add_views`, the views an earlier version lacked are added).
with_db <- function(db, timeout, call, f, add_views = FALSE) {
  check_timeout(timeout, call)
  if (inherits(db, "SQLiteConnection")) {
    if (!DBI::dbIsValid(db)) stop_arg("path", "is a closed connection", call)
    return(native(f(db, NULL), call))
  }
  path <- check_db(db, call)
  native({
    rcpp_check_database(path, timeout, add_views)
    con <- db_connect(path, timeout)
    on.exit(DBI::dbDisconnect(con))
    f(con, path)
  }, call)
}

#' Summarise a cycledock database
#'
#' One row per city that the database holds trips, stations or files of.
#'
#' @param path Path of an existing database, or an open
#'   `SQLiteConnection` to one (left open).
#' @param timeout Seconds to wait for a database that another connection
#'   is writing to, before giving up. Applies to the connection opened for
#'   a path; a connection passed in keeps its own setting.
#' @return A data frame with the columns `city`, `trips`, `stations`,
#'   `files` (integers) and `first_start` and `last_start`, the earliest and
#'   latest trip start time (POSIXct, clock time labelled UTC; see
#'   [read_trips()]). Cities come in the order of [cities()].
#' @export
#' @examples
#' db <- tempfile(fileext = ".sqlite")
#' store_trips(db, example_files("lo"), "lo", quiet = TRUE)
#' db_summary(db)
#' unlink(db)
db_summary <- function(path, timeout = 60) {
  call <- sys.call()
  # One statement, so that all counts come from one state of the database.
  # A database a killed first store left may hold none of the tables yet.
  rows <- with_db(path, timeout, call, function(con, file) {
    have <- schema_names(con)
    parts <- c(
      trips = paste("SELECT 'trips' AS tab, city, COUNT(*) AS n,",
                    "MIN(NULLIF(start_time, '')) AS first,",
                    "MAX(NULLIF(start_time, '')) AS last FROM trips GROUP BY city"),
      stations = paste("SELECT 'stations' AS tab, city, COUNT(*) AS n, NULL AS",
                       "first, NULL AS last FROM stations GROUP BY city"),
      datafiles = paste("SELECT 'files' AS tab, city, COUNT(*) AS n, NULL AS",
                        "first, NULL AS last FROM datafiles GROUP BY city"))
    parts <- parts[names(parts) %in% have]
    if (length(parts) == 0 && length(have) > 0) {
      stop_arg("path", paste("holds none of the tables trips, stations and",
                             "datafiles: is it a cycledock database?"), call)
    }
    if (length(parts) == 0) {
      return(data.frame(tab = character(), city = character(), n = integer(),
                        first = character(), last = character()))
    }
    DBI::dbGetQuery(con, paste(parts, collapse = " UNION ALL "))
  })
  counts <- split(rows[c("city", "n", "first", "last")],
                  factor(rows$tab, c("trips", "stations", "files")))
  cities <- unique(c(counts$trips$city, counts$stations$city, counts$files$city))
  cities <- cities[order(match(cities, city_codes()), cities)]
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

# A start-time bound as an instant, with its comparison: a Date or a text is
# a clock time of `zone` ("UTC" for clock time labelled UTC), read by the
# core's rule. A day as `to` includes the whole day.
time_bound <- function(x, arg, upper, zone, call) {
  bad <- function() {
    stop_arg(arg, paste0("must be NULL, a Date, a POSIXct time or a text such ",
                         "as \"2015-07-01\" or \"2015-07-01 08:30:00\""), call)
  }
  # is.na() of a function warns: only atomic values are looked at.
  if (!is.atomic(x) || length(x) != 1 || is.na(x)) bad()
  instant <- inherits(x, "POSIXt")
  if (is.character(x) && grepl("^[0-9]{4}-[0-9]{2}-[0-9]{2}$", x)) {
    x <- as.Date(x, optional = TRUE)
    if (is.na(x)) bad()
  }
  if (inherits(x, "Date")) {
    day <- as.numeric(if (upper) x + 1 else x) * 86400
    return(list(op = if (upper) "<" else ">=",
                at = rcpp_clock_instants(day, zone), instant = FALSE))
  }
  if (is.character(x)) {
    x <- as.POSIXct(x, tz = "UTC", optional = TRUE,
                    tryFormats = c("%Y-%m-%d %H:%M:%OS", "%Y-%m-%d %H:%M"))
    if (is.na(x)) bad()
    x <- .POSIXct(rcpp_clock_instants(as.numeric(x), zone), tz = zone)
  }
  if (!inherits(x, "POSIXt")) bad()
  list(op = if (upper) "<=" else ">=", at = as.numeric(as.POSIXct(x)),
       instant = instant)
}

clock_text <- function(at, zone) {
  format(.POSIXct(at, tz = zone), "%Y-%m-%d %H:%M:%S")
}


trip_columns <- c("id", "city", "duration_s", "start_time", "stop_time",
                  "start_station_id", "end_station_id", "bike_id", "member",
                  "birth_year", "gender", "ride_id", "rideable_type",
                  "start_lat", "start_lng", "end_lat", "end_lng")

# The database reads the times as seconds, so R parses no text. A column of
# `side` (the view's values from trip_details) is read only while that
# table holds a row, so that a database without side rows looks up none for
# each trip; the test is made once, within the query's own read.
select_of <- function(column, side = character()) {
  if (column %in% c("start_time", "stop_time")) {
    return(sprintf("CAST(unixepoch(%s) AS REAL) AS %s", column, column))
  }
  if (column %in% side) {
    return(sprintf("CASE WHEN EXISTS (SELECT 1 FROM trip_details) THEN %s END AS %s",
                   column, column))
  }
  column
}

# The view's columns that come from trip_details: those of that table.
side_columns <- function(con) {
  names <- DBI::dbGetQuery(con, "SELECT name FROM pragma_table_info('trip_details')")$name
  setdiff(names, "trip_id")
}

# The R type each column is read into.
trip_column_type <- function(column) {
  switch(column, id = , member = , birth_year = , gender = "integer",
         duration_s = , start_time = , stop_time = , start_lat = ,
         start_lng = , end_lat = , end_lng = "double", "character")
}

# Runs the query in chunks into vectors of the final length, so that no more
# than one chunk is held twice (a whole fetch would be). `count_sql` gives
# the length; rows that a concurrent writer adds meanwhile still fit.
# `convert` turns each chunk (a list of columns) into what is kept: values
# converted, rows left out; its columns are of `types`.
fetch_columns <- function(con, sql, count_sql, params, columns,
                          types = vapply(columns, trip_column_type, ""),
                          convert = identity, chunk = 65536L) {
  total <- DBI::dbGetQuery(con, count_sql, params = params)[[1]]
  out <- lapply(types, function(type) vector(type, total))
  names(out) <- columns
  result <- DBI::dbSendQuery(con, sql, params = params)
  on.exit(DBI::dbClearResult(result))
  filled <- 0
  repeat {
    part <- DBI::dbFetch(result, n = chunk)
    if (nrow(part) == 0) break
    part <- convert(as.list(part))
    k <- length(part[[1]])
    if (k == 0) next
    at <- filled + seq_len(k)
    for (column in columns) out[[column]][at] <- part[[column]]
    filled <- filled + k
    # The chunks are garbage now: collected at once, R's heap would grow by
    # several of them before its own collection, to more than the result.
    rm(part)
    invisible(gc(full = FALSE))
  }
  if (filled < total) out <- lapply(out, function(x) x[seq_len(filled)])
  out
}

# The WHERE term and parameters that keep the trips of `city` (NULL: every
# city), and the rows of the city table it names.
city_filter <- function(city) {
  if (is.null(city)) return(list(where = character(), params = list(),
                                 cities = city_table()))
  table <- city_table()
  list(where = paste0("city IN (", paste(rep("?", length(city)), collapse = ", "),
                      ")"),
       params = as.list(city), cities = table[table$code %in% city, ])
}

# The WHERE terms and parameters that keep the trips of `city` whose start
# lies within `bounds` (of time_bound()). With `local`, a Date or text bound
# is a clock time, compared with the stored clock text. Any other bound is an
# instant, compared with the view's `start_utc` within a range of clock text
# that holds it in every zone of the cities (two hours wider than their
# offsets, which a clock change moves by one), so that the start-time index
# serves it (without `exact`, the caller tests the instants itself). With
# `by_time`, the city is tested on the rows that range finds
# (`+city` keeps the planner off the city index, which would read a city's
# whole history for a month) and a range open at one end is closed.
trip_filter <- function(city, bounds, local, by_time, exact = TRUE) {
  kept <- city_filter(city)
  where <- kept$where
  if (length(bounds) > 0 && by_time && length(where) > 0) {
    where <- paste0("+", where)
  }
  params <- kept$params
  zones <- unique(kept$cities$time_zone)
  for (bound in bounds) {
    if (local && !bound$instant) {
      where <- c(where, paste("start_time", bound$op, "?"))
      params <- c(params, list(clock_text(bound$at, "UTC")))
      next
    }
    lower <- bound$op == ">="
    clocks <- vapply(zones, function(zone) {
      clock_text(bound$at + if (lower) -7200 else 7200, zone)
    }, "")
    where <- c(where, paste("start_time", if (lower) ">=" else "<=", "?"))
    params <- c(params, list(if (lower) min(clocks) else max(clocks)))
    if (exact) {
      where <- c(where, paste("start_utc", bound$op, "?"))
      params <- c(params, list(bound$at))
    }
  }
  # A range open at one end looks to the planner like most of the table; a
  # trip without a readable start time lies within no bound anyway.
  if (by_time && length(bounds) > 0) {
    ops <- vapply(bounds, `[[`, "", "op")
    if (!">=" %in% ops) where <- c(where, "start_time >= '0000-01-01 00:00:00'")
    if (all(ops == ">=")) where <- c(where, "start_time <= '9999-12-31 23:59:59'")
  }
  list(sql = if (length(where) > 0) paste("WHERE", paste(where, collapse = " AND ")),
       params = if (length(params) > 0) unname(params))
}

# A database of this package's schema version, as the core writes it: an
# older one given as a path is migrated (by the core, in one transaction);
# given as a connection, the message says how. A newer one is refused.
check_schema_version <- function(con, file, call) {
  version <- DBI::dbGetQuery(con, "PRAGMA user_version")[[1]]
  known <- rcpp_schema_version()
  if (version > known) {
    stop_arg("path", paste0(
      "is a database of schema version ", version, ", made by a newer ",
      "version of cycledock than this one (which knows versions up to ",
      known, "): update cycledock to read it"), call)
  }
  has_view <- "trips_clean" %in% schema_names(con)
  if (version == known && has_view) return(invisible())
  if (is.null(file) && version < known) {
    stop_arg("path", paste0(
      "is a database of schema version ", version, ", made by an earlier ",
      "version of cycledock (this one reads version ", known, "): ",
      "create_db() or store_trips() on its file migrates it, keeping its rows"),
      call)
  }
  if (is.null(file)) {
    stop_arg("path", "holds no view trips_clean: create_db() on its file adds it",
             call)
  }
  rcpp_create_sqlite3_db(file)
  invisible()
}

schema_names <- function(con) {
  DBI::dbGetQuery(con, paste("SELECT name FROM sqlite_master WHERE type IN",
                             "('table', 'view')"))$name
}

# The query of read_trips(): its SQL, the count's, their parameters, the
# columns it reads, and how the times are read.
trips_query <- function(city, from, to, columns, tz, call) {
  local <- tz == "local"
  zone <- if (local) "UTC" else tz
  bounds <- list()
  if (!is.null(from)) bounds$from <- time_bound(from, "from", FALSE, zone, call)
  if (!is.null(to)) bounds$to <- time_bound(to, "to", TRUE, zone, call)
  # The exact test of an instant bound is made in R, on the instants
  # computed for the rows anyway: the view would search zone_offsets for
  # every row, in the count and again in the rows.
  filter <- trip_filter(city, bounds, local, by_time = TRUE, exact = FALSE)
  instants <- Filter(function(bound) !local || bound$instant, bounds)
  # Instants need the city, a stop its start.
  needed <- columns
  if ((!local && any(c("start_time", "stop_time") %in% columns)) ||
      length(instants) > 0) {
    needed <- union(needed, c("city", "start_time"))
  }
  needed <- trip_columns[trip_columns %in% needed]
  select <- function(side = character()) {
    paste("SELECT", paste(vapply(needed, select_of, "", side = side), collapse = ", "),
          "FROM trips_clean", filter$sql, "ORDER BY id")
  }
  list(sql = select(), select = select,
       count_sql = paste("SELECT COUNT(*) FROM trips_clean", filter$sql),
       params = filter$params, needed = needed, local = local, zone = zone,
       cities = city_filter(city)$cities, instants = instants)
}

#' Read trips back
#'
#' Reads the analysis-ready trips (the view `trips_clean`), optionally only
#' some cities, columns and a range of start times, ordered as stored.
#'
#' Times are stored as the cities publish them, in their own local clock
#' time, without a time zone. By default (`tz = "UTC"`) each city's clock
#' times are read in its own zone (the `time_zone` of [cities()]) and
#' returned as instants, shown in `tz` (any zone of [OlsonNames()]): trips
#' of different cities compare and sort by the moment they started, and
#' `from` and `to` are instants too (a Date or a text is taken in `tz`), so
#' one bound means the same moment in every city. With `tz = "local"` the
#' times are each city's clock time labelled UTC, so that no time zone or
#' clock change shifts them (the default of earlier versions), and a Date or
#' text bound is compared with the clock times. A POSIXct bound is an
#' instant in every mode, compared with each trip's start instant.
#'
#' Clock times become instants by one rule, the one that gives the stored
#' durations of files that publish none: a time in the repeated hour of a
#' fall-back day is its first occurrence, and a trip's stop the first
#' occurrence not before its start (01:50 to 01:10 lasted 20 minutes); a
#' time in the spring-forward gap, which no clock showed, is the instant of
#' the change (02:30 in New York on such a day is 03:00 daylight time). Each
#' trip reads the same whichever rows are read with it.
#'
#' The same instants are in the view `trips_clean` for plain SQL and
#' dbplyr: `start_utc` and `stop_utc`, in seconds since 1970-01-01 UTC
#' (`datetime(start_utc, 'unixepoch')` shows one), and `start_date`, the
#' local day of the start as `"YYYY-MM-DD"`. Group by `start_date` for
#' days: in dbplyr, `as.Date(start_time)` becomes SQLite's
#' `CAST(start_time AS DATE)`, which is the year alone. The view computes
#' them from the table `zone_offsets`, each city's clock offsets over time
#' (its gaps and repeated hours marked), which a store writes from the
#' system's zone data. Every bound is served by the start-time index.
#'
#' A database made by an earlier version of the package is migrated on its
#' first read from a path (its views and tables `cities` and
#' `zone_offsets` brought up to this
#' version, its rows kept); given as a connection, it is refused with a
#' message saying so, as is a database of a newer version.
#'
#' @inheritParams db_summary
#' @param city `NULL` for all cities, or a vector of city codes (the `code`
#'   column of [cities()]).
#' @param from,to `NULL`, or the earliest and latest start time: a POSIXct
#'   time, a Date, or a text `"YYYY-MM-DD"` or `"YYYY-MM-DD HH:MM:SS"`. A day
#'   given as `to` includes that whole day.
#' @param columns `NULL` for all columns, or the names of the columns to
#'   read (see Value); reading fewer is faster.
#' @param tz A time zone (one of [OlsonNames()], such as `"UTC"`, the
#'   default) for instants shown in that zone, or `"local"` for the cities'
#'   clock times labelled UTC.
#' @return A data frame with one row per trip: `id` (integer), `city`,
#'   `duration_s` (numeric, seconds), `start_time` and `stop_time`
#'   (POSIXct), `start_station_id`, `end_station_id` and `bike_id` (text),
#'   `member` (logical: `TRUE` for members, `FALSE` for casual riders, `NA`
#'   where the published rider type does not tell; see the README's table),
#'   `birth_year` and `gender` (integers as the city publishes them;
#'   `gender` 1 male, 2 female, 0 unknown), and where the file publishes
#'   them `ride_id` (the city's own id of the trip) and `rideable_type`
#'   (text), and `start_lat`, `start_lng`, `end_lat` and `end_lng` (numeric,
#'   where the trip began and ended). Values a city does not publish are
#'   `NA`; so is the station id of a trip that began or ended away from a
#'   station.
#' @export
#' @examples
#' db <- tempfile(fileext = ".sqlite")
#' store_trips(db, example_files("lo"), "lo", quiet = TRUE)
#' trips <- read_trips(db, "lo", from = "2016-10-01", to = "2016-10-01")
#' head(trips)
#' # The same trips on London's clock.
#' read_trips(db, columns = c("start_time", "duration_s"), tz = "local")[1:3, ]
#' unlink(db)
read_trips <- function(path, city = NULL, from = NULL, to = NULL,
                       columns = NULL, tz = "UTC", timeout = 60) {
  call <- sys.call()
  codes <- city_codes()
  if (!is.null(city) && (!is.character(city) || length(city) == 0 ||
                         anyNA(city) || !all(city %in% codes))) {
    stop_arg("city", paste0("must be NULL or city codes out of ",
                            paste0("\"", codes, "\"", collapse = ", ")), call)
  }
  if (is.null(columns)) columns <- trip_columns
  if (!is.character(columns) || length(columns) == 0 || anyNA(columns) ||
      !all(columns %in% trip_columns) || anyDuplicated(columns)) {
    stop_arg("columns", paste0("must be NULL or names out of ",
                               paste(trip_columns, collapse = ", ")), call)
  }
  if (!is.character(tz) || length(tz) != 1 || is.na(tz) ||
      !(tz == "local" || tz %in% OlsonNames())) {
    stop_arg("tz", "must be \"local\" or a time zone such as \"UTC\"", call)
  }
  query <- trips_query(city, from, to, columns, tz, call)
  needed <- query$needed
  zone <- query$zone
  # Each value by itself, so that a trip reads the same in any selection:
  # the core's conversion, the rule of the view's start_utc and stop_utc.
  # Chunk by chunk, so that no column is held twice.
  instants <- query$instants
  convert_times <- "start_time" %in% needed && (!query$local || length(instants) > 0)
  convert <- function(part) {
    if (convert_times) {
      start <- part$start_time
      cities <- query$cities
      for (i in seq_len(nrow(cities))) {
        rows <- which(part$city == cities$code[i])
        if (length(rows) == 0) next
        zone_i <- cities$time_zone[i]
        start[rows] <- rcpp_clock_instants(part$start_time[rows], zone_i)
        if (!query$local && "stop_time" %in% needed) {
          part$stop_time[rows] <- rcpp_stop_instants(start[rows], part$stop_time[rows],
                                                     zone_i)
        }
      }
      if (!query$local) part$start_time <- start
      if (length(instants) > 0) {
        keep <- !is.na(start)
        for (bound in instants) {
          keep <- keep & switch(bound$op, ">=" = start >= bound$at,
                                "<" = start < bound$at, "<=" = start <= bound$at)
        }
        if (!all(keep)) part <- lapply(part, function(x) x[keep])
      }
    }
    if ("member" %in% needed) part$member <- as.logical(part$member)
    part
  }
  types <- vapply(needed, trip_column_type, "")
  types[needed == "member"] <- "logical"
  trips <- with_db(path, timeout, call, function(con, file) {
    if (!"trips" %in% schema_names(con)) {
      stop_arg("path", "holds no table trips: is it a cycledock database?", call)
    }
    check_schema_version(con, file, call)
    fetch_columns(con, query$select(side_columns(con)), query$count_sql, query$params,
                  needed, types, convert)
  }, add_views = TRUE)
  # Classed in place: the columns are held by `trips` alone.
  for (column in intersect(c("start_time", "stop_time"), needed)) {
    class(trips[[column]]) <- c("POSIXct", "POSIXt")
    attr(trips[[column]], "tzone") <- zone
  }
  trips <- structure(trips[columns], class = "data.frame",
                     row.names = .set_row_names(length(trips[[1]])))
  trips
}

# Counts in SQLite against the same counts made in R from read_trips().

# Example trips of one city per time zone of the city table, stored once.
counts_db <- local({
  path <- NULL
  function() {
    if (is.null(path)) {
      path <<- tempfile(fileext = ".sqlite")
      table <- cities()
      for (city in table$code[!duplicated(table$time_zone)]) {
        store_trips(path, example_files(city), city, quiet = TRUE)
      }
      withr::defer(unlink(path), envir = testthat::teardown_env())
    }
    path
  }
})

# The value of each key computed in R from local clock times.
r_key <- function(trips, key) {
  t <- trips$start_time
  day <- as.Date(format(t, "%Y-%m-%d", tz = "UTC"))
  u <- as.integer(format(day, "%u"))
  switch(key,
    city = trips$city,
    year = as.integer(format(day, "%Y")),
    month = as.Date(format(day, "%Y-%m-01")),
    week = day - (u - 1L),
    day = day,
    weekday = factor(c("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")[u],
                     levels = c("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")),
    hour = as.integer(format(t, "%H", tz = "UTC")),
    start_station = trips$start_station_id,
    end_station = trips$end_station_id,
    member = trips$member)
}

# Counts as a named vector, named by the keys' values.
as_named_counts <- function(keys, n) {
  names(n) <- do.call(paste, c(lapply(keys, as.character), sep = "|"))
  n[order(names(n), method = "radix")]
}

test_that("trip_counts equals counting in R, for every key and pairs of them", {
  db <- counts_db()
  trips <- read_trips(db, tz = "local")
  keys <- c("city", "year", "month", "week", "day", "weekday", "hour",
            "start_station", "end_station", "member")
  cases <- c(as.list(keys), list(c("city", "month"), c("weekday", "hour"),
                                 c("start_station", "end_station"),
                                 c("hour", "member", "city")))
  for (by in cases) {
    got <- trip_counts(db, by = by)
    shown <- if (any(grepl("station", by))) union("city", by) else by
    expect_named(got, c(shown, "n"))
    expect_type(got$n, "integer")
    for (key in shown) {
      expect_identical(class(got[[key]]), class(r_key(trips, key)), label = key)
    }
    expected <- table(do.call(paste, c(lapply(shown, function(k) {
      as.character(r_key(trips, k))
    }), sep = "|")))
    expect_identical(as_named_counts(got[shown], got$n),
                     as_named_counts(list(names(expected)), as.integer(expected)),
                     label = paste(by, collapse = ", "))
    # Rows come in the order of the keys (missing values last).
    expect_identical(do.call(order, c(unname(got[shown]), method = "radix")),
                     seq_len(nrow(got)), label = paste(by, collapse = ", "))
  }
})

# Which of the rows a filter keeps: a Date or text bound against the clock
# time, a POSIXct bound against the instant.
kept_by <- function(case, trips, instants) {
  keep <- if (is.null(case$city)) TRUE else trips$city %in% case$city
  clock <- function(x, upper) {
    if (inherits(x, "Date") || grepl("^[0-9-]{10}$", x)) {
      return(as.POSIXct(format(as.Date(x) + upper), tz = "UTC"))
    }
    as.POSIXct(x, tz = "UTC")
  }
  if (!is.null(case$from)) {
    keep <- keep & if (inherits(case$from, "POSIXct")) {
      as.numeric(instants) >= as.numeric(case$from)
    } else
      trips$start_time >= clock(case$from, 0)
  }
  if (!is.null(case$to)) {
    keep <- keep & if (inherits(case$to, "POSIXct")) {
      as.numeric(instants) <= as.numeric(case$to)
    } else
      if (inherits(case$to, "Date") || grepl("^[0-9-]{10}$", case$to)) {
        trips$start_time < clock(case$to, 1)
      } else trips$start_time <= clock(case$to, 0)
  }
  keep
}

test_that("trip_counts and trip_matrix filter by city and start time", {
  db <- counts_db()
  trips <- read_trips(db, tz = "local")
  instants <- read_trips(db, tz = "UTC")$start_time
  new_york <- as.POSIXct("2017-07-01 00:10", tz = "America/New_York")
  cases <- list(
    list(city = "lo"),
    list(city = c("la", "ny"), from = "2018-10-02"),
    list(from = "2017-07-01 00:10", to = "2017-07-01"),
    list(city = "ny", from = new_york, to = "2017-07-01"),
    list(to = as.Date("2013-07-01")),
    list(from = as.POSIXct("2016-10-03 06:00", tz = "UTC"),
         to = as.POSIXct("2016-10-04 06:00", tz = "UTC")))
  for (case in cases) {
    label <- paste(deparse(case), collapse = " ")
    keep <- kept_by(case, trips, instants)
    expect_gt(sum(keep), 0, label = label)
    got <- do.call(trip_counts, c(list(db, by = c("city", "day")), case))
    expected <- table(paste(trips$city, as.Date(trips$start_time), sep = "|")[keep])
    expect_identical(as_named_counts(got[c("city", "day")], got$n),
                     as_named_counts(list(names(expected)), as.integer(expected)),
                     label = label)
    if (length(case$city) == 1) {
      pairs <- do.call(trip_matrix, c(list(db), case))
      expect_identical(sum(pairs$n), sum(keep), label = label)
    }
  }
  # An instant is each city's own clock time of it.
  expect_identical(trip_counts(db, city = "ny", from = new_york, to = "2017-07-03"),
                   trip_counts(db, city = "ny", from = "2017-07-01 00:10",
                               to = "2017-07-03"))
})

test_that("trip_matrix equals table() of the start and end stations", {
  db <- counts_db()
  for (city in c("ny", "la")) {
    trips <- read_trips(db, city, columns = c("start_station_id", "end_station_id"))
    # A trip without a station at either end is no pair.
    trips <- trips[!is.na(trips$start_station_id) & !is.na(trips$end_station_id), ]
    stations <- sort(unique(unlist(trips)), method = "radix")
    expected <- unclass(table(start_station = factor(trips$start_station_id, stations),
                              end_station = factor(trips$end_station_id, stations)))
    m <- trip_matrix(db, city, matrix = TRUE)
    expect_identical(m, array(as.integer(expected), dim(expected),
                              dimnames(expected)))
    pairs <- trip_matrix(db, city)
    expect_named(pairs, c("start_station", "end_station", "n"))
    expect_identical(pairs$n, m[cbind(pairs$start_station, pairs$end_station)])
    expect_true(all(pairs$n > 0))
    expect_identical(sum(pairs$n), nrow(trips))
  }
  expect_identical(dim(trip_matrix(db, "ph", matrix = TRUE)), c(0L, 0L))
})

test_that("counts by station pair read the store's index alone", {
  db <- counts_db()
  indexes <- db_query(db, "SELECT name FROM sqlite_master WHERE type = 'index'")$name
  expect_true("idx_trips_city_stations_time" %in% indexes)
  plan <- db_query(db, paste(
    "EXPLAIN QUERY PLAN SELECT city, start_station_id, end_station_id,",
    "COUNT(*) FROM trips_clean WHERE city IN (?) AND start_time >= ?",
    "GROUP BY city, start_station_id, end_station_id",
    "ORDER BY city, start_station_id, end_station_id"),
    params = list("ny", "2017-01-01"))$detail
  expect_match(plan, "COVERING INDEX idx_trips_city_stations_time", all = FALSE)
  expect_false(any(grepl("TEMP B-TREE", plan)))
})

test_that("count arguments are checked and name the call", {
  db <- counts_db()
  cases <- list(
    list(quote(trip_counts(db, by = "station")), "`by` must be distinct names out of \"city\""),
    list(quote(trip_counts(db, by = c("hour", "hour"))), "`by` must be distinct"),
    list(quote(trip_counts(db, by = character())), "`by` must be .* not character of length 0"),
    list(quote(trip_counts(db, city = "xx")), "`city` must be NULL or city codes"),
    list(quote(trip_counts(db, from = "July")), "`from` must be NULL, a Date"),
    list(quote(trip_matrix(db, c("ny", "lo"))), "`city` must be one of"),
    list(quote(trip_matrix(db, "ny", matrix = NA)), "`matrix` must be TRUE or FALSE"),
    list(quote(trip_counts(tempfile())), "`path` names no database"))
  for (case in cases) {
    err <- expect_error(eval(case[[1]]), class = "cycledock_error")
    expect_match(conditionMessage(err), case[[2]])
    expect_identical(conditionCall(err)[[1]], case[[1]][[1]])
  }
})

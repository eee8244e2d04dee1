# The analysis-ready views, as any SQLite client sees them: plain SQL on a
# database holding every city's example files.

all_examples_db <- function(env = parent.frame()) {
  db <- withr::local_tempfile(fileext = ".sqlite", .local_envir = env)
  for (city in cities()$code) {
    store_trips(db, example_files(city), city,
                stations = if (city == "dc") dc_station_list(example_dc_list), quiet = TRUE)
  }
  db
}

test_that("the views give seconds, 0/1 members and integer or NULL values", {
  db <- all_examples_db()
  per_city <- db_query(db, paste(
    "SELECT city, COUNT(*) AS n, COUNT(duration_s) AS timed,",
    "MIN(duration_s) AS shortest, MAX(duration_s) AS longest,",
    "TOTAL(typeof(duration_s) NOT IN ('real', 'null')) AS not_real,",
    "TOTAL(member IS NOT NULL AND member NOT IN (0, 1)) AS odd_member,",
    "TOTAL(typeof(member) NOT IN ('integer', 'null')) AS member_type,",
    "TOTAL(typeof(birth_year) NOT IN ('integer', 'null')) AS year_type,",
    "TOTAL(birth_year NOT BETWEEN 1900 AND 2010) AS odd_year,",
    "TOTAL(typeof(gender) NOT IN ('integer', 'null')) AS gender_type,",
    "TOTAL(bike_id = '') AS empty_bike",
    "FROM trips_clean GROUP BY city ORDER BY city"))
  expect_setequal(per_city$city, cities()$code)
  # Every city's trips last from a minute to a day, whatever its unit.
  expect_equal(per_city$timed, per_city$n)
  expect_true(all(per_city$shortest >= 60 & per_city$longest <= 86400),
              label = paste(per_city$city, per_city$shortest, per_city$longest,
                            collapse = "; "))
  zero <- c("odd_year", "not_real", "odd_member", "member_type", "year_type", "gender_type",
            "empty_bike")
  expect_equal(colSums(per_city[zero]), stats::setNames(rep(0, length(zero)), zero))

  # Medians of whole cities sit in one range of seconds.
  medians <- tapply(read_trips(db, columns = c("city", "duration_s"))$duration_s,
                    read_trips(db, columns = "city")$city, stats::median)
  expect_true(all(medians > 300 & medians < 1200), label = toString(medians))

  # What a city publishes is there; what it does not is NULL.
  published <- db_query(db, paste(
    "SELECT city, COUNT(member) AS member, COUNT(birth_year) AS birth_year,",
    "COUNT(gender) AS gender FROM trips_clean GROUP BY city ORDER BY city"))
  has <- function(column) published$city[published[[column]] > 0]
  expect_setequal(has("member"), setdiff(cities()$code, "lo"))
  expect_setequal(has("birth_year"), c("bo", "ch", "ny"))
  expect_setequal(has("gender"), c("bo", "ch", "ny"))
  # "1992.0" and "1992" are one year; the text "NULL" is no year.
  years <- db_query(db, paste(
    "SELECT t.birth_year AS stored, c.birth_year AS clean FROM trips t",
    "JOIN trips_clean c ON c.id = t.id WHERE t.city = 'ny'"))
  expect_equal(years$clean[years$stored %in% "1992.0"][1], 1992L)
  expect_true(all(is.na(years$clean[years$stored %in% c("", "NULL")])))

  stations <- db_query(db, paste(
    "SELECT city, COUNT(*) AS n, SUM(typeof(longitude) = 'real') AS lon,",
    "SUM(typeof(latitude) = 'real') AS lat, MIN(longitude) AS west,",
    "MAX(longitude) AS east FROM stations_clean GROUP BY city"))
  # A position is two numbers or none. London's files name stations only, as
  # do Chicago's before 2020; every other city places all of them.
  expect_equal(stations$lat, stations$lon)
  expect_setequal(stations$city[stations$lon == stations$n],
                  setdiff(cities()$code, c("lo", "ch")))
  expect_equal(stations$lon[stations$city == "lo"], 0)
  expect_gt(stations$lon[stations$city == "ch"], 0)
  expect_true(all(stations$west >= -180 & stations$east <= 180, na.rm = TRUE))
  # Numbers, not texts: the westernmost station of all is in Los Angeles.
  west <- db_query(db, paste("SELECT city FROM stations_clean WHERE longitude",
                             "IS NOT NULL ORDER BY longitude LIMIT 1"))
  expect_identical(west$city, "la")
})

test_that("the views read the stored tables, which stay as they are", {
  db <- all_examples_db()
  counts <- db_query(db, paste(
    "SELECT (SELECT COUNT(*) FROM trips) AS trips,",
    "(SELECT COUNT(*) FROM trips_clean) AS trips_clean,",
    "(SELECT COUNT(*) FROM stations) AS stations,",
    "(SELECT COUNT(*) FROM stations_clean) AS stations_clean"))
  expect_equal(counts$trips_clean, counts$trips)
  expect_equal(counts$stations_clean, counts$stations)
  dc <- db_query(db, paste(
    "SELECT t.trip_duration AS ms, c.duration_s AS s FROM trips t",
    "JOIN trips_clean c ON c.id = t.id WHERE t.city = 'dc' LIMIT 5"))
  expect_equal(dc$s, dc$ms / 1000)
})

test_that("the views compare instants across cities and group by local day", {
  db <- local_db()
  # One moment in every city, on each city's clock, and an evening of the
  # first city west of Greenwich that is the next day in UTC.
  moment <- as.POSIXct("2017-07-01 12:00:00", tz = "UTC")
  table <- cities()
  clock <- function(t, zone) format(t, "%Y-%m-%d %H:%M:%S", tz = zone)
  local <- vapply(table$time_zone, function(zone) clock(moment, zone), "")
  west <- table$code[as.POSIXct(local, tz = "UTC") < moment][1]
  evening <- sprintf("('%s', '2017-07-01 23:00:00', '2017-07-01 23:30:00', 'evening')",
                     west)
  con <- local_connection(db)
  DBI::dbExecute(con, paste(
    "INSERT INTO trips (city, start_time, stop_time, bike_id) VALUES",
    paste(c(sprintf("('%s', '%s', '%s', '%s')", table$code, local,
                    vapply(table$time_zone, function(zone) clock(moment + 1800, zone), ""),
                    table$code), evening), collapse = ", ")))
  same <- DBI::dbGetQuery(con, paste(
    "SELECT bike_id FROM trips_clean WHERE start_utc =",
    "unixepoch('2017-07-01 12:00:00') ORDER BY bike_id"))
  expect_identical(same$bike_id, sort(table$code, method = "radix"))
  days <- DBI::dbGetQuery(con, paste(
    "SELECT city, start_date, COUNT(*) AS n FROM trips_clean",
    "GROUP BY city, start_date ORDER BY city"))
  expect_identical(days, data.frame(city = sort(table$code, method = "radix"),
                                    start_date = "2017-07-01",
                                    n = ifelse(sort(table$code, method = "radix") == west, 2L, 1L)))

  # dbplyr: start_date is the local day (as.Date() of a time text is its
  # year in SQLite).
  skip_if_not_installed("dbplyr")
  per_day <- dplyr::collect(dplyr::count(dplyr::tbl(con, "trips_clean"),
                                         city, start_date))
  expect_identical(as.Date(per_day$start_date[per_day$city == west]),
                   as.Date("2017-07-01"))
  expect_identical(per_day$n[per_day$city == west], 2L)
})

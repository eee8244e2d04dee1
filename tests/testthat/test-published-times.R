# Published time forms and duration units as an analyst reads them back:
# stored rows, trips_clean, the report's counts and note.

la_header <- paste0(
  "trip_id,duration,start_time,end_time,start_station,start_lat,start_lon,",
  "end_station,end_lat,end_lon,bike_id,plan_duration,trip_route_category,",
  "passholder_type,bike_type")
la_trip <- function(id, duration, start, stop) {
  paste(id, duration, start, stop, "3014,34.05,-118.24,3022,34.04,-118.25",
        "6281,30,One Way,Monthly Pass,standard", sep = ",")
}

# `lines` as a file `name` stored for `city` into a new database.
store_lines <- function(lines, city, name = "trips.csv", env = parent.frame()) {
  dir <- withr::local_tempdir(.local_envir = env)
  file <- file.path(dir, name)
  writeLines(lines, file)
  db <- file.path(dir, "trips.sqlite")
  messages <- capture_messages(report <- store_trips(db, file, city))
  list(db = db, report = report, messages = messages)
}

test_that("Los Angeles' first files: ISO times and seconds read right", {
  stored <- store_lines(c(
    la_header,
    la_trip(1, 180, "2016-07-07T04:17:00", "2016-07-07T04:20:00"),
    la_trip(2, 1980, "2016-07-07T04:30:00", "2016-07-07T05:03:00"),
    la_trip(3, 200, "2016-07-07T06:00:00", "2016-07-07T06:03:20")
  ), "la", "Metro_trips_2016_Q3.csv")
  note <- paste("durations read in seconds, not minutes, as they agree with",
                "the start and stop times")
  expect_identical(stored$report$note, note)
  expect_equal(stored$report$stored, 3)
  expect_true(any(grepl(paste0("Metro_trips_2016_Q3.csv: ", note),
                        stored$messages, fixed = TRUE)))
  clean <- db_query(stored$db, paste(
    "SELECT start_time, stop_time, duration_s FROM trips_clean ORDER BY id"))
  expect_identical(clean$start_time, c("2016-07-07 04:17:00",
                                       "2016-07-07 04:30:00",
                                       "2016-07-07 06:00:00"))
  expect_identical(clean$stop_time[1], "2016-07-07 04:20:00")
  expect_equal(clean$duration_s, c(180, 1980, 200))
  expect_false(is.na(db_summary(stored$db)$first_start))
})

test_that("times that are no real date and time skip their line, counted", {
  lines <- c(ny_header, ny_lines)
  bad <- c("hello", "2017-13-45 99:00:00", "2/30/2017 10:00", "")
  for (time in bad) {
    lines <- c(lines, sub("2013-07-01 00:00:00", time, ny_lines[1], fixed = TRUE))
  }
  stored <- store_lines(lines, "ny")
  expect_equal(stored$report$stored, 2)
  expect_equal(stored$report$no_time, 4)
  expect_equal(stored$report$unreadable, 0)
  expect_identical(stored$messages[length(stored$messages)], paste0(
    "stored 2 trips of \"ny\" from 1 new file; 4 lines skipped: 4 no time\n"))
  times <- db_query(stored$db, "SELECT start_time FROM trips")$start_time
  expect_identical(times, c("2013-07-01 00:00:00", "2013-07-01 01:00:00"))
})

test_that("a headerless file is read whole, or refused naming it", {
  stored <- store_lines(ny_lines, "ny", "headerless.csv")
  expect_equal(stored$report$lines, 2)
  expect_equal(stored$report$stored, 2)
  expect_identical(db_query(stored$db, "SELECT bike_id FROM trips")$bike_id,
                   c("16950", "16951"))

  dir <- withr::local_tempdir()
  file <- file.path(dir, "dc-names.csv")
  writeLines(paste0("0h 7m 54s,12/31/2013 23:58,New York Ave,1/1/2014 0:06,",
                    "23rd & E St NW,W01407,Subscriber"), file)
  expect_error(
    store_trips(file.path(dir, "t.sqlite"), file, "dc",
                stations = example_dc_stations(), quiet = TRUE),
    class = "cycledock_error",
    regexp = paste("File dc-names.csv has no header line, and its first line",
                   "is no Washington DC trip of a known layout"))
})

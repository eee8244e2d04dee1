ch_header <- paste0(
  "trip_id,starttime,stoptime,bikeid,tripduration,from_station_id,",
  "from_station_name,to_station_id,to_station_name,usertype,gender,birthyear"
)
ch_quoted_header <- paste0('"', gsub(",", '","', ch_header), '"')

# One stored trip as a named character vector (NA for SQL NULL).
trip_row <- function(...) {
  values <- c(...)
  names(values) <- c("city", "trip_duration", "start_time", "stop_time",
                     "start_station_id", "end_station_id", "bike_id",
                     "user_type", "birth_year", "gender")
  values
}

expect_trips <- function(db, ...) {
  rows <- stored_trips(db)
  expected <- list(...)
  expect_equal(nrow(rows), length(expected))
  for (i in seq_along(expected)) {
    expect_identical(unlist(rows[i, ]), expected[[i]])
  }
}

test_that("unquoted and quoted worked examples are stored", {
  db <- import_lines(c(
    ch_header,
    paste0("1001,6/30/2014 23:57,7/1/2014 0:07,2006,600,131,",
           "Lincoln Ave & Oak St,303,Park Ave & Elm St,Subscriber,Male,1980")
  ), "ch")
  expect_identical(attr(db, "count"), 1L)
  expect_trips(db, trip_row("ch", "600", "2014-06-30 23:57:00",
                            "2014-07-01 00:07:00", "ch131", "ch303", "2006",
                            "1", "1980", "1"))

  for (eol in c("\n", "\r\n")) {
    db <- import_lines(c(
      ch_quoted_header,
      paste0('"1002","2013-06-27 12:11","2013-06-27 12:20","2007","540",',
             '"131","Lincoln Ave & Oak St","303","Park Ave & Elm St",',
             '"Customer","",""'),
      paste0('"1003","9/30/2016 23:59:58","10/1/2016 00:04:03","4959","245",',
             '"69","Damen Ave, North","17","Wood St, East, End",',
             '"Subscriber","Female","1988"')
    ), "ch", eol = eol)
    expect_identical(attr(db, "count"), 2L)
    expect_trips(db,
      trip_row("ch", "540", "2013-06-27 12:11:00", "2013-06-27 12:20:00",
               "ch131", "ch303", "2007", "0", "", ""),
      trip_row("ch", "245", "2016-09-30 23:59:58", "2016-10-01 00:04:03",
               "ch69", "ch17", "4959", "1", "1988", "2"))
  }
})

test_that("dash dates with seconds, genders and short customer lines", {
  head <- "1,2018-06-30 23:59:55,2018-07-01 00:38:10,401,2295,284,A St,340,B St,"
  cases <- data.frame(
    tail = c("Subscriber,Male,1989", "Subscriber,Female,1989",
             "Subscriber,female,1989", "Subscriber,,", "Subscriber,Male",
             "Subscriber", "Customer", "Customer,Male,1989"),
    user_type = c("1", "1", "1", "1", "1", "1", "0", "0"),
    birth_year = c("1989", "1989", "1989", "", "", "", "", ""),
    gender = c("1", "2", "0", "0", "1", "", "", ""),
    stringsAsFactors = FALSE
  )
  db <- import_lines(c(ch_header, paste0(head, cases$tail)), "ch")
  rows <- stored_trips(db)
  expect_identical(rows$start_time, rep("2018-06-30 23:59:55", nrow(cases)))
  expect_identical(rows$stop_time, rep("2018-07-01 00:38:10", nrow(cases)))
  expect_identical(rows$user_type, cases$user_type)
  expect_identical(rows$birth_year, cases$birth_year)
  expect_identical(rows$gender, cases$gender)
})

test_that("a line ending before the user type is skipped as too few fields", {
  db <- local_db()
  file <- local_trip_file(c(
    ch_header,
    "1,2013-06-27 12:11,2013-06-27 12:16,480,316,85,A St,28,B St,Customer,,",
    "2,2013-06-27 12:11,2013-06-27 12:16,480,316,85,A St,28"
  ))
  expect_identical(routine("rcpp_import_to_trip_table", db, file, "ch", TRUE),
                   1L)
  expect_equal(nrow(stored_trips(db)), 1)
})

test_that("a quoted file's line without quotes is read like any other", {
  db <- local_db()
  file <- local_trip_file(c(
    ch_quoted_header,
    "1,2013-06-27 12:11,2013-06-27 12:16,480,316,85,A St,28,B St,Customer,,"
  ))
  expect_identical(routine("rcpp_import_to_trip_table", db, file, "ch", TRUE),
                   1L)
  expect_identical(stored_trips(db)$start_station_id, "ch85")
})

test_that("a Chicago import stores its stations' names, without positions", {
  db <- import_lines(c(
    ch_header,
    "1,2013-06-27 12:11,2013-06-27 12:16,480,316,85,A St,28,B St,Customer,,"
  ), "ch")
  expect_identical(attr(db, "count"), 1L)
  stations <- db_query(db, paste("SELECT stn_id, name, longitude FROM",
                                 "stations_clean ORDER BY stn_id"))
  expect_identical(stations[c("stn_id", "name")],
                   data.frame(stn_id = c("ch28", "ch85"), name = c("B St", "A St")))
  expect_true(all(is.na(stations$longitude)))
})

ny_header <- paste(
  "tripduration,starttime,stoptime,start station id,start station name",
  "start station latitude,start station longitude,end station id",
  "end station name,end station latitude,end station longitude,bikeid",
  "usertype,birth year,gender", sep = ","
)
ny_quoted_header <- paste0('"', gsub(",", '","', ny_header), '"')

ny_unquoted <- paste0(
  "650,2013-07-01 00:00:00,2013-07-01 00:10:50,101,Main St & 1 Ave,",
  "40.7501,-73.9690,202,Park Pl & 2 Ave,40.7222,-73.9914,16950,Customer,,0"
)
ny_fully_quoted <- paste0(
  '"900","1/1/2015 0:01","1/1/2015 0:16","101","Main St & 1 Ave",',
  '"40.7501","-73.9690","202","Park Pl & 2 Ave","0.0","0.0","17000",',
  '"Subscriber","1980","2"'
)
ny_mixed <- paste0(
  '900,"2016-10-01 00:00:06","2016-10-01 00:15:06",101,"Main St & 1 Ave",',
  '40.7501,-73.9690,202,"Park Pl & 2 Ave",40.7222,-73.9914,17000,',
  '"Subscriber",1980,1'
)

ny_rows <- function(duration, start, stop, bike, user_type, birth_year,
                    gender) {
  data.frame(city = "ny", trip_duration = duration, start_time = start,
             stop_time = stop, start_station_id = "ny101",
             end_station_id = "ny202", bike_id = bike, user_type = user_type,
             birth_year = birth_year, gender = gender)
}

stored_stations <- function(db) {
  db_query(db, paste("SELECT city, stn_id, name, latitude, longitude",
                     "FROM stations ORDER BY id"))
}

test_that("the three quoting styles are stored, with either line ending", {
  expected <- rbind(
    ny_rows("650", "2013-07-01 00:00:00", "2013-07-01 00:10:50", "16950",
            "0", "NULL", "0"),
    ny_rows("900", "2015-01-01 00:01:00", "2015-01-01 00:16:00", "17000",
            "1", "1980", "2"),
    ny_rows("900", "2016-10-01 00:00:06", "2016-10-01 00:15:06", "17000",
            "1", "1980", "1")
  )
  for (eol in c("\n", "\r\n")) {
    db <- local_db()
    import_lines(c(ny_header, ny_unquoted), "ny", eol = eol, db = db)
    # A quoted header lets each line show its own style.
    quoted <- import_lines(c(ny_quoted_header, ny_fully_quoted, ny_mixed),
                           "ny", eol = eol, db = db)
    expect_identical(attr(quoted, "count"), 2L)
    expect_identical(stored_trips(db), expected, label = deparse(eol))
  }
})

test_that("stations take the name and usable coordinates seen last", {
  db <- import_lines(c(
    ny_quoted_header,
    ny_fully_quoted,  # 202 at "0.0": no entry yet
    gsub("Park Pl & 2 Ave", "Park Pl", ny_mixed, fixed = TRUE),
    gsub("Main St & 1 Ave", "O'Neil Sq", ny_mixed, fixed = TRUE)
  ), "ny")
  # Lines of one time: the later line is the later word.
  expect_identical(stored_stations(db), data.frame(
    city = "ny", stn_id = c("ny101", "ny202"),
    name = c("O'Neil Sq", "Park Pl & 2 Ave"),
    latitude = c("40.7501", "40.7222"), longitude = c("-73.969", "-73.9914")
  ))

  db <- import_lines(c(
    ny_header,
    gsub("Main St & 1 Ave", "O'Neil Sq", ny_unquoted, fixed = TRUE),
    gsub("202,Park Pl & 2 Ave,40.7222", "303,Elm,", ny_unquoted, fixed = TRUE)
  ), "ny")
  expect_identical(stored_stations(db)$name, c("Main St & 1 Ave", "Park Pl & 2 Ave"))
  expect_identical(db_query(db, "SELECT name FROM station_names WHERE stn_id = 'ny101' ORDER BY name")$name,
                   c("Main St & 1 Ave", "O'Neil Sq"))
  expect_identical(nrow(stored_trips(db)), 2L)
})

test_that("a \\N birth year or gender is stored as NULL in every style", {
  markers <- "\\N,\\N"
  db <- import_lines(c(
    ny_quoted_header,
    sub('"1980","2"', markers, ny_fully_quoted, fixed = TRUE),
    sub("1980,1", markers, ny_mixed, fixed = TRUE)
  ), "ny")
  unquoted <- sub(",,0", paste0(",", markers), ny_unquoted, fixed = TRUE)
  import_lines(c(ny_header, unquoted), "ny", db = db)
  trips <- stored_trips(db)
  expect_identical(trips$birth_year, rep("NULL", 3))
  expect_identical(trips$gender, rep("NULL", 3))
})

test_that("a short line is skipped as too few fields", {
  file <- local_trip_file(c(ny_header, ny_unquoted,
                            sub(",Customer,,0", "", ny_unquoted)))
  db <- local_db()
  expect_identical(routine("rcpp_import_to_trip_table", db, file, "ny", TRUE),
                   1L)
  expect_identical(nrow(stored_trips(db)), 1L)
})

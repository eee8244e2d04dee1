bo_header <- paste0('"', paste(
  "tripduration", "starttime", "stoptime", "start station id",
  "start station name", "start station latitude", "start station longitude",
  "end station id", "end station name", "end station latitude",
  "end station longitude", "bikeid", "usertype", "birth year", "gender",
  sep = '","'
), '"')

# A quoted Boston line from its fields.
bo_line <- function(...) paste0('"', paste(c(...), collapse = '","'), '"')

bo_subscriber <- bo_line(
  "600", "2015-07-01 08:00:00", "2015-07-01 08:10:00", "10",
  "Elm St & Main St", "42.3601", "-71.0589", "20", "O'Neil Sq", "42.3500",
  "-71.0500", "300", "Subscriber", "1984", "1"
)

test_that("the worked examples and their stations are stored, with either line ending", {
  customer <- sub("Subscriber", "Customer", bo_subscriber, fixed = TRUE)
  for (eol in c("\n", "\r\n")) {
    db <- import_lines(c(bo_header, bo_subscriber, customer), "bo", eol = eol)
    expect_identical(attr(db, "count"), 2L)
    expect_identical(stored_trips(db), data.frame(
      city = "bo", trip_duration = "600", start_time = "2015-07-01 08:00:00",
      stop_time = "2015-07-01 08:10:00", start_station_id = "bo10",
      end_station_id = "bo20", bike_id = "300", user_type = c("1", "0"),
      birth_year = c("1984", ""), gender = c("1", "")
    ), label = deparse(eol))
    expect_identical(db_query(db, paste(
      "SELECT city, stn_id, name, latitude, longitude FROM stations",
      "ORDER BY id")), data.frame(
      city = "bo", stn_id = c("bo10", "bo20"),
      name = c("Elm St & Main St", "O'Neil Sq"),
      latitude = c("42.3601", "42.35"), longitude = c("-71.0589", "-71.05")
    ))
  }
})

test_that("missing values and stations without coordinates", {
  # The end station has no latitude on any line.
  base <- sub('"42.3500"', '""', bo_subscriber, fixed = TRUE)
  lines <- c(
    bo_header,
    sub('"1984"', "\\N", base, fixed = TRUE),
    # A subscriber line that stops after the user type.
    sub(',"1984","1"', "", base, fixed = TRUE)
  )
  db <- import_lines(lines, "bo")
  trips <- stored_trips(db)
  expect_identical(trips$user_type, c("1", "1"))
  expect_identical(trips$birth_year, c("", ""))
  expect_identical(trips$gender, c("1", ""))
  # The end station keeps its name, without a position.
  expect_identical(db_query(db, paste(
    "SELECT stn_id, name, latitude FROM stations ORDER BY stn_id")),
    data.frame(stn_id = c("bo10", "bo20"), name = c("Elm St & Main St", "O'Neil Sq"),
               latitude = c("42.3601", NA)))
})

test_that("a line ending before the user type is skipped as too few fields", {
  file <- local_trip_file(c(bo_header, bo_subscriber,
                            sub(',"Subscriber","1984","1"', "", bo_subscriber,
                                fixed = TRUE)))
  db <- local_db()
  expect_identical(routine("rcpp_import_to_trip_table", db, file, "bo", TRUE),
                   1L)
  expect_identical(nrow(stored_trips(db)), 1L)
})

lo_header <- paste0("Rental Id,Duration,Bike Id,End Date,EndStation Id,",
                    "EndStation Name,Start Date,StartStation Id,StartStation Name")

trip_row <- function(duration, start, stop, start_stn, end_stn, bike) {
  data.frame(city = "lo", trip_duration = duration, start_time = start,
             stop_time = stop, start_station_id = start_stn,
             end_station_id = end_stn, bike_id = bike, user_type = NA_character_,
             birth_year = NA_character_, gender = NA_character_)
}

test_that("the worked example is stored as one trip", {
  db <- import_lines(c(lo_header,
    '40001,720,8123,05/01/2015 09:12,217,"Sample Road, North Side",05/01/2015 09:00,301,Sample Street'
  ), "lo")
  expect_identical(attr(db, "count"), 1L)
  expect_identical(stored_trips(db), trip_row(
    "720", "2015-01-05 09:00:00", "2015-01-05 09:12:00", "lo301", "lo217", "8123"))
  expect_identical(
    db_query(db, "SELECT id, typeof(trip_duration) AS t, typeof(start_time) AS s FROM trips"),
    data.frame(id = 1L, t = "integer", s = "text"))
})

test_that("lines become rows of normalised day-first values", {
  cases <- data.frame(stringsAsFactors = FALSE, rbind(
    # line, start, stop, start station, end station
    c("1,60,55,03/02/2016 10:05,9,Plain Name,03/02/2016 10:00,7,Start",
      "2016-02-03 10:00:00", "2016-02-03 10:05:00", "lo7", "lo9"),
    c('1,60,55,03/02/2016 10:05,9,"Quoted, with, commas",03/02/2016 10:00,7,"S, T"',
      "2016-02-03 10:00:00", "2016-02-03 10:05:00", "lo7", "lo9"),
    c('1,60,55,03/02/2016 10:05,9,"",03/02/2016 10:00,7,Start',
      "2016-02-03 10:00:00", "2016-02-03 10:05:00", "lo7", "lo9"),
    c("1,60,55,3/2/2016 9:05:59,9,N,3/2/2016 9:00,7,Start",
      "2016-02-03 09:00:00", "2016-02-03 09:05:59", "lo7", "lo9"),
    c("1,60,55,31/12/2016 23:59,999,N,31/12/2016 23:01,1000,Start",
      "2016-12-31 23:01:00", "2016-12-31 23:59:00", "lo1000", "lo999"),
    # Eight fields: the start station id is the rest of the line.
    c("1,60,55,03/02/2016 10:05,9,N,03/02/2016 10:00,7",
      "2016-02-03 10:00:00", "2016-02-03 10:05:00", "lo7", "lo9")
  ))
  names(cases) <- c("line", "start", "stop", "start_stn", "end_stn")
  db <- import_lines(c(lo_header, cases$line), "lo")
  expect_identical(attr(db, "count"), nrow(cases))
  expect_identical(stored_trips(db), trip_row(
    "60", cases$start, cases$stop, cases$start_stn, cases$end_stn, "55"))
})

test_that("lines without usable dates, short lines and broken names are skipped", {
  skipped <- c(
    "2,60,55,,9,N,03/02/2016 10:00,7,S",                      # no end date
    "3,60,55,03/02/2016 10:05,9,N,,7,S",                      # no start date
    "4,60,55,01/01/1900 00:00,9,N,03/02/2016 10:00,7,S",
    "5,60,55,03/02/2016 10:05,9,N,31/12/1901 23:59,7,S",
    "6,60,55,03/02/2016 10:05,9,N,03/02/2016 10:00",          # seven fields
    "7,60,55,03/02/2016 10:05,9,",                            # name missing
    "8,60,55,03/02/2016 10:05",
    # A quote that never closes: the record runs to the end of the file.
    '9,60,55,03/02/2016 10:05,9,"Never closed,03/02/2016 10:00,7,S'
  )
  kept <- c("1,61,56,03/02/2016 10:05,9,N,03/02/2016 10:00,7,S",
            '10,62,57,03/02/2016 10:05,9,",x",03/02/2016 10:00,7,S')
  db <- import_lines(c(lo_header, skipped[1:5], kept, skipped[6:8]), "lo")
  expect_identical(attr(db, "count"), 2L)
  expect_identical(stored_trips(db), trip_row(
    c("61", "62"), "2016-02-03 10:00:00", "2016-02-03 10:05:00", "lo7", "lo9",
    c("56", "57")))
})

test_that("LF and CRLF files give the same rows", {
  db_lf <- local_db()
  db_crlf <- local_db()
  lf <- test_path("fixtures", "lo-trips-lf.csv")
  crlf <- test_path("fixtures", "lo-trips-crlf.csv")
  expect_true(any(grepl("\r\n", readChar(crlf, file.size(crlf), useBytes = TRUE), fixed = TRUE)))
  expect_identical(routine("rcpp_import_to_trip_table", db_lf, lf, "lo", TRUE), 3L)
  expect_identical(routine("rcpp_import_to_trip_table", db_crlf, crlf, "lo", TRUE), 3L)
  expect_identical(stored_trips(db_crlf), stored_trips(db_lf))
  expect_identical(stored_trips(db_lf), trip_row(
    c("300", "1260", "90"),
    c("2014-03-02 08:00:00", "2014-03-02 08:20:00", "2014-03-02 09:30:00"),
    c("2014-03-02 08:05:00", "2014-03-02 08:41:00", "2014-03-02 09:31:30"),
    c("lo12", "lo14", "lo20"), c("lo11", "lo13", "lo19"),
    c("1001", "1002", "1005")))
})

test_that("files whose header names a Logical Terminal add nothing", {
  db <- local_db()
  terminal <- local_trip_file(c(
    "Rental Id,Duration,Bike Id,End Date,EndStation Id,EndStation Logical Terminal",
    "1,60,55,03/02/2016 10:05,9,N,03/02/2016 10:00,7,S"))
  usual <- local_trip_file(c(lo_header, "2,60,55,03/02/2016 10:05,9,N,03/02/2016 10:00,7,S"))
  expect_identical(
    routine("rcpp_import_to_trip_table", db, c(terminal, usual, terminal), "lo", TRUE), 1L)
  expect_identical(stored_trips(db)$start_station_id, "lo7")
})

test_that("London trips join their stations, named as published", {
  db <- import_lines(c(
    lo_header,
    '1,60,55,03/02/2016 10:05,9,"Frith Street, Soho",03/02/2016 10:00,7,Whiteley\'s: Bayswater',
    # The start station's name may be missing: the key keeps the one it had.
    "2,60,56,04/02/2016 10:05,7,,04/02/2016 10:00,9,"), "lo")
  expect_identical(
    db_query(db, paste("SELECT t.id, s.name FROM trips_clean AS t JOIN",
                       "stations_clean AS s ON s.stn_id = t.start_station_id",
                       "ORDER BY t.id")),
    data.frame(id = 1:2, name = c("Whiteley's: Bayswater", "Frith Street, Soho")))
  expect_identical(
    db_query(db, "SELECT stn_id, name, first_seen, last_seen FROM station_names ORDER BY stn_id"),
    data.frame(stn_id = c("lo7", "lo9"),
               name = c("Whiteley's: Bayswater", "Frith Street, Soho"),
               first_seen = "2016-02-03 10:00:00",
               last_seen = c("2016-02-03 10:00:00", "2016-02-03 10:00:00")))
})

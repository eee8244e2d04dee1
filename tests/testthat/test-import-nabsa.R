nabsa_header <- paste0(
  "trip_id,duration,start_time,end_time,start_station,start_lat,start_lon,",
  "end_station,end_lat,end_lon,bike_id,plan_duration,trip_route_category,",
  "passholder_type"
)

# A data line from its varying parts; the rest is fixed.
nabsa_line <- function(start = "2016-07-07 4:17:00", end_time = "7/7/2016 4:40",
                       from = "101,12.5,-45.25", to = "102,12.75,-45.5",
                       pass = "Walk-up", id = 1) {
  paste(id, 300, start, end_time, from, to, "b7,30,One Way", pass, sep = ",")
}

stored_stations <- function(db) {
  db_query(db, paste("SELECT city, stn_id, name, latitude, longitude",
                     "FROM stations ORDER BY id"))
}

test_that("the worked example is stored for la and ph alike", {
  for (city in c("la", "ph")) {
    for (eol in c("\n", "\r\n")) {
      db <- import_lines(c(nabsa_header, nabsa_line(),
                           nabsa_line(pass = "Monthly Pass")), city, eol = eol)
      expect_identical(attr(db, "count"), 2L)
      rows <- stored_trips(db)
      expect_identical(unlist(rows[1, ], use.names = FALSE), c(
        city, "300", "2016-07-07 04:17:00", "2016-07-07 04:40:00",
        paste0(city, "101"), paste0(city, "102"), "b7", "0", NA, NA))
      # "Walk-up" is the last field: no line ending may cling to it.
      expect_identical(rows$user_type, c("0", "1"))
      expect_identical(stored_stations(db), data.frame(
        city = city, stn_id = paste0(city, c("101", "102")), name = "",
        latitude = c("12.5", "12.75"), longitude = c("-45.25", "-45.5")))
    }
  }
})

test_that("trips without a station or coordinates are kept, with their places", {
  # A missing id ("", "#N/A", "\\N") stores the key NULL; a station enters
  # `stations` only with its id and a place; the side row keeps each trip's
  # published coordinates. The virtual station 3000 names no place.
  cases <- data.frame(
    from = c("101,12.5,-45.25", ",12.5,-45.25", "#N/A,12.5,-45.25",
             "101,12.5,-45.25", "101,12.5,-45.25", "101,0,0",
             "101,,-45.25", "101,12.5,-45.25", "\\N,12.5,-45.25",
             "101,12.5,-45.25"),
    to = c("102,12.75,-45.5", "102,12.75,-45.5", "102,12.75,-45.5",
           ",12.75,-45.5", "#N/A,12.75,-45.5", "102,12.75,-45.5",
           "102,12.75,-45.5", "102,12.75,\\N", "102,12.75,-45.5",
           "3000,34.05,-118.25"),
    start = c("la101", NA, NA, "la101", "la101", "la101", "la101", "la101", NA,
              "la101"),
    end = c("la102", "la102", "la102", NA, NA, "la102", "la102", "la102",
            "la102", "la3000"),
    places = c("12.5 -45.25 12.75 -45.5", "12.5 -45.25 12.75 -45.5",
               "12.5 -45.25 12.75 -45.5", "12.5 -45.25 12.75 -45.5",
               "12.5 -45.25 12.75 -45.5", "0 0 12.75 -45.5",
               "NA -45.25 12.75 -45.5", "12.5 -45.25 12.75 NA",
               "12.5 -45.25 12.75 -45.5", "12.5 -45.25 34.05 -118.25"),
    stations = c("la101 la102", "la102", "la102", "la101", "la101", "la102",
                 "la102", "la101", "la102", "la101"),
    stringsAsFactors = FALSE
  )
  for (i in seq_len(nrow(cases))) {
    db <- import_lines(c(nabsa_header,
                         nabsa_line(from = cases$from[i], to = cases$to[i])),
                       "la")
    label <- paste(cases$from[i], cases$to[i])
    expect_identical(attr(db, "count"), 1L, label = label)
    trips <- stored_trips(db)
    expect_identical(c(trips$start_station_id, trips$end_station_id),
                     c(cases$start[i], cases$end[i]), label = label)
    places <- db_query(db, paste("SELECT start_lat, start_lng, end_lat, end_lng",
                                 "FROM trip_details"))
    expect_identical(paste(unlist(places), collapse = " "), cases$places[i],
                     label = label)
    expect_identical(paste(stored_stations(db)$stn_id, collapse = " "),
                     cases$stations[i], label = label)
  }
})

test_that("short lines are skipped and counts add up over files", {
  db <- local_db()
  files <- c(
    local_trip_file(c(nabsa_header, nabsa_line(id = 1),
                      nabsa_line(pass = "", id = 2),  # empty, yet a field
                      "3,300,2016-07-07 4:17:00", nabsa_line(id = 4))),
    local_trip_file(c(nabsa_header, nabsa_line(to = "#N/A,0,0", id = 5),
                      nabsa_line(from = "101,1.5,-2.5", to = "103,1,2", id = 6)),
                    eol = "\r\n")
  )
  expect_identical(routine("rcpp_import_to_trip_table", db, files, "ph", TRUE),
                   5L)
  expect_identical(stored_trips(db)$end_station_id,
                   c("ph102", "ph102", "ph102", NA, "ph103"))
  # The latest sighting of ph101 places it.
  expect_identical(stored_stations(db), data.frame(
    city = "ph", stn_id = c("ph101", "ph102", "ph103"), name = "",
    latitude = c("1.5", "12.75", "1"), longitude = c("-2.5", "-45.5", "2")))
})

test_that("timestamps in quoted or short forms are normalised", {
  cases <- data.frame(
    start = c('"2016-07-07 04:17:00"', "10/31/2016 12:05", "2016-07-07 04:17"),
    stored = c("2016-07-07 04:17:00", "2016-10-31 12:05:00",
               "2016-07-07 04:17:00"),
    stringsAsFactors = FALSE
  )
  db <- import_lines(c(nabsa_header, nabsa_line(start = cases$start)), "la")
  expect_identical(stored_trips(db)$start_time, cases$stored)
})

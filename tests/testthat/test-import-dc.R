# Washington DC trip files: three header layouts, station names or numbers.

header_a <- paste0("Duration (ms),Start date,End date,Start station number,",
                   "Start station,End station number,End station,Bike number,",
                   "Member Type")
header_b <- "Duration,Start date,End date,Start Station,End Station,Bike#,Member Type"
header_c <- "Duration,Start date,Start Station,End date,End Station,Bike#,Subscription Type"

# A database holding a small DC station list (and one station of elsewhere).
local_dc_db <- function(env = parent.frame()) {
  db <- local_db(env)
  routine("rcpp_import_stn_df", db, data.frame(
    id = c("31024", "31039", "31209", "31500", "31620", "31218"),
    name = c("Virginia Square", "N Quincy St & Wilson Blvd", "Sample Row SE",
             "Sample Court NE", "O'Neil Square", "L'Enfant Plaza"),
    lon = -77, lat = 38
  ), "dc")
  routine("rcpp_import_stn_df", db,
          data.frame(id = "31700", name = "Elsewhere Place", lon = 1, lat = 2),
          "ny")
  db
}

# The columns a DC reader fills, as stored.
dc_trips <- function(db) {
  stored_trips(db)[, c("trip_duration", "start_time", "stop_time",
                       "start_station_id", "end_station_id", "bike_id",
                       "user_type")]
}

dc_trip <- function(duration, start, stop, from, to, bike = "", user = "") {
  data.frame(trip_duration = duration, start_time = start, stop_time = stop,
             start_station_id = from, end_station_id = to, bike_id = bike,
             user_type = user)
}

test_that("the three layouts give the same trip, whatever the line ending", {
  layouts <- list(
    c(header_c, paste0("0h 5m 3s,9/20/2010 11:27,Virginia Square,9/20/2010 11:32,",
                       "N Quincy St & Wilson Blvd,W00001,Casual")),
    c(header_b, paste0("0h 5m 3s,9/20/2010 11:27,9/20/2010 11:32,Virginia Square,",
                       "N Quincy St & Wilson Blvd,W00001,Casual")),
    c(header_a, paste0("303000,9/20/2010 11:27,9/20/2010 11:32,31024,Any Name,",
                       "31039,Other Name,W00001,Casual"))
  )
  by_name <- dc_trip("303000", "2010-09-20 11:27:00", "2010-09-20 11:32:00",
                     "dc31024", "dc31039", "W00001", "0")
  # Files with station numbers carry bike number and member type as well.
  expected <- list(by_name, by_name, by_name)
  for (eol in c("\n", "\r\n")) {
    for (i in seq_along(layouts)) {
      db <- import_lines(layouts[[i]], "dc", eol = eol, db = local_dc_db())
      expect_identical(attr(db, "count"), 1L)
      expect_identical(dc_trips(db), expected[[i]],
                       info = paste("layout", i, "eol", deparse(eol)))
      stored <- stored_trips(db)
      expect_identical(stored$city, "dc")
      expect_true(is.na(stored$birth_year) && is.na(stored$gender))
    }
  }
})

test_that("station names are cleaned before they are looked up", {
  pair <- function(from, to) {
    paste0("1,1/1/2014 0:01,", from, ",1/1/2014 0:02,", to, ",W1,Member")
  }
  db <- import_lines(c(
    header_c,
    pair("Virginia Square  ", "N Quincy St & Wilson Blvd [closed]"),
    pair("O'Neil Square", "L'Enfant Plaza"),          # names of the list
    pair("L'Enfant Plaza / 7th & C St SW", "(31209)"),  # an older name; an id
    pair("Sample Row SE (31500)", "Virginia Square"),  # the id wins
    pair("virginia square", "Virginia Square"),        # exact match only
    pair("Birthday Station", "Virginia Square"),       # no station at all
    pair("", "Virginia Square"),
    pair("Virginia Square", ""),
    pair("(31999)", "Virginia Square"),                # not a DC station
    pair("Elsewhere Place", "Virginia Square")         # a station of another city
  ), "dc", db = local_dc_db())
  expect_identical(attr(db, "count"), 4L)
  stored <- dc_trips(db)
  expect_identical(stored$start_station_id,
                   c("dc31024", "dc31620", "dc31218", "dc31500"))
  expect_identical(stored$end_station_id,
                   c("dc31039", "dc31218", "dc31209", "dc31024"))
  expect_identical(stored$user_type, rep("1", 4))
})

test_that("durations become milliseconds and times are normalised", {
  line <- function(duration, start, stop) {
    paste(duration, start, stop, "31209,a,31500,b", sep = ",")
  }
  db <- import_lines(c(
    header_a,
    line("0h 5min. 3sec.", "1/2/2012 0:07", "12/31/2011 9:05"),
    line("600h 0m 0s", "2016-01-01 00:06", "2016-01-01 00:27"),
    line("596h 31m 23s", "2018-01-01 00:00:23", "1/2/2012 0:07:30"),
    # A date without its time, a missing time: no trip.
    line("840866", "9/20/2010", "9/20/2010 11:27"),
    line("840866", "9/20/2010 11:27", "")
  ), "dc", db = local_dc_db())
  stored <- dc_trips(db)
  expect_identical(stored$trip_duration,
                   c("303000", "2160000000", "2147483000"))
  expect_identical(stored$start_time,
                   c("2012-01-02 00:07:00", "2016-01-01 00:06:00",
                     "2018-01-01 00:00:23"))
  expect_identical(stored$stop_time,
                   c("2011-12-31 09:05:00", "2016-01-01 00:27:00",
                     "2012-01-02 00:07:30"))
})

test_that("short lines and unknown station numbers are skipped", {
  db <- import_lines(c(
    header_a,
    "1,2016-01-01 00:06,2016-01-01 00:07,31209,a,31500,b",
    "2,2016-01-01 00:06,2016-01-01 00:07,31209,a,31500",   # a field short
    "3,2016-01-01 00:06,2016-01-01 00:07,31209,a,31999,b", # unknown number
    "4,2016-01-01 00:06,2016-01-01 00:07,,a,31500,b",      # no number
    "5",
    "6,2016-01-01 00:06,2016-01-01 00:07,31500,a,31209,b"
  ), "dc", db = local_dc_db())
  expect_identical(attr(db, "count"), 2L)
  expect_identical(dc_trips(db)$trip_duration, c("1", "6"))
})

test_that("without a DC station list no trip is recorded", {
  db <- local_db()
  routine("rcpp_import_stn_df", db,
          data.frame(id = "31024", name = "Virginia Square", lon = 1, lat = 2),
          "ny")
  db <- import_lines(c(
    header_c,
    "1,1/1/2014 0:01,Virginia Square,1/1/2014 0:02,(31024),W1,Casual"
  ), "dc", db = db)
  expect_identical(attr(db, "count"), 0L)
  expect_identical(nrow(stored_trips(db)), 0L)
})

test_that("a header without a start-station title fails the whole call", {
  db <- local_dc_db()
  good <- local_trip_file(c(
    header_c,
    "1,1/1/2014 0:01,Virginia Square,1/1/2014 0:02,(31024),W1,Casual"
  ))
  bad <- local_trip_file(c(
    "Duration,Start date,End date,From,To,Bike#,Member Type",
    "1,1/1/2014 0:01,1/1/2014 0:02,Virginia Square,Virginia Square,W1,Casual"
  ))
  empty <- withr::local_tempfile(fileext = ".csv")
  file.create(empty)
  expect_error(
    routine("rcpp_import_to_trip_table", db, c(good, bad), "dc", TRUE),
    "^DC trip file has no Start Station field$",
    class = "std::runtime_error"
  )
  expect_identical(nrow(stored_trips(db)), 0L)
  # A zero-byte file is refused before its header is looked at.
  expect_error(
    routine("rcpp_import_to_trip_table", db, c(good, empty), "dc", TRUE),
    paste0(empty, " is empty: an interrupted download?"), fixed = TRUE,
    class = "std::runtime_error"
  )
  expect_identical(nrow(stored_trips(db)), 0L)
})

test_that("a renamed station keeps its old name for older files", {
  dir <- withr::local_tempdir()
  db <- local_db()
  old_list <- data.frame(id = c("31024", "31039"), lon = -77, lat = 38,
                         name = c("Virginia Square", "Quincy & Wilson"))
  new_list <- transform(old_list, name = c("Virginia Sq Metro", "Quincy & Wilson"))
  # A later list renames 31024: one row per key, the newer name.
  import_stations(db, old_list, "dc")
  import_stations(db, new_list, "dc")
  expect_identical(
    db_query(db, "SELECT stn_id, name FROM stations ORDER BY id"),
    data.frame(stn_id = c("dc31024", "dc31039"),
               name = c("Virginia Sq Metro", "Quincy & Wilson")))
  # A file of the old name still finds the station.
  file <- file.path(dir, "dc-2010.csv")
  writeLines(c(header_c, paste0("0h 5m 3s,9/20/2010 11:27,Virginia Square,",
                                "9/20/2010 11:32,Quincy & Wilson,W00001,Casual")),
             file)
  expect_identical(store_trips(db, file, "dc", quiet = TRUE)$stored, 1)
  expect_identical(db_query(db, "SELECT start_station_id FROM trips")[[1]],
                   "dc31024")
})

test_that("dc_station_list reads the file it is given, and needs one", {
  expect_error(dc_station_list(), "`file` is missing: name the DC station list",
               fixed = TRUE, class = "cycledock_error")
  # The city's published excerpts, where this machine has them.
  real <- file.path(Sys.getenv("CYCLEDOCK_REALDATA", "/work/shared/realdata"),
                    "dc-stations-opendata.csv")
  skip_if_not(file.exists(real), "the published excerpts are not here")
  published <- utils::read.csv(real, colClasses = "character",
                               fileEncoding = "UTF-8-BOM")
  list <- dc_station_list(real)
  expect_identical(list$id, published$TERMINAL_NUMBER)
  expect_identical(list$name, published$ADDRESS)
  expect_identical(list$lat, as.numeric(published$LATITUDE))
})

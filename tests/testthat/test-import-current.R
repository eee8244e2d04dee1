# Trip files in the layouts the cities publish today, each imported in one
# call together with an older file of the same city.

ride_id_header <- paste0(
  "ride_id,rideable_type,started_at,ended_at,start_station_name,",
  "start_station_id,end_station_name,end_station_id,start_lat,start_lng,",
  "end_lat,end_lng,member_casual"
)
quote_header <- function(header) paste0('"', gsub(",", '","', header), '"')

# Imports one trip file per element of `files` (lines, header first) in one
# quiet call; returns the routine's count.
import_files <- function(db, city, files, env = parent.frame()) {
  paths <- vapply(files, local_trip_file, character(1), env = env)
  routine("rcpp_import_to_trip_table", db, unname(paths), city, TRUE)
}

trips_of <- function(city, duration, start, stop, from, to, bike, user,
                     birth = NA_character_, gender = NA_character_) {
  data.frame(city = city, trip_duration = duration, start_time = start,
             stop_time = stop, start_station_id = from, end_station_id = to,
             bike_id = bike, user_type = user, birth_year = birth,
             gender = gender)
}

stations_of <- function(db, city) {
  db_query(db, paste("SELECT stn_id, name, latitude, longitude FROM stations",
                     "WHERE city = ? ORDER BY stn_id"), params = list(city))
}

test_that("New York: ride_id files, older files and fractions of seconds", {
  db <- local_db()
  older <- c(
    "tripduration,starttime,stoptime,start station id,start station name,start station latitude,start station longitude,end station id,end station name,end station latitude,end station longitude,bikeid,usertype,birth year,gender",
    "650,2013-07-01 00:00:00,2013-07-01 00:10:50,101,Main St & 1 Ave,40.7501,-73.969,202,Park Pl & 2 Ave,40.7222,-73.9914,16950,Customer,,0"
  )
  mixed_fraction <- c(
    quote_header(older[1]),
    '226,"2020-01-01 00:04:50.1920","2020-01-01 00:08:37.0370",101,"Main St & 1 Ave",40.7501,-73.969,202,"Park Pl & 2 Ave",40.7222,-73.9914,29444,"Subscriber",1984,2'
  )
  ride_id <- c(
    quote_header(ride_id_header),
    '"984F50BCBC76DD9A","classic_bike","2023-06-11 06:54:21","2023-06-11 07:12:28","W 84 St & Columbus Ave","7382.04","Amsterdam Ave & W 125 St","7800.03",40.78499979,-73.97283406,40.813358,-73.956461,"member"',
    # Unquoted with fractions; then a dockless trip and a short line.
    "B1,electric_bike,2024-01-24 09:03:33.533,2024-01-24 09:06:53.535,Sample Ave & 1 St,7001.01,Main St & 2 Ave,7002.02,40.705,-73.905,40.715,-73.915,casual",
    '"B2","electric_bike","2024-01-24 09:03:33","2024-01-24 09:06:53",,,,,40.7,-73.9,40.7,-73.9,"member"',
    "B3,classic_bike,2024-01-24 09:03:33,2024-01-24 09:06:53,A,1,B,2,40.7,-73.9"
  )
  expect_identical(import_files(db, "ny", list(older, mixed_fraction, ride_id)), 5L)
  expect_identical(stored_trips(db), rbind(
    trips_of("ny", "650", "2013-07-01 00:00:00", "2013-07-01 00:10:50",
             "ny101", "ny202", "16950", "0", "NULL", "0"),
    trips_of("ny", "226", "2020-01-01 00:04:50", "2020-01-01 00:08:37",
             "ny101", "ny202", "29444", "1", "1984", "2"),
    trips_of("ny", "1087", "2023-06-11 06:54:21", "2023-06-11 07:12:28",
             "ny7382.04", "ny7800.03", "", "1"),
    trips_of("ny", "200", "2024-01-24 09:03:33", "2024-01-24 09:06:53",
             "ny7001.01", "ny7002.02", "", "0"),
    trips_of("ny", "200", "2024-01-24 09:03:33", "2024-01-24 09:06:53",
             NA, NA, "", "1")
  ))
  # The ride_id trips' published values beside them, by trip id.
  expect_identical(db_query(db, "SELECT * FROM trip_details ORDER BY trip_id"),
                   data.frame(
    trip_id = 3:5, ride_id = c("984F50BCBC76DD9A", "B1", "B2"),
    rideable_type = c("classic_bike", "electric_bike", "electric_bike"),
    start_lat = c("40.78499979", "40.705", "40.7"),
    start_lng = c("-73.97283406", "-73.905", "-73.9"),
    end_lat = c("40.813358", "40.715", "40.7"),
    end_lng = c("-73.956461", "-73.915", "-73.9")))
  expect_identical(stations_of(db, "ny"), data.frame(
    stn_id = c("ny101", "ny202", "ny7001.01", "ny7002.02", "ny7382.04",
               "ny7800.03"),
    name = c("Main St & 1 Ave", "Park Pl & 2 Ave", "Sample Ave & 1 St",
             "Main St & 2 Ave", "W 84 St & Columbus Ave",
             "Amsterdam Ave & W 125 St"),
    latitude = c("40.7501", "40.7222", "40.705", "40.715", "40.78499979",
                 "40.813358"),
    longitude = c("-73.969", "-73.9914", "-73.905", "-73.915", "-73.97283406",
                  "-73.956461")
  ))
})

test_that("Boston: fully quoted, text-quoted and ride_id files in one call", {
  db <- local_db()
  header <- quote_header(paste0(
    "tripduration,starttime,stoptime,start station id,start station name,",
    "start station latitude,start station longitude,end station id,",
    "end station name,end station latitude,end station longitude,bikeid,",
    "usertype,birth year,gender"))
  quoted <- c(header, paste0(
    '"600","2015-07-01 08:00:00","2015-07-01 08:10:00","10","Elm St & Main St",',
    '"42.3601","-71.0589","20","O\'Neil Sq","42.35","-71.05","300","Subscriber",',
    '"1984","1"'))
  text_quoted <- c(
    header,
    '471,"2019-01-01 01:54:26","2019-01-01 02:02:17",178,"MIT Pacific St at Purrington St",42.35957320109044,-71.10129475593567,107,"Ames St at Main St",42.3625,-71.08822,3695,"Subscriber",1994,1',
    # A customer with a postal code, fractions and a comma in a name.
    '919,"2020-06-01 08:04:40.1230","2020-06-01 08:20:00.5000",10,"Elm St, North",42.36,-71.06,20,"O\'Neil Sq",42.35,-71.05,4465,"Customer",1985,1,"02139"',
    '5,"2019-01-01 01:54:26","2019-01-01 02:02:17",178,"MIT Pacific St at Purrington St"'
  )
  ride_id <- c(
    ride_id_header,
    "C1,classic_bike,2023-05-01 08:00:00,2023-05-01 08:10:30,Elm St,A32001,Oak St,B32002,42.36,-71.05,42.355,-71.065,member"
  )
  expect_identical(import_files(db, "bo", list(quoted, text_quoted, ride_id)), 4L)
  expect_identical(stored_trips(db), rbind(
    trips_of("bo", "600", "2015-07-01 08:00:00", "2015-07-01 08:10:00",
             "bo10", "bo20", "300", "1", "1984", "1"),
    trips_of("bo", "471", "2019-01-01 01:54:26", "2019-01-01 02:02:17",
             "bo178", "bo107", "3695", "1", "1994", "1"),
    trips_of("bo", "919", "2020-06-01 08:04:40", "2020-06-01 08:20:00",
             "bo10", "bo20", "4465", "0", "", ""),
    trips_of("bo", "630", "2023-05-01 08:00:00", "2023-05-01 08:10:30",
             "boA32001", "boB32002", "", "1")
  ))
  expect_identical(stations_of(db, "bo")$stn_id,
                   c("bo10", "bo107", "bo178", "bo20", "boA32001", "boB32002"))
  # The later file names station 10 anew; names keep their apostrophes.
  expect_identical(stations_of(db, "bo")$name[c(1, 4)],
                   c("Elm St, North", "O'Neil Sq"))
})

test_that("Chicago: ride_id files beside older ones, with their stations", {
  db <- local_db()
  older <- c(
    "trip_id,starttime,stoptime,bikeid,tripduration,from_station_id,from_station_name,to_station_id,to_station_name,usertype,gender,birthyear",
    "1001,6/30/2014 23:57,7/1/2014 0:07,2006,600,131,Lincoln Ave & Oak St,303,Park Ave & Elm St,Subscriber,Male,1980"
  )
  ride_id <- c(
    ride_id_header,
    "A847FADBBC638E45,docked_bike,2020-04-26 17:45:14,2020-04-26 18:12:03,Eckhart Park,86,Lincoln Ave & Diversey Pkwy,152,41.8964,-87.661,41.9322,-87.6586,member",
    '"21025F24DBEF6519","electric_bike","2026-07-12 22:05:11.820","2026-07-12 22:05:39.379",,,,,41.83,-87.67,41.83,-87.67,"casual"'
  )
  quoted <- c(
    quote_header(toupper(ride_id_header)),
    '"D1","classic_bike","2026-07-12 22:05:11.820","2026-07-12 22:15:39.379","Sample Park, West","TA1309000001","Eckhart Park","86",41.9,-87.7,41.8964,-87.661,"casual"'
  )
  expect_identical(import_files(db, "ch", list(older, ride_id, quoted)), 4L)
  expect_identical(stored_trips(db), rbind(
    trips_of("ch", "600", "2014-06-30 23:57:00", "2014-07-01 00:07:00",
             "ch131", "ch303", "2006", "1", "1980", "1"),
    trips_of("ch", "1609", "2020-04-26 17:45:14", "2020-04-26 18:12:03",
             "ch86", "ch152", "", "1"),
    trips_of("ch", "28", "2026-07-12 22:05:11", "2026-07-12 22:05:39",
             NA, NA, "", "0"),
    trips_of("ch", "628", "2026-07-12 22:05:11", "2026-07-12 22:15:39",
             "chTA1309000001", "ch86", "", "0")
  ))
  # The older file names its stations without positions.
  expect_identical(stations_of(db, "ch"), data.frame(
    stn_id = c("ch131", "ch152", "ch303", "ch86", "chTA1309000001"),
    name = c("Lincoln Ave & Oak St", "Lincoln Ave & Diversey Pkwy",
             "Park Ave & Elm St", "Eckhart Park", "Sample Park, West"),
    latitude = c(NA, "41.9322", NA, "41.8964", "41.9"),
    longitude = c(NA, "-87.6586", NA, "-87.661", "-87.7")
  ))
})

test_that("Washington DC: station numbers in seconds or ms, and ride_id files", {
  db <- local_db()
  routine("rcpp_import_stn_df", db, data.frame(
    id = c("31117", "31228"), name = c("Sample Row NW", "Sample Court NW"),
    lon = -77, lat = 38
  ), "dc")
  layout_a <- c(
    "Duration (ms),Start date,End date,Start station number,Start station,End station number,End station,Bike number,Member Type",
    "840866,8/31/2016 23:59,9/1/2016 0:13,31117,Sample Row NW,31228,Sample Court NW,W20409,Registered"
  )
  seconds <- c(
    quote_header(paste0("Duration,Start date,End date,Start station number,",
                        "Start station,End station number,End station,",
                        "Bike number,Member type")),
    '"840","2017-01-01 00:00:41","2017-01-01 00:14:41","31228","Sample Court, NW","31117","Sample Row NW","W00980","Casual"',
    # Not a station of the list; a field short.
    '"840","2017-01-01 00:00:41","2017-01-01 00:14:41","31228","a","31999","b","W1","Member"',
    '"840","2017-01-01 00:00:41","2017-01-01 00:14:41","31228","a","31117","b","W1"'
  )
  # ride_id files need no station list: their stations are stored instead.
  ride_id <- c(
    ride_id_header,
    "E1,classic_bike,2020-05-01 10:00:00,2020-05-01 10:20:05,Sample Sq,31901,Other Sq,31902,38.9,-77.01,38.91,-77.02,casual"
  )
  expect_identical(import_files(db, "dc", list(layout_a, seconds, ride_id)), 3L)
  expect_identical(stored_trips(db), rbind(
    trips_of("dc", "840866", "2016-08-31 23:59:00", "2016-09-01 00:13:00",
             "dc31117", "dc31228", "W20409", "1"),
    trips_of("dc", "840000", "2017-01-01 00:00:41", "2017-01-01 00:14:41",
             "dc31228", "dc31117", "W00980", "0"),
    trips_of("dc", "1205000", "2020-05-01 10:00:00", "2020-05-01 10:20:05",
             "dc31901", "dc31902", "", "0")
  ))
  expect_identical(stations_of(db, "dc"), data.frame(
    stn_id = c("dc31117", "dc31228", "dc31901", "dc31902"),
    name = c("Sample Row NW", "Sample Court NW", "Sample Sq", "Other Sq"),
    latitude = c("38", "38", "38.9", "38.91"),
    longitude = c("-77", "-77", "-77.01", "-77.02")
  ))
})

test_that("London: numbered-station files beside older ones", {
  db <- local_db()
  older <- c(
    "Rental Id,Duration,Bike Id,End Date,EndStation Id,EndStation Name,Start Date,StartStation Id,StartStation Name",
    '40001,720,8123,05/01/2015 09:12,217,"Sample Road, North Side",05/01/2015 09:00,301,Sample Street'
  )
  numbered <- c(
    "Number,Start date,Start station number,Start station,End date,End station number,End station,Bike number,Bike model,Total duration,Total duration (ms)",
    '10001,2022-09-01 08:05,001234,"Sample Road, North Side",2022-09-01 08:20,300002,Sample Street,59826,CLASSIC,15m 3s,903500',
    "10002,2022-09-01 08:05,001234,Sample Road,2022-09-01 08:20,300002,Sample Street,59826,PBSC_EBIKE,15m 3s"
  )
  expect_identical(import_files(db, "lo", list(older, numbered)), 2L)
  expect_identical(stored_trips(db), rbind(
    trips_of("lo", "720", "2015-01-05 09:00:00", "2015-01-05 09:12:00",
             "lo301", "lo217", "8123", NA_character_),
    trips_of("lo", "904", "2022-09-01 08:05:00", "2022-09-01 08:20:00",
             "lo001234", "lo300002", "59826", NA_character_)
  ))
  # Names as published, without positions.
  expect_identical(stations_of(db, "lo"), data.frame(
    stn_id = c("lo001234", "lo217", "lo300002", "lo301"),
    name = c("Sample Road, North Side", "Sample Road, North Side",
             "Sample Street", "Sample Street"),
    latitude = NA_character_, longitude = NA_character_))
})

test_that("ride_id durations are the time between instants across clock changes", {
  # start, end (local clock) -> seconds; spring forward skips an hour, fall
  # back repeats one, so the clock difference is wrong by an hour there.
  cases <- data.frame(
    city = c("ny", "ny", "ny", "ch", "ch", "dc"),
    start = c("2023-03-12 01:55:00", "2023-11-05 01:30:00", "2023-11-05 00:50:00",
              "2023-03-12 01:50:00", "2023-11-05 01:40:00", "2023-03-12 01:59:00"),
    end = c("2023-03-12 03:05:00", "2023-11-05 01:10:00", "2023-11-05 01:20:00",
            "2023-03-12 03:20:00", "2023-11-05 01:05:00", "2023-03-12 03:01:00"),
    seconds = c(600, 2400, 1800, 1800, 1500, 120)
  )
  # Positions in the city's own area: another city's are refused.
  places <- c(ny = "40.75,-73.97,40.72,-73.99", ch = "41.89,-87.63,41.88,-87.64",
              dc = "38.90,-77.03,38.91,-77.04")
  for (i in seq_len(nrow(cases))) {
    db <- local_db()
    c <- cases[i, ]
    line <- paste0("A1,classic_bike,", c$start, ",", c$end,
                   ",One St,101,Two St,202,", places[[c$city]], ",member")
    expect_identical(import_files(db, c$city, list(c(ride_id_header, line))), 1L)
    unit <- if (c$city == "dc") 1000 else 1
    expect_equal(db_query(db, "SELECT trip_duration FROM trips")$trip_duration,
                 c$seconds * unit, info = paste(c$city, c$start, c$end))
  }
})

test_that("side rows match their trips on one thread and two, across files", {
  # An older file first, so that side rows start past trips without one; 300
  # ride_id lines fill whole group inserts and leave a rest.
  files <- example_files("ny")
  files <- c(grep("2013-07", files, value = TRUE),
             grep("ride-id", files, value = TRUE))
  published <- utils::read.csv(files[2], colClasses = "character")
  stored <- lapply(1:2, function(threads) {
    db <- local_db()
    store_trips(db, files, "ny", quiet = TRUE, threads = threads)
    db_query(db, paste("SELECT t.id, t.start_time, d.* FROM trips AS t",
                       "LEFT JOIN trip_details AS d ON d.trip_id = t.id",
                       "ORDER BY t.id"))
  })
  expect_identical(stored[[1]], stored[[2]])
  rows <- stored[[2]]
  ride <- !is.na(rows$trip_id)
  expect_identical(rows$trip_id[ride], rows$id[ride])
  expect_identical(rows$ride_id[ride], published$ride_id)
  expect_identical(rows$end_lng[ride],
                   ifelse(published$end_lng == "", NA, published$end_lng))
  expect_identical(substr(rows$start_time[ride], 1, 19),
                   substr(published$started_at, 1, 19))
})

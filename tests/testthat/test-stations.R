# Stations as the trip files and station lists name them: one row per key in
# stations_clean, every name with when it was seen in station_names.

ny_header <- paste0(
  "tripduration,starttime,stoptime,start station id,start station name,",
  "start station latitude,start station longitude,end station id,",
  "end station name,end station latitude,end station longitude,bikeid,",
  "usertype,birth year,gender")

# A New York trip from station 72 (named `name`) to 79 at `start`.
ny_trip <- function(start, name, lat = "40.7673") {
  paste0("300,", start, ",", start, ",72,", name, ",", lat, ",-73.9939,",
         "79,Franklin St & W Broadway,40.7191,-74.0067,14530,Subscriber,1980,1")
}

test_that("a station renamed between two stores is one row, however stored", {
  june <- c(ny_header, ny_trip("2017-06-01 08:00:00", "W 52 St & 11 Ave"),
            ny_trip("2017-06-30 09:00:00", "W 52 St & 11 Ave"))
  july <- c(ny_header, ny_trip("2017-07-01 08:00:00", "W 52 St & 11th Ave",
                               lat = "40.7674"),
            ny_trip("2017-07-31 09:00:00", "W 52 St & 11th Ave", lat = "40.7674"))
  files <- c(local_trip_file(june), local_trip_file(july))
  names_seen <- data.frame(
    name = c("W 52 St & 11 Ave", "W 52 St & 11th Ave"),
    first_seen = c("2017-06-01 08:00:00", "2017-07-01 08:00:00"),
    last_seen = c("2017-06-30 09:00:00", "2017-07-31 09:00:00"))
  # Together, in order, and the later month first.
  for (order in list(list(files), list(files[1], files[2]),
                     list(files[2], files[1]))) {
    db <- local_db()
    for (batch in order) store_trips(db, batch, "ny", quiet = TRUE)
    label <- paste(lengths(order), collapse = "+")
    expect_identical(
      db_query(db, "SELECT stn_id, name, latitude FROM stations_clean WHERE stn_id = 'ny72'"),
      data.frame(stn_id = "ny72", name = "W 52 St & 11th Ave", latitude = 40.7674),
      label = label)
    expect_identical(
      db_query(db, paste("SELECT name, first_seen, last_seen FROM station_names",
                         "WHERE stn_id = 'ny72' ORDER BY first_seen")),
      names_seen, label = label)
    # A plain join keeps one row per trip.
    joined <- db_query(db, paste(
      "SELECT COUNT(*) AS n FROM trips_clean AS t JOIN stations_clean AS s",
      "ON s.stn_id = t.start_station_id"))
    expect_identical(joined$n, 4L, label = label)
  }
})

test_that("a database of the previous version keeps its names and shows one row per key", {
  db <- local_db()
  con <- local_connection(db)
  # As an earlier version left it: a key under two names, names without times.
  DBI::dbExecute(con, "DROP VIEW stations_clean")
  DBI::dbExecute(con, "DROP TABLE station_names")
  DBI::dbExecute(con, "CREATE TABLE station_names (city text, stn_id text, name text, UNIQUE (city, stn_id, name))")
  DBI::dbExecute(con, "INSERT INTO station_names VALUES ('dc', 'dc1', 'Listed Before')")
  DBI::dbExecute(con, paste(
    "INSERT INTO stations (city, stn_id, name, longitude, latitude) VALUES",
    "('ny', 'ny72', 'Old', '-73.9', '40.7'), ('ny', 'ny72', 'New', '-73.8', '40.8')"))
  DBI::dbExecute(con, "PRAGMA user_version = 1")
  create_db(db)
  expect_identical(
    db_query(db, "SELECT stn_id, name FROM stations_clean"),
    data.frame(stn_id = "ny72", name = "New"))
  expect_identical(
    db_query(db, "SELECT stn_id, name, last_seen FROM station_names ORDER BY stn_id, name"),
    data.frame(stn_id = c("dc1", "ny72", "ny72"), name = c("Listed Before", "New", "Old"),
               last_seen = NA_character_))
  # The next store of the key leaves one row.
  store_trips(db, local_trip_file(c(ny_header, ny_trip("2017-06-01 08:00:00", "Old"))),
              "ny", quiet = TRUE)
  expect_identical(db_query(db, "SELECT name FROM stations WHERE stn_id = 'ny72'")$name,
                   "Old")
})

# Station lists in the forms the cities publish, written for these tests.
list_file <- function(lines, fileext = ".csv", env = parent.frame()) {
  local_trip_file(lines, env = env, fileext = fileext)
}

published_lists <- list(
  dc = list(city = "dc", lines = c(
    "\ufeffOBJECTID,ID,ADDRESS,TERMINAL_NUMBER,LATITUDE,LONGITUDE,INSTALLED,LOCKED,INSTALL_DATE,REMOVAL_DATE,TEMPORARY_INSTALL,NUMBER_OF_BIKES,NUMBER_OF_EMPTY_DOCKS,X,Y,SE_ANNO_CAD_DATA,OWNER",
    "1001,7,L'Enfant Sample Plaza,31901,38.8841,-77.0215,YES,NO,,,NO,5,6,1,2,,DC",
    "1002,8,Sample Ave & 1st St NW,31902,38.9001,-77.0301,YES,NO,,,NO,5,6,1,2,,DC"),
    ids = c("dc31901", "dc31902"), names = c("L'Enfant Sample Plaza", "Sample Ave & 1st St NW"),
    lat = c(38.8841, 38.9001)),
  divvy_2017 = list(city = "ch", lines = c(
    "id,name,city,latitude,longitude,dpcapacity,online_date",
    '2,"Sample Ave & Lake St",Chicago,41.8765,-87.6201,23,6/10/2013 10:43',
    '3,"O\'Hare Sample, West",Chicago,41.8677,-87.6235,35,6/10/2013 10:44'),
    ids = c("ch2", "ch3"), names = c("Sample Ave & Lake St", "O'Hare Sample, West"),
    lat = c(41.8765, 41.8677)),
  divvy_2013 = list(city = "ch", lines = c(
    "id,name,latitude,longitude,dpcapacity,landmark,online date",
    "5,State St & Sample Dr,41.8741,-87.6277,19,30,6/28/2013"),
    ids = "ch5", names = "State St & Sample Dr", lat = 41.8741),
  la_table = list(city = "la", lines = c(
    "Kiosk ID,Kiosk Name,Go Live Date,Region ,Status",
    "3005,7th & Sample,7/7/2016,DTLA,Active",
    "4214,Sample Beach Pier,9/12/2017,Venice,Inactive"),
    ids = c("la3005", "la4214"), names = c("7th & Sample", "Sample Beach Pier"),
    lat = c(NA, NA)),
  ph_table = list(city = "ph", lines = c(
    "Station_ID,Station_Name,Day of Go_live_date,Status",
    "3004,Municipal Sample Building,4/23/2015,Active"),
    ids = "ph3004", names = "Municipal Sample Building", lat = NA),
  gbfs_2 = list(city = "ny", fileext = ".json", lines = c(
    '{"last_updated":1688392800,"ttl":5,"version":"2.3","data":{"stations":[',
    '{"station_id":"66db2b8a-0aca-11e7-82f6-3863bb44ef7c","short_name":"5905.06","name":"7 Ave & Sample Pl","lat":40.6776147,"lon":-73.97324283,"capacity":27},',
    '{"station_id":"1817822909992220638","name":"Sample Sq","lat":40.7,"lon":-74.01}]}}'),
    ids = c("ny1817822909992220638", "ny5905.06"), names = c("Sample Sq", "7 Ave & Sample Pl"),
    lat = c(40.7, 40.6776147), seen = "2023-07-03 10:00:00"),
  gbfs_3 = list(city = "bo", fileext = ".json", lines = c(
    '{"last_updated":"2024-03-10T12:00:00+00:00","ttl":0,"version":"3.0","data":{"stations":[',
    '{"station_id":"b1","short_name":"A32000","name":[{"text":"Sample Sq, Cambridge","language":"en"}],"lat":42.3601,"lon":-71.0942}]}}'),
    ids = "boA32000", names = "Sample Sq, Cambridge", lat = 42.3601,
    seen = "2024-03-10 08:00:00")
)

test_that("store_stations() reads each published form, once per key", {
  skip_if_not_installed("jsonlite")
  for (form in names(published_lists)) {
    case <- published_lists[[form]]
    db <- withr::local_tempfile(fileext = ".sqlite")
    file <- list_file(case$lines, fileext = if (is.null(case$fileext)) ".csv" else case$fileext)
    expect_identical(store_stations(db, file, case$city, quiet = TRUE),
                     length(case$ids), label = form)
    # Again: nothing new, nothing doubled.
    expect_identical(store_stations(db, file, case$city, quiet = TRUE), 0L, label = form)
    got <- db_query(db, "SELECT stn_id, name, latitude FROM stations_clean ORDER BY stn_id")
    expect_identical(got$stn_id, sort(case$ids), label = form)
    expect_identical(got$name, case$names, label = form)
    expect_equal(got$latitude, case$lat, label = form)
    expect_identical(db_query(db, "SELECT COUNT(*) AS n FROM stations")$n,
                     length(case$ids), label = form)
    if (!is.null(case$seen)) {
      # A feed's own time, on the city's clock.
      expect_identical(unique(db_query(db, "SELECT first_seen FROM station_names")$first_seen),
                       case$seen, label = form)
    }
  }
})

test_that("a station table names the stations of trip files that give numbers only", {
  db <- local_db()
  store_trips(db, example_files("la")[1], "la", quiet = TRUE)
  # The first trip's station (the lowest key would be the virtual station
  # 3000, which trips never place).
  key <- db_query(db, "SELECT start_station_id AS id FROM trips ORDER BY rowid LIMIT 1")$id
  table <- list_file(c("Station_ID,Station_Name,Go_live_date,Region ,Status",
                       paste0(sub("^la", "", key), ",Sample Union Station,7/7/2016,DTLA,Active")))
  store_stations(db, table, "la", quiet = TRUE)
  joined <- db_query(db, paste(
    "SELECT s.name, s.longitude IS NOT NULL AS placed FROM trips_clean AS t",
    "JOIN stations_clean AS s ON s.stn_id = t.start_station_id WHERE t.start_station_id = ?"),
    params = list(key))
  expect_identical(unique(joined$name), "Sample Union Station")
  # The trips placed it; the table, without coordinates, keeps the place.
  expect_identical(unique(joined$placed), 1L)
})

test_that("an old list stored after newer trips does not take over", {
  db <- local_db()
  store_trips(db, local_trip_file(c(ny_header, ny_trip("2023-06-01 08:00:00", "W 52 St & 11th Ave"))),
              "ny", quiet = TRUE)
  feed <- list_file(fileext = ".json", c(
    '{"last_updated":1500000000,"data":{"stations":[',
    '{"station_id":"72","name":"W 52 St & 11 Ave","lat":40.76727216,"lon":-73.99392888}]}}'))
  skip_if_not_installed("jsonlite")
  store_stations(db, feed, "ny", quiet = TRUE)
  expect_identical(db_query(db, "SELECT name FROM stations_clean WHERE stn_id = 'ny72'")$name,
                   "W 52 St & 11th Ave")
  # Given as of now, the list is the latest word.
  store_stations(db, feed, "ny", as_of = Sys.time(), quiet = TRUE)
  expect_identical(db_query(db, "SELECT name FROM stations_clean WHERE stn_id = 'ny72'")$name,
                   "W 52 St & 11 Ave")
  expect_identical(nrow(db_query(db, "SELECT * FROM station_names WHERE stn_id = 'ny72'")), 2L)
})

test_that("store_stations() refuses another city's list and files of no known form", {
  db <- withr::local_tempfile(fileext = ".sqlite")
  divvy <- list_file(published_lists$divvy_2017$lines)
  expect_error(store_stations(db, divvy, "ny", quiet = TRUE),
               'is a Divvy station list of "ch", not of "ny"', class = "cycledock_error")
  expect_error(store_stations(db, list_file(c("a,b", "1,2")), "ch", quiet = TRUE),
               "is no station list of a known form", class = "cycledock_error")
  unplaced <- list_file(c("id,name,latitude,longitude", "1,A,north,-87.6"))
  expect_error(store_stations(db, unplaced, "ch", quiet = TRUE),
               "holds stations without an id or readable coordinates, in rows 1",
               class = "cycledock_error")
  expect_false(file.exists(db))
  expect_message(store_stations(db, divvy, "ch"),
                 '2 stations of the Divvy station list stored for "ch", 2 new')
})

test_that("the keys of one station across New York's change of ids are linked", {
  ride_id_header <- paste0(
    "ride_id,rideable_type,started_at,ended_at,start_station_name,",
    "start_station_id,end_station_name,end_station_id,start_lat,start_lng,",
    "end_lat,end_lng,member_casual")
  before <- c(ny_header, paste0(
    "1835,2017-07-01 00:02:19,2017-07-01 00:32:55,3416,7 Ave & Park Pl,",
    "40.6776147,-73.97324283,3055,Greene Ave & Nostrand Ave,40.6883337,",
    "-73.950916,21249,Customer,,0"))
  after <- c(ride_id_header, paste0(
    "3A26F8B1712535D6,electric_bike,2023-06-07 08:51:23,2023-06-07 09:00:30,",
    "7 Ave & Park Pl,4125.07,Sample St & 6 Ave,3946.07,40.6776147,",
    "-73.97324283,40.672784,-73.979826,member"))
  db <- local_db()
  store_trips(db, local_trip_file(before), "ny", quiet = TRUE)
  store_trips(db, local_trip_file(after), "ny", quiet = TRUE)
  links <- db_query(db, paste("SELECT stn_id, linked_stn_id, distance_m, same_name",
                              "FROM station_links ORDER BY stn_id"))
  expect_identical(links, data.frame(stn_id = c("ny3416", "ny4125.07"),
                                     linked_stn_id = c("ny4125.07", "ny3416"),
                                     distance_m = 0, same_name = 1L))
  # A removed file takes its keys' links with it.
  remove_files(db, basename(db_query(db, "SELECT name FROM datafiles LIMIT 1")$name),
               "ny", quiet = TRUE)
  expect_identical(nrow(db_query(db, "SELECT * FROM station_links")), 0L)
})

test_that("links: near positions, or one name not far apart", {
  db <- withr::local_tempfile(fileext = ".sqlite")
  list <- c("id,name,latitude,longitude",
            "1,Sample St & Lake Ave,41.8800,-87.6300",
            "2,Sample St & Lake Ave (temp),41.88015,-87.6300",  # 17 m north
            "3,Other Sq,41.8810,-87.6300",                      # 111 m north
            "4,Far Away Pl,41.9800,-87.6300")
  store_stations(db, local_trip_file(list), "ch", quiet = TRUE)
  # Older trip files name 5 as 3 was named, and place nothing.
  older <- c(paste0("trip_id,starttime,stoptime,bikeid,tripduration,from_station_id,",
                    "from_station_name,to_station_id,to_station_name,usertype,gender,",
                    "birthyear"),
             "1,2013-06-27 12:11,2013-06-27 12:16,480,316,5,Other Sq,4,Far Away Pl,Customer,,")
  store_trips(db, local_trip_file(older), "ch", quiet = TRUE)
  links <- db_query(db, paste("SELECT stn_id, linked_stn_id, distance_m, same_name",
                              "FROM station_links WHERE stn_id < linked_stn_id",
                              "ORDER BY stn_id, linked_stn_id"))
  # 1 and 2 lie 17 m apart; 5 has 3's name and no position; 3 lies 111 m
  # from 1 under another name, 4 far away.
  expect_identical(links[c("stn_id", "linked_stn_id", "same_name")],
                   data.frame(stn_id = c("ch1", "ch3"), linked_stn_id = c("ch2", "ch5"),
                              same_name = c(0L, 1L)))
  expect_equal(links$distance_m, c(16.68, NA), tolerance = 0.01)
})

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

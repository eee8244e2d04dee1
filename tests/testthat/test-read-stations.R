# Stations read back for maps, and station lists checked row by row.

test_that("read_stations gives one row per station, its latest name and place", {
  db <- local_db()
  import_stations(db, data.frame(id = c("1", "2", "3", "4"),
                                 name = c("A St", "B St", "Depot", "C St"),
                                 lon = c(-77.01, -77.02, 0, -77.04),
                                 lat = c(38.91, 38.92, 0, 38.94)), "dc")
  # Station 1 renamed, then listed again under its new name without a place.
  import_stations(db, data.frame(id = "1", name = "A Street", lon = -77.011,
                                 lat = 38.911), "dc")
  # Station 2 renamed by a row written by hand: no store saw that name, so
  # the name a store saw stays.
  con <- local_connection(db)
  DBI::dbExecute(con, paste("INSERT INTO stations (city, stn_id, name, longitude,",
                            "latitude) VALUES ('dc', 'dc2', 'B Street', '', '')"))
  import_stations(db, data.frame(id = "7", name = "Market", lon = -75.1,
                                 lat = 39.95), "ph")

  got <- read_stations(db)
  ids <- c("dc1", "dc2", "dc3", "dc4", "ph7")
  expect_identical(got, data.frame(
    city = substr(ids, 1, 2),
    id = ids,
    name = c("A Street", "B St", "Depot", "C St", "Market"),
    lon = c(-77.011, -77.02, NA, -77.04, -75.1),
    lat = c(38.911, 38.92, NA, 38.94, 39.95)))
  expect_identical(read_stations(db, "ph")$id, "ph7")
  expect_identical(nrow(read_stations(db, "lo")), 0L)
  expect_identical(read_stations(con, c("ph", "dc")), got)
  expect_true(DBI::dbIsValid(con))
})

test_that("read_stations(sf = TRUE) gives points on WGS 84", {
  skip_if_not_installed("sf")
  db <- local_db()
  import_stations(db, data.frame(id = c("1", "2"), name = c("A", "B"),
                                 lon = c(-75.1, 0), lat = c(39.9, 0)), "ph")
  points <- read_stations(db, sf = TRUE)
  expect_s3_class(points, "sf")
  expect_identical(sf::st_crs(points)$epsg, 4326L)
  expect_equal(unname(sf::st_coordinates(points[1, ])[1, ]), c(-75.1, 39.9))
  expect_identical(as.logical(sf::st_is_empty(points)), c(FALSE, TRUE))
  expect_identical(points$id, c("ph1", "ph2"))
})

test_that("a station list row without a plain coordinate is named by row and id", {
  db <- local_db()
  good <- data.frame(id = c("31000", "31001", "31002"), name = c("A", "B", "C"),
                     lon = c("-77.01", "-77.02", "-77.03"),
                     lat = c("38.91", "38.92", "38.93"))
  cases <- list(
    list(column = "lat", row = 2, value = NA,
         message = "row 2 \\(id \"31001\"\\) has a `lat` that is not a latitude \\(NA\\)"),
    list(column = "lon", row = 3, value = "77,03",
         message = "row 3 \\(id \"31002\"\\) has a `lon` that is not a longitude \\(77,03\\)"),
    list(column = "lon", row = 1, value = "-770.1",
         message = "row 1 \\(id \"31000\"\\) has a `lon`"),
    list(column = "id", row = 2, value = "", message = "row 2 has no id"))
  for (case in cases) {
    frame <- good
    frame[[case$column]][case$row] <- case$value
    for (call in list(quote(import_stations(db, frame, "dc")),
                      quote(store_trips(db, example_files("dc"), "dc",
                                        stations = frame, quiet = TRUE)))) {
      err <- expect_error(eval(call), class = "cycledock_error")
      expect_match(conditionMessage(err), paste0("^`stations` ", case$message))
      expect_match(conditionMessage(err), "dc_station_list(", fixed = TRUE)
      expect_identical(conditionCall(err)[[1]], call[[1]])
    }
  }
  frame <- good
  frame$lat <- NA
  expect_error(import_stations(db, frame, "dc"),
               "row 1 .*; 2 more rows like it, in 2, 3\\.", class = "cycledock_error")
  expect_identical(nrow(read_stations(db)), 0L)
  # Numbers, factors and texts of plain decimals all pass.
  frame <- good
  frame$lon <- factor(frame$lon)
  frame$lat <- as.numeric(frame$lat)
  expect_identical(import_stations(db, frame, "dc"), 3L)
})

test_that("a missing DC station list points to dc_station_list()", {
  db <- withr::local_tempfile(fileext = ".sqlite")
  old <- example_files("dc")[!grepl("ride-id", example_files("dc"))]
  expect_error(store_trips(db, old, "dc", quiet = TRUE),
               "Pass stations = dc_station_list(file)", fixed = TRUE,
               class = "cycledock_error")
})

test_that("the steps' path errors name the call the user made", {
  missing <- withr::local_tempfile(fileext = ".sqlite")
  calls <- list(
    quote(import_trips(missing, example_files("lo"), "lo")),
    quote(import_stations(missing, data.frame(id = "1", name = "A", lon = -77,
                                              lat = 38.9), "dc")),
    quote(register_files(missing, "a.csv", "lo")),
    quote(create_indexes(missing, "trips", "city")),
    quote(create_city_index(missing)),
    quote(read_stations(missing)))
  for (call in calls) {
    err <- expect_error(eval(call), "^`path` names no database", class = "cycledock_error")
    expect_identical(conditionCall(err)[[1]], call[[1]])
  }
})

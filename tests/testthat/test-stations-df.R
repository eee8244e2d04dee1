# Station lists handed over as data frames.

stn_frame <- function(n, first = 1) {
  ids <- seq(first, length.out = n)
  data.frame(
    id = ids,
    name = sprintf("Station %d", ids),
    lon = -77 - ids / 1000,
    lat = 38 + ids / 1000
  )
}

import_stn <- function(db, frame, city = "dc") {
  routine("rcpp_import_stn_df", db, frame, city)
}

stored_stations <- function(db) {
  db_query(db, "SELECT city, stn_id, name, longitude, latitude FROM stations ORDER BY id")
}

test_that("every row is written, in batches of any size", {
  for (n in c(1, 100, 101, 102, 201, 250)) {
    db <- local_db()
    expect_identical(import_stn(db, stn_frame(n)), as.integer(n))
    stored <- stored_stations(db)
    expect_identical(stored$stn_id, paste0("dc", seq_len(n)))
    expect_identical(stored$name, sprintf("Station %d", seq_len(n)))
  }
})

test_that("an empty data frame writes nothing and returns 0", {
  db <- local_db()
  expect_identical(import_stn(db, stn_frame(0)), 0L)
  expect_identical(nrow(stored_stations(db)), 0L)
})

test_that("a later list updates the stations it names; new ones are counted", {
  db <- local_db()
  expect_identical(import_stn(db, stn_frame(150)), 150L)
  expect_identical(import_stn(db, stn_frame(150)), 0L)
  # Rows 101 to 150 are known: one renamed and moved, updated in place.
  more <- stn_frame(100, first = 101)
  more$name[1] <- "Renamed"
  more$lon[1] <- -76
  expect_identical(import_stn(db, more), 50L)
  stored <- stored_stations(db)
  expect_identical(stored$stn_id, paste0("dc", 1:200))
  expect_identical(stored[101, c("name", "longitude")],
                   data.frame(name = "Renamed", longitude = "-76", row.names = 101L))
  # Both names of the key are kept.
  expect_identical(
    db_query(db, "SELECT name FROM station_names WHERE stn_id = 'dc101' ORDER BY rowid")$name,
    c("Station 101", "Renamed"))

  # Rows a station writer added under other names become the one row.
  DBI::dbExecute(con <- DBI::dbConnect(RSQLite::SQLite(), db),
                 "INSERT INTO stations (city, stn_id, name) VALUES ('dc', 'dc7', 'Old 7')")
  DBI::dbDisconnect(con)
  expect_identical(import_stn(db, stn_frame(1, first = 7)), 0L)
  expect_identical(db_query(db, "SELECT name FROM stations WHERE stn_id = 'dc7'")$name,
                   "Station 7")
})

test_that("a bad coordinate anywhere stores nothing of the list", {
  for (bad_row in c(1, 101, 102, 201, 250)) {
    db <- local_db()
    frame <- stn_frame(250)
    frame$lat[bad_row] <- NA
    expect_error(import_stn(db, frame), "^Unable to insert stations for dc$",
                 class = "std::runtime_error")
    expect_identical(nrow(stored_stations(db)), 0L, info = paste("bad row", bad_row))
  }
})

test_that("longitude and latitude land in their own columns", {
  db <- local_db()
  frame <- data.frame(lat = 38.916442, name = "Sample Place", lon = -77.0682,
                      extra = "ignored", id = 31001)
  expect_identical(import_stn(db, frame, "dc"), 1L)
  expect_identical(
    stored_stations(db),
    data.frame(city = "dc", stn_id = "dc31001", name = "Sample Place",
               longitude = "-77.0682", latitude = "38.916442")
  )
})

test_that("columns are taken as texts, factors by their labels", {
  db <- local_db()
  frame <- data.frame(id = factor("A7"), name = factor("Market Hall"),
                      lon = "1e-05", lat = 2L)
  expect_identical(import_stn(db, frame, "la"), 1L)
  expect_identical(
    stored_stations(db),
    data.frame(city = "la", stn_id = "laA7", name = "Market Hall",
               longitude = "1.0e-05", latitude = "2")
  )
})

test_that("apostrophes and hostile texts are stored as data", {
  db <- local_db()
  frame <- data.frame(
    id = c("1", "2'); DELETE FROM stations; --", "3"),
    name = c("L'Enfant Plaza", "x', 'y', 0, 0); DROP TABLE trips; --", "''"),
    lon = c(1, 2, 3), lat = c(4, 5, 6)
  )
  expect_identical(import_stn(db, frame, "d'c"), 3L)
  stored <- stored_stations(db)
  expect_identical(stored$city, rep("d'c", 3))
  expect_identical(stored$stn_id, paste0("d'c", frame$id))
  expect_identical(stored$name, frame$name)
  expect_identical(nrow(stored_trips(db)), 0L)  # trips still exists
})

test_that("a coordinate that is no plain number is never run as SQL", {
  db <- local_db()
  frame <- stn_frame(3)
  frame$lon <- as.character(frame$lon)
  frame$lon[3] <- "1); DELETE FROM stations; --"
  expect_error(import_stn(db, frame), "^Unable to insert stations for dc$")
  expect_identical(nrow(stored_stations(db)), 0L)
  for (bad in c("", "1.", ".5", "+1", "1e", "0x10", "Inf", " 1")) {
    frame$lon[3] <- bad
    expect_error(import_stn(db, frame), "Unable to insert stations for dc",
                 info = bad)
  }
})

test_that("a missing column fails before anything is written", {
  db <- local_db()
  frame <- stn_frame(3)
  frame$lat <- NULL
  expect_error(import_stn(db, frame), "Index out of bounds: [index='lat'].",
               fixed = TRUE, class = "Rcpp::index_out_of_bounds")
  expect_identical(nrow(stored_stations(db)), 0L)
})

test_that("a database that does not exist is not created", {
  path <- withr::local_tempfile(fileext = ".sqlite")
  expect_error(import_stn(path, stn_frame(1)),
               "^Can't establish sqlite3 connection to ",
               class = "std::runtime_error")
  expect_false(file.exists(path))
})

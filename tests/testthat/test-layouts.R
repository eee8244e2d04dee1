test_that("each example file is its city's layout, by the core's rule", {
  expected <- c(
    "bo-2015-01-quoted.csv" = "bo-mixed",
    "bo-2019-01-mixed.csv" = "bo-mixed",
    "bo-2023-05-ride-id.csv" = "ride-id",
    "ch-2014-q3-unquoted.csv" = "ch-trip-id",
    "ch-2016-q4-quoted.csv" = "ch-trip-id",
    "ch-2020-q2-ride-id.csv" = "ride-id",
    "dc-2010-q4-name-with-id.csv" = "dc-b",
    "dc-2014-q1-name-only.csv" = "dc-c",
    "dc-2016-q3-station-number.csv" = "dc-a",
    "dc-2018-q1-seconds.csv" = "dc-seconds",
    "dc-2021-06-ride-id.csv" = "ride-id",
    "la-2018-q4.csv" = "nabsa",
    "lo-2012-01-unquoted.csv" = "lo-rental-id",
    "lo-2014-02-logical-terminal.csv" = "lo-logical-terminal",
    "lo-2016-10-quoted.csv" = "lo-rental-id",
    "lo-2022-09-total-ms.csv" = "lo-total-ms",
    "ny-2013-07-quoted.csv" = "ny-lower-case",
    "ny-2015-04-unquoted.csv" = "ny-lower-case",
    "ny-2015-10-quoted-slash.csv" = "ny-lower-case",
    "ny-2017-07-mixed.csv" = "ny-lower-case",
    "ny-2023-06-ride-id.csv" = "ride-id",
    "ph-2021-q2.csv" = "nabsa")
  for (city in cities()$code) {
    files <- grep("\\.csv$", example_files(city), value = TRUE)
    none <- rep("", length(files))
    expect_identical(routine("rcpp_file_layouts", files, none, none, city),
                     unname(expected[basename(files)]))
  }
})

test_that("another city's file is refused before anything is written", {
  db <- withr::local_tempfile(fileext = ".sqlite")
  ny <- grep("ny-2015-04", example_files("ny"), value = TRUE)
  lo <- example_files("lo")
  expect_error(store_trips(db, c(lo, ny), "lo", quiet = TRUE),
               paste("File ny-2015-04-unquoted.csv is a New York or Boston",
                     "trip file, not a London one (header:",
                     "tripduration,starttime,...)"),
               fixed = TRUE, class = "std::runtime_error")
  expect_false(file.exists(db))

  # Into an existing database: nothing stored, nothing recorded.
  store_trips(db, example_files("ch"), "ch", quiet = TRUE)
  before <- stored_trips(db)
  expect_error(store_trips(db, example_files("dc")[1], "ch", quiet = TRUE),
               "is a Washington DC trip file, not a Chicago one", fixed = TRUE)
  expect_identical(stored_trips(db), before)
  recorded <- db_query(db, "SELECT name FROM datafiles")$name
  expect_false(any(startsWith(recorded, "dc-")))
})

test_that("a shared layout's file is refused where its trips do not start", {
  db <- withr::local_tempfile(fileext = ".sqlite")
  store_trips(db, grep("ny-2013", example_files("ny"), value = TRUE), "ny",
              quiet = TRUE)
  before <- stored_trips(db)
  recorded <- db_query(db, "SELECT * FROM datafiles")
  table <- cities()
  name_of <- stats::setNames(table$name, table$code)
  # Each file is given to the first other city of the table whose layouts
  # take its header: only where its trips start tells it apart.
  takes <- function(file, city) {
    !inherits(try(routine("rcpp_file_layouts", file, "", "", city),
                  silent = TRUE), "try-error")
  }
  shared <- c("bo-2015-01-quoted.csv", "ch-2020-q2-ride-id.csv",
              "la-2018-q4.csv", "dc-2021-06-ride-id.csv")
  for (name in shared) {
    file <- system.file("extdata", name, package = "cycledock")
    own <- sub("-.*", "", name)
    others <- setdiff(table$code, own)
    given <- others[vapply(others, function(city) takes(file, city), TRUE)][1]
    for (threads in 1:2) {
      expect_error(
        store_trips(db, file, given, quiet = TRUE, threads = threads),
        paste0("File ", name, " is a ", name_of[[own]], " trip file, not a ",
               name_of[[given]], " one"),
        fixed = TRUE, class = "std::runtime_error")
    }
    expect_identical(stored_trips(db), before)
    expect_identical(db_query(db, "SELECT * FROM datafiles"), recorded)
  }
})

test_that("a city's file with a few trips elsewhere is stored", {
  lines <- readLines(grep("ny-2015-04", example_files("ny"), value = TRUE))
  fields <- strsplit(lines[2:4], ",", fixed = TRUE)
  lines[2:4] <- vapply(fields, function(f) {
    f[6:7] <- c("42.387995", "-71.119084")  # a Boston station
    paste(f, collapse = ",")
  }, "")
  db <- withr::local_tempfile(fileext = ".sqlite")
  result <- store_trips(db, local_trip_file(lines), "ny", quiet = TRUE)
  expect_identical(sum(result$stored), length(lines) - 1)
})

test_that("a ride_id file is accepted for each city that publishes it", {
  ride_id <- grep("ride-id", example_files("ny"), value = TRUE)
  for (city in c("ny", "bo", "ch", "dc")) {
    expect_identical(routine("rcpp_file_layouts", ride_id, "", "", city), "ride-id")
  }
  expect_error(routine("rcpp_file_layouts", ride_id, "", "", "lo"),
               "is a New York, Boston, Chicago or Washington DC trip file",
               fixed = TRUE)
})

test_that("the DC station-list guard follows the same rule as the import", {
  # A ride_id header with one more column is no ride_id file: the guard asks
  # for the list before anything is written, as the import would need it.
  ride_id <- grep("ride-id", example_files("dc"), value = TRUE)
  lines <- readLines(ride_id)
  lines[1] <- paste0(lines[1], ",extra")
  file <- local_trip_file(lines)
  db <- withr::local_tempfile(fileext = ".sqlite")
  expect_error(store_trips(db, file, "dc", quiet = TRUE),
               "DC trip file has no Start Station field", fixed = TRUE)
  expect_false(file.exists(db))
})

test_that("an archive member is known by its own header", {
  zip <- grep("\\.zip$", example_files("ny"), value = TRUE)
  db <- withr::local_tempfile(fileext = ".sqlite")
  expect_error(store_trips(db, zip, "ch", quiet = TRUE),
               "trip file, not a Chicago one (header: tripduration,starttime,...)",
               fixed = TRUE)
  expect_false(file.exists(db))
  expect_gt(sum(store_trips(db, zip, "ny", quiet = TRUE)$stored), 0)
})

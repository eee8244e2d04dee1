# Counts and ids past 32 bits, and arguments refused before anything runs.

lo_file <- function(ids, env = parent.frame()) {
  header <- paste0("Rental Id,Duration,Bike Id,End Date,EndStation Id,",
                   "EndStation Name,Start Date,StartStation Id,StartStation Name")
  rows <- sprintf("%d,60,17,06/01/2015 10:01,12,Plain Name,06/01/2015 10:00,14,Other",
                  ids)
  local_trip_file(c(header, rows), env = env)
}

test_that("datafiles ids past 2^31 are recorded as they are, and re-runs store nothing", {
  db <- local_db()
  next_id <- register_files(db, "old.csv", "lo", first_id = .Machine$integer.max)
  expect_identical(next_id, 2^31)
  file <- lo_file(1:3)
  for (threads in 1:2) {
    report <- store_trips(db, file, "lo", quiet = TRUE, threads = threads)
  }
  expect_identical(report$note, "already stored")
  expect_identical(db_query(db, "SELECT CAST(id AS REAL) AS id, name FROM datafiles ORDER BY id"),
                   data.frame(id = c(2^31 - 1, 2^31),
                              name = c("old.csv", basename(file))))
  expect_identical(db_query(db, "SELECT COUNT(*) AS n FROM trips")$n, 3L)
  # Counts reach R as doubles.
  fresh <- store_trips(local_db(), file, "lo", quiet = TRUE)
  expect_identical(fresh$lines, 3)
  expect_identical(fresh$stored, 3)
})

test_that("arguments out of range are cycledock errors naming the argument", {
  db <- local_db()
  file <- lo_file(1)
  cases <- list(
    list(quote(import_trips(db, character(0), "lo")), "`files` names no file"),
    list(quote(register_files(db, "a.csv", "lo", first_id = -1)),
         "`first_id` must be 1 or more and leave room for 1 id below 2^53, not -1"),
    list(quote(register_files(db, "a.csv", "lo", first_id = 0)), "not 0"),
    list(quote(register_files(db, c("a.csv", "b.csv"), "lo", first_id = 2^53 - 1)),
         "leave room for 2 ids below 2^53, not 9007199254740991"),
    list(quote(read_trips(db, from = mean)), "`from` must be NULL, a Date"),
    list(quote(create_indexes(db, "trips", "bike_id) WHERE (0")),
         paste0('Unable to create index on trips(bike_id) WHERE (0): ',
                '"bike_id) WHERE (0" is neither a column of trips')),
    list(quote(create_indexes(db, "trips", "nothere")),
         '"nothere" is not a column of trips (its columns: id, city, trip_duration,')
  )
  for (case in cases) {
    expect_no_warning(err <- expect_error(eval(case[[1]]), class = "cycledock_error"))
    expect_match(conditionMessage(err), case[[2]], fixed = TRUE,
                 label = deparse(case[[1]]))
  }
  expect_identical(db_query(db, "SELECT COUNT(*) AS n FROM datafiles")$n, 0L)
  expect_identical(db_query(db, "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'")$n, 0L)
})

# A long test, run only when asked: CYCLEDOCK_LONG_TESTS=1 make test.
test_that("a file of 2^31 + 1000 lines is counted in full", {
  skip_if_not(identical(Sys.getenv("CYCLEDOCK_LONG_TESTS"), "1"),
              "a long test: set CYCLEDOCK_LONG_TESTS=1 to run it")
  skip_if(!nzchar(Sys.which("zip")) || !nzchar(Sys.which("zipnote")),
          "zip and zipnote are not installed")
  dir <- withr::local_tempdir()
  archive <- file.path(dir, "lo-long.zip")
  n <- 2^31 + 1000
  header <- paste0("Rental Id,Duration,Bike Id,End Date,EndStation Id,",
                   "EndStation Name,Start Date,StartStation Id,StartStation Name")
  # About 4 GB of one-field lines, deflated to a few MB from a pipe; the
  # member is then named as a trip file.
  made <- system2("sh", c("-c", shQuote(sprintf(
    "{ printf '%%s\\n' %s; yes 1 | head -n %s; } | zip -q -fz %s - && printf '@ -\\n@=lo-long.csv\\n' | zipnote -w %s",
    shQuote(header), format(n, scientific = FALSE), shQuote(archive),
    shQuote(archive)))))
  expect_identical(made, 0L)
  db <- withr::local_tempfile(fileext = ".sqlite")
  for (threads in 1:2) {
    report <- store_trips(db, archive, "lo", quiet = TRUE, threads = threads)
    expect_identical(report$lines, n)
    expect_identical(report$stored, 0)
    expect_identical(sum(unlist(report[c("unreadable", "too_few_fields", "no_time")])), n)
  }
})

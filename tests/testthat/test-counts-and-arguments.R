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
    list(quote(read_trips(db, from = mean)), "`from` must be NULL, a Date")
  )
  for (case in cases) {
    expect_no_warning(err <- expect_error(eval(case[[1]]), class = "cycledock_error"))
    expect_match(conditionMessage(err), case[[2]], fixed = TRUE,
                 label = deparse(case[[1]]))
  }
  expect_identical(db_query(db, "SELECT COUNT(*) AS n FROM datafiles")$n, 0L)
})

test_that("the six store routines keep their names and arities, in order", {
  routines <- getDLLRegisteredRoutines("cycledock")
  calls <- routines$.Call
  six <- c(
    "_cycledock_rcpp_create_city_index",
    "_cycledock_rcpp_create_db_indexes",
    "_cycledock_rcpp_create_sqlite3_db",
    "_cycledock_rcpp_import_stn_df",
    "_cycledock_rcpp_import_to_file_table",
    "_cycledock_rcpp_import_to_trip_table"
  )
  expect_true(all(six %in% names(calls)))
  expect_identical(intersect(names(calls), six), six)
  expect_identical(unname(vapply(calls[six], `[[`, integer(1), "numParameters")),
                   c(2L, 4L, 1L, 3L, 4L, 4L))
  expect_true(all(startsWith(names(calls), "_cycledock_rcpp_")))
  expect_length(routines$.C, 0)
  expect_length(routines$.Fortran, 0)
  expect_length(routines$.External, 0)
})

test_that("symbols that are not registered cannot be called", {
  dll <- getLoadedDLLs()[["cycledock"]]
  expect_false(unclass(dll)$dynamicLookup)
  for (symbol in c("rcpp_create_sqlite3_db", "R_init_cycledock")) {
    expect_error(.Call(symbol, tempfile(), PACKAGE = "cycledock"),
                 "not available for .Call()", fixed = TRUE)
  }
})

test_that("arguments that do not convert fail with the binding layer's messages", {
  db <- local_db()
  cases <- list(
    list(quote(routine("rcpp_create_sqlite3_db", c(db, db))),
         "Expecting a single string value: [type=character; extent=2]."),
    list(quote(routine("rcpp_create_sqlite3_db", 1)),
         "Expecting a single string value: [type=double; extent=1]."),
    list(quote(routine("rcpp_create_sqlite3_db", character())),
         "Expecting a single string value: [type=character; extent=0]."),
    list(quote(routine("rcpp_import_to_trip_table", db, character(), 1L, TRUE)),
         "Expecting a single string value: [type=integer; extent=1]."),
    list(quote(routine("rcpp_create_city_index", db, c(TRUE, FALSE))),
         "Expecting a single value: [extent=2]."),
    list(quote(routine("rcpp_create_city_index", db, logical())),
         "Expecting a single value: [extent=0]."),
    list(quote(routine("rcpp_create_city_index", db, "yes")),
         "Not compatible with requested type: [type=character; target=logical]."),
    list(quote(routine("rcpp_import_to_file_table", db, "a.csv", "ny", 1:2)),
         "Expecting a single value: [extent=2]."),
    list(quote(routine("rcpp_import_to_trip_table", db, list("a.csv"), "lo", TRUE)),
         "Not compatible with STRSXP: [type=list].")
  )
  for (case in cases) {
    err <- expect_error(eval(case[[1]]))
    expect_identical(conditionMessage(err), case[[2]])
    expect_s3_class(err, "Rcpp::not_compatible")
  }
  # Nothing was written by the refused calls.
  expect_identical(db_query(db, "SELECT COUNT(*) AS n FROM datafiles")$n, 0L)
})

test_that("a path vector of two is refused before any database is opened", {
  a <- withr::local_tempfile(fileext = ".sqlite")
  b <- withr::local_tempfile(fileext = ".sqlite")
  expect_error(routine("rcpp_create_sqlite3_db", c(a, b)), "extent=2", fixed = TRUE)
  expect_false(file.exists(a) || file.exists(b))
})

test_that("flags: NA counts as true, a numeric 0 as false", {
  db <- local_db()
  # Rebuilding an index that does not exist fails, so the error shows the flag.
  expect_error(routine("rcpp_create_city_index", db, NA),
               'Unable to execute index query: REINDEX "idx_trips_city"', fixed = TRUE)
  expect_identical(routine("rcpp_create_city_index", db, 0), 1L)
  expect_identical(routine("rcpp_create_city_index", db, NA_integer_), 1L)
  expect_identical(routine("rcpp_create_city_index", db, 2.5), 1L)
})

test_that("routines return an integer of length 1; vectors convert as documented", {
  db <- local_db()
  expect_identical(routine("rcpp_create_sqlite3_db", db), 0L)
  expect_identical(routine("rcpp_import_to_trip_table", db, character(), "lo", TRUE), 0L)
  # A whole double is an integer id; numbers become file names as texts.
  expect_identical(routine("rcpp_import_to_file_table", db, c(10, 2.5), "ny", 3), 5L)
  expect_identical(db_query(db, "SELECT id, name FROM datafiles ORDER BY id"),
                   data.frame(id = 3:4, name = c("10", "2.5")))
  expect_identical(routine("rcpp_create_db_indexes", db, character(), character(), FALSE), 0L)
  # A symbol is a character vector of its name.
  expect_identical(routine("rcpp_import_to_file_table", db, as.symbol("s.csv"), "ny", 9L), 10L)
  expect_identical(db_query(db, "SELECT name FROM datafiles WHERE id = 9")$name, "s.csv")
})

test_that("failures of the library reach R as std::runtime_error conditions", {
  missing <- file.path(withr::local_tempdir(), "no", "such", "dir", "db.sqlite")
  err <- expect_error(routine("rcpp_create_sqlite3_db", missing))
  expect_identical(class(err), c("std::runtime_error", "C++Error", "error", "condition"))
  expect_identical(conditionMessage(err), paste0(
    "Can't establish sqlite3 connection to ", missing, ": unable to open database file (No such file or directory)"))

  err <- expect_error(routine("rcpp_create_city_index", missing, FALSE))
  expect_identical(class(err), c("std::runtime_error", "C++Error", "error", "condition"))
  expect_identical(conditionMessage(err), paste0(
    "Can't establish sqlite3 connection to ", missing, ": unable to open database file (No such file or directory)"))
  expect_false(file.exists(missing))
})

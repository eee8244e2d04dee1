# An interrupt of store_trips(): before the commit it rolls back, from the
# commit on the call completes.

test_that("an interrupt in the last index build stores nothing, or everything with its report", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  db <- file.path(dir, "trips.sqlite")
  create_db(db)
  big <- local_lo_file("lo-big.csv", 400000, dir = dir)
  outcome <- file.path(dir, "outcome")
  # The child names each index as its build starts.
  store <- start_r_process(c(
    "library(cycledock)",
    paste("assignInNamespace('show_progress', function(stage, step, steps, label,",
          "done, total, finished) if (stage == 'indexes' && !finished)",
          "cat('building', label, '\\n'), 'cycledock')"),
    sprintf("r <- tryCatch(store_trips(%s, %s, 'lo'), interrupt = function(c) 'interrupted')",
            deparse(db), deparse(big)),
    paste("writeLines(if (is.data.frame(r)) sprintf('%.0f %s', r$stored,",
          sprintf("isTRUE(attr(r, 'interrupted'))) else r, %s)", deparse(outcome)))))
  wait_until(function() {
    any(grepl("building idx_trips_city_stations_time", readLines(store$out, warn = FALSE)))
  })
  expect_true(tools::pskill(store$process, tools::SIGINT))
  wait_until(function() file.exists(store$done))
  ended <- readLines(outcome)
  if (identical(ended, "interrupted")) {
    expect_identical(count_of(db, "trips"), 0L)
    expect_identical(count_of(db, "datafiles"), 0L)
    expect_identical(integrity(db), "ok")
  } else {
    # The signal came once the commit had begun.
    expect_identical(ended, "400000 TRUE")
    expect_stored_once(db, "lo-big.csv", 400000)
  }
  expect_identical(store_trips(db, big, "lo", quiet = TRUE)$status,
                   if (identical(ended, "interrupted")) "stored" else "already stored")
})

# Shared by the store_trips() test files: files, counts and the states
# of a store that other connections and processes see.

store_header <- paste0("Rental Id,Duration,Bike Id,End Date,EndStation Id,",
                       "EndStation Name,Start Date,StartStation Id,",
                       "StartStation Name")

# A London trip file of `n` lines whose bike ids start at `first`.
local_lo_file <- function(name, n, first = 1, dir = withr::local_tempdir(.local_envir = env),
                          env = parent.frame()) {
  bikes <- first + seq_len(n) - 1
  path <- file.path(dir, name)
  writeLines(c(store_header, sprintf(
    "%d,600,%d,05/01/2015 23:59,217,Road,05/01/2015 09:00,301,Street",
    bikes, bikes)), path)
  path
}

count_of <- function(db, table) {
  db_query(db, paste("SELECT COUNT(*) AS n FROM", table))$n
}

integrity <- function(db) db_query(db, "PRAGMA integrity_check")[[1]]

# Runs `code` (R, with the package attached) in Rscript under `sh` lines
# such as a file-size limit; returns what it printed.
run_limited <- function(code, sh) {
  script <- withr::local_tempfile(fileext = ".R")
  writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
               "library(cycledock)", code), script)
  system2("sh", c("-c", shQuote(sprintf("%s; exec %s %s", sh,
    shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script)))),
    stdout = TRUE, stderr = TRUE)
}

# Whether process `pid` holds SQLite's PENDING lock byte of `db` (Linux
# lists it joined with the RESERVED byte after it): a writer waiting for
# readers to finish before it commits.
holds_pending_lock <- function(db, pid) {
  if (!file.exists("/proc/locks")) return(FALSE)
  inode <- system2("stat", c("-c", "%i", shQuote(db)), stdout = TRUE)
  any(grepl(sprintf("WRITE +%d +[0-9a-f]+:[0-9a-f]+:%s 1073741824 ", pid, inode),
            readLines("/proc/locks")))
}

# Every file recorded once and its trips stored once.
expect_stored_once <- function(db, names, trips) {
  recorded <- db_query(db, "SELECT name FROM datafiles")$name
  expect_setequal(recorded, names)
  expect_false(anyDuplicated(recorded) > 0)
  expect_identical(count_of(db, "trips"), as.integer(trips))
  expect_identical(integrity(db), "ok")
}

# What another connection of this session must do before a call may open
# the file.
held_message <- function(db, what = "commit or roll back its transaction first") {
  paste0("another connection in this R session holds the database ", db, ": ", what)
}
reading_message <- function(db) {
  held_message(db, paste("commit or roll back its transaction, or clear its",
                         "result set (DBI::dbClearResult()), first"))
}


stored_content <- function(db) {
  list(trips = db_query(db, "SELECT *, typeof(trip_duration) FROM trips ORDER BY id"),
       stations = db_query(db, "SELECT * FROM stations ORDER BY id"),
       datafiles = db_query(db, "SELECT * FROM datafiles ORDER BY id"))
}

# London files of many batches, with unreadable and blank lines between.
local_lo_batches <- function(dir, files = 3, n = 9000) {
  vapply(seq_len(files), function(f) {
    lines <- sprintf("%d,600,%d,05/01/2015 23:59,217,Road,05/01/2015 09:00,301,Street",
                     seq_len(n), f * 100000 + seq_len(n))
    lines[seq(97, n, by = 97)] <- "not a trip"
    lines[seq(1000, n, by = 1000)] <- ""
    path <- file.path(dir, sprintf("lo-%d.csv", f))
    writeLines(c(store_header, lines), path)
    path
  }, "")
}

# One timed route of the benchmark, run as its own Rscript process so that
# /usr/bin/time sees the whole of it: R's start-up, the package loads, the
# import and the database write. Prints the number of rows written.
#
#   Rscript bench/route.R cycledock DB FILE CITY
#   Rscript bench/route.R cycledock-routines DB FILE CITY
#   Rscript bench/route.R startup
#   Rscript bench/route.R startup-routines
#   Rscript bench/route.R fread DB FILE [THREADS]
#   Rscript bench/route.R read.csv DB FILE
#   Rscript bench/route.R store DB FILE CITY          (store_trips, indexes too)
#   Rscript bench/route.R store-threads DB FILE CITY THREADS  (no indexes)
#   Rscript bench/route.R store-folder DB FOLDER CITY          (threads = 2, no indexes)
#   Rscript bench/route.R store-writer DB FILE CITY    (the store routine, threads = 2)
#   Rscript bench/route.R store-progress DB FILE CITY QUIET  (no indexes; bars shown
#                                                      when QUIET is FALSE)
#   Rscript bench/route.R read_trips DB | dbReadTable DB | dbGetQuery DB
#
# The store and read routes print the rows, then the seconds of the call
# itself (without R's start-up) and, for the reads, the data frame's MB;
# store-writer prints the seconds the writing thread spent on the rows
# instead of the MB, and then the seconds of the commit.
#
# cycledock is found through R_LIBS (the bench's private library).

args <- commandArgs(trailingOnly = TRUE)
route <- args[1]

# The routine table alone: Rcpp (whose callables the routines use) and the
# package's shared library, without the namespace and so without the R
# layer's imports. Shows what those imports add to R's start-up.
load_routines_only <- function() {
  loadNamespace("Rcpp")
  library.dynam("cycledock", "cycledock", lib.loc = .libPaths())
}

if (route == "startup") {
  library(cycledock)
  cat(0, "\n")
} else if (route == "startup-routines") {
  load_routines_only()
  cat(0, "\n")
} else if (route %in% c("cycledock", "cycledock-routines")) {
  if (route == "cycledock") library(cycledock) else load_routines_only()
  n <- .Call("_cycledock_rcpp_import_to_trip_table", args[2], args[3],
             args[4], TRUE, PACKAGE = "cycledock")
  cat(n, "\n")
} else if (route == "store-threads") {
  library(cycledock)
  report <- store_trips(args[2], args[3], args[4], index = FALSE, quiet = TRUE,
                        threads = as.integer(args[5]))
  cat(sum(report$stored), "\n")
} else if (route == "store-folder") {
  library(cycledock)
  took <- system.time(report <- store_trips(args[2], args[3], args[4], index = FALSE,
                                            quiet = TRUE, threads = 2))[["elapsed"]]
  cat(sum(report$stored), took, "\n")
} else if (route == "store-writer") {
  # The routine store_trips() calls, for the writer's seconds it reports.
  library(cycledock)
  took <- system.time(result <- .Call(
    "_cycledock_rcpp_store_trips", args[2], args[4], args[3], "", basename(args[3]), "",
    NULL, FALSE, 60, TRUE, 2L, FALSE, 0L, PACKAGE = "cycledock"))[["elapsed"]]
  cat(sum(result$files$stored), took, sum(result$write_seconds), result$commit_seconds, "\n")
} else if (route == "store-progress") {
  library(cycledock)
  options(cli.progress_show_after = 0)  # every bar drawn, even a short one
  took <- system.time(report <- store_trips(args[2], args[3], args[4], index = FALSE,
                                            quiet = as.logical(args[5]),
                                            threads = 2))[["elapsed"]]
  cat(sum(report$stored), took, "\n")
} else if (route == "fread") {
  if (length(args) >= 4) data.table::setDTthreads(as.integer(args[4]))
  trips <- data.table::fread(args[3])
  con <- DBI::dbConnect(RSQLite::SQLite(), args[2])
  DBI::dbWriteTable(con, "trips", trips)
  DBI::dbDisconnect(con)
  cat(nrow(trips), "\n")
} else if (route == "read.csv") {
  trips <- utils::read.csv(args[3])
  con <- DBI::dbConnect(RSQLite::SQLite(), args[2])
  DBI::dbWriteTable(con, "trips", trips)
  DBI::dbDisconnect(con)
  cat(nrow(trips), "\n")
} else if (route == "store") {
  library(cycledock)
  took <- system.time(report <- store_trips(args[2], args[3], args[4],
                                            quiet = TRUE))[["elapsed"]]
  n <- if (is.data.frame(report)) sum(report$stored) else report
  cat(n, took, "\n")
} else if (route %in% c("read_trips", "dbReadTable", "dbGetQuery")) {
  if (route == "read_trips") library(cycledock)
  took <- system.time(trips <- switch(route,
    read_trips = cycledock::read_trips(args[2]),
    dbReadTable = {
      con <- DBI::dbConnect(RSQLite::SQLite(), args[2])
      on.exit(DBI::dbDisconnect(con))
      DBI::dbReadTable(con, "trips")
    },
    dbGetQuery = {
      con <- DBI::dbConnect(RSQLite::SQLite(), args[2])
      on.exit(DBI::dbDisconnect(con))
      DBI::dbGetQuery(con, "SELECT * FROM trips")
    }))[["elapsed"]]
  cat(nrow(trips), took, as.numeric(utils::object.size(trips)) / 2^20, "\n")
} else {
  stop("unknown route: ", route)
}

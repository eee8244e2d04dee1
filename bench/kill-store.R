# Kills or interrupts a first store into a new database at points spread
# over its run, and tells, for each point, the phase the store was in, how
# it ended, what the database then held and what a direct re-run stored.
#
#   Rscript bench/kill-store.R kill LINES      (SIGKILL; threads 1 and 2)
#   Rscript bench/kill-store.R interrupt LINES (SIGINT, with the seconds
#                                               from the signal to the end;
#                                               no re-run)
#
# The files are New York lines (so that the store writes stations too) made
# from the bundled example, in two files; cycledock is found through
# R_LIBS. Prints one table row per point.

args <- commandArgs(trailingOnly = TRUE)
mode <- args[1]
lines <- as.numeric(args[2])
suppressMessages(library(cycledock))

dir <- tempfile("kill-store-")
dir.create(dir)
on.exit(unlink(dir, recursive = TRUE))
example <- readLines(example_files("ny")[2])
body <- example[-1]
make_file <- function(name, n) {
  path <- file.path(dir, name)
  con <- file(path, "w")
  writeLines(example[1], con)
  rows <- rep_len(body, n)
  writeLines(rows, con)
  close(con)
  path
}
files <- c(make_file("ny-a.csv", lines * 0.9), make_file("ny-b.csv", lines * 0.1))
rscript <- file.path(R.home("bin"), "Rscript")

# Starts the store in another R process; its messages go to `out`, with the
# time each line came.
start_store <- function(db, threads, out) {
  script <- file.path(dir, "store.R")
  writeLines(c(
    "library(cycledock)",
    "stamp <- function(m) { cat(sprintf('%.3f %s', as.numeric(Sys.time()), conditionMessage(m))); invokeRestart('muffleMessage') }",
    # The interrupt handler outside the message handler: a handler runs
    # without those established inside its own, so an interrupt while a
    # message is stamped would otherwise end the script.
    sprintf(paste("r <- tryCatch(withCallingHandlers(store_trips(%s, %s, 'ny', threads = %d),",
                  "message = stamp), interrupt = function(c) 'interrupted')"),
            deparse(db), paste(deparse(files), collapse = ""), threads),
    "cat(sprintf('%.3f end %s\\n', as.numeric(Sys.time()),",
    "  if (is.data.frame(r)) paste('completed', isTRUE(attr(r, 'interrupted'))) else r))"),
    script)
  processx::process$new(rscript, script, stdout = out, stderr = out)
}

phase_of <- function(out, at) {
  log <- readLines(out, warn = FALSE)
  stamped <- grepl("^[0-9.]+ ", log)
  times <- as.numeric(sub(" .*", "", log[stamped]))
  text <- sub("^[0-9.]+ ", "", log[stamped])
  seen <- text[times <= at]
  if (length(seen) == 0) return("open/schema")
  last <- seen[length(seen)]
  if (grepl("^reading file", last)) return(sub(":.*", "", last))
  if (grepl("^creating indexes", last)) return("indexes")
  if (grepl("^end", last)) return("returned")
  "after the import"
}

total <- function(db) {
  if (!file.exists(db) || file.size(db) == 0) return(0)
  s <- db_summary(db)
  if (nrow(s) == 0) 0 else sum(s$trips)
}

for (threads in 1:2) {
  db <- file.path(dir, sprintf("whole-%d.sqlite", threads))
  out <- file.path(dir, "whole.log")
  started <- Sys.time()
  p <- start_store(db, threads, out)
  p$wait()
  whole <- as.numeric(Sys.time() - started, units = "secs")
  stored <- total(db)
  cat(sprintf("threads %d: a whole store takes %.1f s (R start-up included) and stores %d trips\n",
              threads, whole, stored))
  for (f in c(0.15, 0.3, 0.45, 0.6, 0.7, 0.8, 0.85, 0.9, 0.95, 0.98)) {
    db <- file.path(dir, sprintf("t%d-%02d.sqlite", threads, round(100 * f)))
    out <- file.path(dir, sprintf("t%d-%02d.log", threads, round(100 * f)))
    p <- start_store(db, threads, out)
    Sys.sleep(whole * f)
    sent <- as.numeric(Sys.time())
    phase <- phase_of(out, sent)
    p$signal(if (mode == "kill") tools::SIGKILL else tools::SIGINT)
    p$wait()
    gone <- as.numeric(Sys.time()) - sent
    ended <- if (mode == "kill") "killed" else {
      log <- readLines(out, warn = FALSE)
      end <- grep(" end ", log, value = TRUE)
      if (length(end) == 0) "no end line" else sub("^[0-9.]+ end ", "", end)
    }
    held <- total(db)
    outcome <- if (held == 0) "rolled back" else if (held == stored) "committed" else
      paste("PARTIAL", held)
    if (mode != "kill") {
      cat(sprintf("threads %d | at %3.0f%% | %-16s | %-22s | %-11s | %.2f s\n",
                  threads, 100 * f, phase, ended, outcome, gone))
      next
    }
    again <- store_trips(db, files, "ny", quiet = TRUE, threads = threads)
    after <- total(db)
    names <- DBI::dbGetQuery(con <- DBI::dbConnect(RSQLite::SQLite(), db),
                             "SELECT name FROM datafiles")$name
    ok <- DBI::dbGetQuery(con, "PRAGMA integrity_check")[[1]]
    DBI::dbDisconnect(con)
    rerun <- sprintf("%s, %s", if (after == stored && !anyDuplicated(names) &&
                                   length(names) == 2) "every file once" else
                                     paste("WRONG:", after, "trips"), ok)
    cat(sprintf("threads %d | at %3.0f%% | %-16s | %-22s | %-11s | %.2f s | re-run: %s (%s)\n",
                threads, 100 * f, phase, ended, outcome, gone, rerun,
                paste(again$stored, collapse = "+")))
  }
}

# How fast a store answers an interrupt, phase by phase: a first store of
# New York trip files into a new database runs in another R process, which
# gets SIGINT at points inside each phase (each file's import, the station
# and file records, each index build, the commit); the table gives, for each
# point, the phase the signal came in, how the call ended, what the database
# then held and the seconds from the signal to the call's end.
#
#   R_LIBS=build/lib Rscript bench/interrupt-latency.R FILE...
#
# FILE...: New York trip files, such as the bench's generated files
# (3M lines: ny-unquoted-1000000.csv and ny-unquoted-2000000.csv).
# LATENCY_THREADS (default "1,2"), LATENCY_POINTS (fractions of each
# phase, default "0.5,0.95") and LATENCY_PHASES (a pattern of the phases'
# names, default all) choose the runs.

files <- normalizePath(commandArgs(trailingOnly = TRUE))
stopifnot(length(files) > 0)
setting <- function(name, default) {
  value <- Sys.getenv(name, "")
  as.numeric(strsplit(if (nzchar(value)) value else default, ",")[[1]])
}
thread_counts <- setting("LATENCY_THREADS", "1,2")
points <- setting("LATENCY_POINTS", "0.5,0.95")
suppressMessages(library(cycledock))
dir <- tempfile("interrupt-latency-")
dir.create(dir)
on.exit(unlink(dir, recursive = TRUE))
rscript <- file.path(R.home("bin"), "Rscript")

# The store in another R process: each message and each progress step is a
# line of `out` with the time it came.
start_store <- function(db, threads, out) {
  script <- file.path(dir, "store.R")
  writeLines(c(
    "library(cycledock)",
    "now <- function() sprintf('%.3f', as.numeric(Sys.time()))",
    "assignInNamespace('show_progress', function(stage, step, steps, label, done, total, finished) {",
    "  cat(now(), 'step', stage, step, if (finished) 'finished' else label, '\\n')",
    "}, 'cycledock')",
    "stamp <- function(m) { cat(now(), 'message', conditionMessage(m)); invokeRestart('muffleMessage') }",
    # The interrupt handler outside the message handler: a handler runs
    # without those established inside its own, so an interrupt while a
    # message is stamped would otherwise end the script.
    sprintf(paste("r <- tryCatch(withCallingHandlers(store_trips(%s, %s, 'ny', threads = %d),",
                  "message = stamp), interrupt = function(c) 'interrupted')"),
            deparse(db), paste(deparse(files), collapse = ""), threads),
    "cat(now(), 'end', if (is.data.frame(r)) paste('completed', isTRUE(attr(r, 'interrupted'))) else r, '\\n')"),
    script)
  if (!nzchar(trace)) return(processx::process$new(rscript, script, stdout = out, stderr = out))
  processx::process$new("strace", c("-tt", "-T", "-e", "trace=ftruncate,fsync,fdatasync,unlink",
                                    "-o", paste0(out, ".strace"), rscript, script),
                        stdout = out, stderr = out)
}

# With LATENCY_STRACE=1 the store runs under strace: where the seconds after
# the signal go (the rollback's truncate and syncs).
trace <- Sys.getenv("LATENCY_STRACE", "")
traced <- function(out, sent) {
  log <- readLines(paste0(out, ".strace"), warn = FALSE)
  at <- function(line) {
    t <- as.numeric(strsplit(sub(" .*", "", line), ":")[[1]])
    t[1] * 3600 + t[2] * 60 + t[3]
  }
  day <- as.numeric(as.POSIXct(format(Sys.time(), "%Y-%m-%d"), tz = "UTC"))
  log <- log[vapply(log, at, 0) + day >= sent - 0.5]
  paste(sprintf("%+.2f %s", vapply(log, at, 0) + day - sent, sub("^[0-9:.]+ ", "", log)),
        collapse = "; ")
}

# The phases of a log and when each began: one row per phase.
phases_of <- function(out) {
  log <- readLines(out, warn = FALSE)
  log <- log[grepl("^[0-9]+[.][0-9]+ ", log)]
  at <- as.numeric(sub(" .*", "", log))
  what <- sub("^[0-9.]+ ", "", log)
  phase <- rep(NA_character_, length(log))
  file_step <- grepl("^step file ", what)
  phase[file_step & !grepl(" finished *$", what)] <-
    paste("import", sub("^step file ([0-9]+) .*", "\\1", what[file_step & !grepl(" finished *$", what)]))
  index_step <- grepl("^step indexes ", what)
  done <- file_step & grepl(" finished *$", what)
  phase[done] <- paste("after import", sub("^step file ([0-9]+) .*", "\\1", what[done]))
  phase[index_step] <- sub("^step indexes [0-9.]+ (\\S+).*", "index \\1", what[index_step])
  phase[index_step & grepl(" finished *$", what)] <- "commit"
  phase[grepl("^end ", what)] <- "end"
  keep <- !is.na(phase) & !duplicated(phase)
  data.frame(phase = phase[keep], start = at[keep],
             ended = ifelse(grepl("^end ", what[keep]), sub("^end ", "", what[keep]), NA))
}

trips_in <- function(db) {
  if (!file.exists(db) || file.size(db) == 0) return(0)
  s <- db_summary(db)
  if (nrow(s) == 0) 0 else sum(s$trips)
}

cat(sprintf("load average %s\n", paste(readLines("/proc/loadavg"), collapse = "")))
cat("threads | phase | point | phase when signalled | ended | database | seconds to end\n")
cat("---|---|---|---|---|---|---\n")
for (threads in thread_counts) {
  db <- file.path(dir, sprintf("whole-%d.sqlite", threads))
  out <- file.path(dir, "whole.log")
  p <- start_store(db, threads, out)
  p$wait()
  whole <- phases_of(out)
  stored <- trips_in(db)
  unlink(db)
  whole$length <- c(diff(whole$start), NA)
  cat(sprintf("threads %d, a whole store: %s; %d trips\n", threads,
              paste(sprintf("%s %.1f s", whole$phase, whole$length)[-nrow(whole)],
                    collapse = ", "), stored))
  for (i in seq_len(nrow(whole) - 1)) {
    if (!grepl(Sys.getenv("LATENCY_PHASES", "."), whole$phase[i])) next
    for (f in points) {
      db <- file.path(dir, "run.sqlite")
      out <- file.path(dir, "run.log")
      unlink(c(db, out))
      p <- start_store(db, threads, out)
      began <- NA
      while (p$is_alive() && is.na(began)) {
        Sys.sleep(0.01)
        now <- phases_of(out)
        began <- now$start[match(whole$phase[i], now$phase)]
      }
      if (!p$is_alive()) next
      Sys.sleep(max(0, began + f * whole$length[i] - as.numeric(Sys.time())))
      sent <- as.numeric(Sys.time())
      if (nzchar(trace)) {
        # strace keeps a signal to itself: the store is its child.
        tools::pskill(as.integer(system2("pgrep", c("-P", p$get_pid()), stdout = TRUE)),
                      tools::SIGINT)
      } else {
        p$signal(tools::SIGINT)
      }
      p$wait()
      log <- phases_of(out)
      seen <- log$phase[log$start <= sent & log$phase != "end"]
      end <- log[log$phase == "end", ]
      held <- trips_in(db)
      if (nrow(end) == 0) {
        cat(sprintf("    no end line: exit status %s; last lines: %s\n",
                    p$get_exit_status(),
                    paste(tail(readLines(out, warn = FALSE), 3), collapse = " | ")))
      }
      if (nzchar(trace)) cat("   ", traced(out, sent), "\n")
      cat(sprintf("%d | %s | %.0f%% | %s | %s | %s | %.2f\n", threads, whole$phase[i],
                  100 * f, seen[length(seen)], if (nrow(end)) end$ended else "no end",
                  if (held == 0) "rolled back" else if (held == stored) "committed" else
                    paste("PARTIAL", held),
                  if (nrow(end)) end$start - sent else NA))
    }
  }
}

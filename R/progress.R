# Progress bars of a long store, one per file and one for the index build,
# drawn by cli from the writer's batches (see the native routine's
# step_progress hook). A bar opens only once its step has run for
# `cli.progress_show_after` seconds (2 by default), so a short store loads
# no cli and draws nothing; its output is a message: suppressMessages()
# silences it. One step is followed at a time; its state lives here between
# the routine's calls; cli evaluates the bars' formats in it.
progress_bars <- new.env(parent = topenv())

# Each bar follows the message line that names its file ("reading file
# 1/12: ...") or step ("creating indexes"), and fits 80 columns. Rate, time
# and ETA count from the step's start, not from the bar's.
file_bar_format <- paste(
  "{cli::pb_bar} {cli::pb_percent} |",
  "{cli::pb_current_bytes}/{cli::pb_total_bytes} |",
  "{step_rate()} | ETA {step_eta()}")
index_bar_format <- paste(
  "{cli::pb_bar} {cli::pb_current}/{cli::pb_total} indexes |",
  "{step_elapsed()} | ETA {step_eta()}")

show_progress <- function(stage, step, steps, label, done, total, finished) {
  key <- if (stage == "file") paste(stage, step) else stage
  if (!identical(progress_bars$key, key)) {
    close_progress()
    # A step is followed once its total is known (a member's size comes with
    # its first rows).
    if (finished || total < 0) return(invisible())
    progress_bars$key <- key
    progress_bars$started <- Sys.time()
  }
  progress_bars$done <- if (finished) total else done
  progress_bars$total <- total
  opened <- FALSE
  if (is.null(progress_bars$id)) {
    if (step_seconds() < getOption("cli.progress_show_after", 2)) {
      if (finished) close_progress()
      return(invisible())
    }
    # The step has waited its time already: cli shows the bar at once.
    old <- options(cli.progress_show_after = 0)
    on.exit(options(old))
    progress_bars$id <- cli::cli_progress_bar(
      total = total,
      format = if (stage == "file") file_bar_format else index_bar_format,
      auto_terminate = FALSE, .auto_close = FALSE, .envir = progress_bars)
    options(old)
    opened <- TRUE
  }
  # Drawn when it opens and at its end; between, as often as cli lets it.
  cli::cli_progress_update(id = progress_bars$id, set = progress_bars$done,
                           force = opened || finished, .envir = progress_bars)
  if (finished) close_progress()
  invisible()
}

close_progress <- function() {
  if (!is.null(progress_bars$id)) {
    cli::cli_progress_done(id = progress_bars$id, .envir = progress_bars)
  }
  progress_bars$id <- NULL
  progress_bars$key <- NULL
  progress_bars$started <- NULL
  invisible()
}

step_seconds <- function() {
  as.numeric(difftime(Sys.time(), progress_bars$started, units = "secs"))
}

# "45s", "3m 05s", "2h 10m".
format_seconds <- function(seconds) {
  if (!is.finite(seconds)) return("?")
  seconds <- round(seconds)
  if (seconds < 60) return(sprintf("%ds", seconds))
  if (seconds < 3600) return(sprintf("%dm %02ds", seconds %/% 60, seconds %% 60))
  sprintf("%dh %02dm", seconds %/% 3600, (seconds %% 3600) %/% 60)
}

# Evaluated by cli in progress_bars, for the bar being drawn.
progress_bars$step_elapsed <- function() format_seconds(step_seconds())
progress_bars$step_rate <- function() {
  rate <- progress_bars$done / max(step_seconds(), 1e-3)
  paste0(format(structure(rate, class = "object_size"), units = "auto",
                standard = "SI", digits = 1), "/s")
}
progress_bars$step_eta <- function() {
  done <- progress_bars$done
  total <- progress_bars$total
  if (done >= total) return("0s")
  if (done <= 0) return("?")
  format_seconds(step_seconds() * (total / done - 1))
}

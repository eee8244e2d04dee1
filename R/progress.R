# Progress bars of a long store, one per file and one for the index build,
# drawn by cli from the writer's batches (see the native routine's
# step_progress hook). cli shows a bar only once its step has run for a
# couple of seconds, and its output is a message: suppressMessages()
# silences it. One bar is open at a time; its state lives here between the
# routine's calls; cli evaluates the bars' formats in it.
progress_bars <- new.env(parent = topenv())

# Each bar follows the message line that names its file ("reading file
# 1/12: ...") or step ("creating indexes"), and fits 80 columns.
file_bar_format <- paste(
  "{cli::pb_bar} {cli::pb_percent} |",
  "{cli::pb_current_bytes}/{cli::pb_total_bytes} |",
  "{cli::pb_rate_bytes} | ETA {cli::pb_eta}")
index_bar_format <- paste(
  "{cli::pb_bar} {cli::pb_current}/{cli::pb_total} indexes |",
  "{cli::pb_elapsed} | ETA {cli::pb_eta}")

show_progress <- function(stage, step, steps, label, done, total, finished) {
  key <- if (stage == "file") paste(stage, step) else stage
  if (!identical(progress_bars$key, key)) {
    close_progress()
    # A bar opens once its total is known (a member's size comes with its
    # first rows).
    if (finished || total < 0) return(invisible())
    progress_bars$key <- key
    progress_bars$started <- Sys.time()
    progress_bars$id <- cli::cli_progress_bar(
      total = total,
      format = if (stage == "file") file_bar_format else index_bar_format,
      auto_terminate = FALSE, .auto_close = FALSE, .envir = progress_bars)
  }
  # A step that ran long enough to show its bar shows its end, whenever cli's
  # clock last let the bar be drawn.
  long <- finished && difftime(Sys.time(), progress_bars$started,
                               units = "secs") >=
    getOption("cli.progress_show_after", 2)
  cli::cli_progress_update(id = progress_bars$id,
                           set = if (finished) total else done,
                           force = long, .envir = progress_bars)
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

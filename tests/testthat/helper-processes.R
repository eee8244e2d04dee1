# Other R processes for tests of locking and killing: `code` runs after the
# child has written its pid; the child is killed when the test ends unless it
# finished.
start_r_process <- function(code, env = parent.frame()) {
  dir <- withr::local_tempdir(.local_envir = env)
  files <- list(dir = dir, pid = file.path(dir, "pid"), out = file.path(dir, "out"),
                done = file.path(dir, "done"))
  script <- file.path(dir, "child.R")
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(files$pid)),
    code,
    sprintf("writeLines('done', %s)", deparse(files$done))
  ), script)
  system2(file.path(R.home("bin"), "Rscript"), shQuote(script),
          stdout = files$out, stderr = files$out, wait = FALSE)
  wait_until(function() file.exists(files$pid) && length(readLines(files$pid)) == 1)
  files$process <- as.integer(readLines(files$pid))
  withr::defer(if (!file.exists(files$done)) tools::pskill(files$process, tools::SIGKILL),
               envir = env)
  files
}

wait_until <- function(ready, seconds = 60) {
  deadline <- Sys.time() + seconds
  while (!isTRUE(ready())) {
    if (Sys.time() > deadline) stop("timed out waiting for another R process")
    Sys.sleep(0.05)
  }
}


# Runs `call` (R code) with the package in another R process, sends it SIGINT
# once its output holds `printed`, and returns how the call ended
# ("interrupted", "completed" or "error: ...") and what the process printed.
interrupt_r_call <- function(call, printed) {
  outcome <- withr::local_tempfile()
  child <- start_r_process(c(
    "library(cycledock)",
    sprintf(paste(
      "result <- tryCatch({%s; 'completed'},",
      "  interrupt = function(c) 'interrupted',",
      "  error = function(e) paste('error:', conditionMessage(e)))"), call),
    sprintf("writeLines(result, %s)", deparse(outcome))
  ))
  wait_until(function() any(grepl(printed, readLines(child$out, warn = FALSE), fixed = TRUE)))
  expect_true(tools::pskill(child$process, tools::SIGINT))
  wait_until(function() file.exists(child$done))
  list(outcome = readLines(outcome), out = readLines(child$out))
}

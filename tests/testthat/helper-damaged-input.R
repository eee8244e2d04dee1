# Example lines and byte files of the damaged-input tests.

# Header and first data lines of every example trip file, with its city.
layout_samples <- function() {
  files <- list.files(system.file("extdata", package = "cycledock"),
                      pattern = "^[a-z]{2}-.*[.]csv$", full.names = TRUE)
  files <- files[!grepl("stations|logical-terminal", basename(files))]
  # A table of no files would pass without testing anything.
  stopifnot(length(files) >= nrow(cities()))
  lapply(files, function(file) {
    lines <- readLines(file, n = 7, encoding = "UTF-8")
    list(file = basename(file), city = substr(basename(file), 1, 2),
         lines = lines)
  })
}

write_bytes <- function(bytes, env, name = "t.csv") {
  dir <- withr::local_tempdir(.local_envir = env)
  path <- file.path(dir, name)
  writeBin(bytes, path)
  path
}

joined <- function(lines, eol = "\n", last_eol = TRUE) {
  charToRaw(paste0(paste(lines, collapse = eol), if (last_eol) eol else ""))
}

escaped <- function(text) gsub("([][{}()+*^$|\\\\?.])", "\\\\\\1", text, perl = TRUE)

store_quietly <- function(file, city, threads) {
  db <- withr::local_tempfile(fileext = ".sqlite", .local_envir = parent.frame())
  stations <- if (city == "dc") example_dc_stations()
  report <- store_trips(db, file, city, stations = stations, index = FALSE,
                        quiet = TRUE, threads = threads)
  list(report = report, trips = stored_trips(db))
}

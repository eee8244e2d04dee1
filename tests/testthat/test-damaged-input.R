# Damaged input that once stored rows wrong without an error: line ends,
# blank lines before the header, a repeated header, files cut inside their
# header, for every layout of the example files and both thread settings.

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

test_that("line ends, blank lines and repeated headers store what the clean file stores", {
  for (sample in layout_samples()) {
    lines <- sample$lines
    header <- lines[1]
    data <- lines[-1]
    like <- list(
      "blank lines before the header" = joined(c("", "", header, data)),
      "CR line ends" = joined(lines, "\r"),
      "CRLF line ends" = joined(lines, "\r\n"),
      "a repeated header" = joined(c(header, data[1:2], header, data[-(1:2)])),
      "a repeated header with a BOM" = c(joined(c(header, data[1:2])),
                                         as.raw(c(0xef, 0xbb, 0xbf)),
                                         joined(c(header, data[-(1:2)])))
    )
    for (threads in 1:2) {
      reference <- store_quietly(write_bytes(joined(lines), environment()),
                                 sample$city, threads)
      for (case in names(like)) {
        label <- paste(sample$file, case, "threads", threads)
        got <- store_quietly(write_bytes(like[[case]], environment()),
                             sample$city, threads)
        expect_identical(got$trips, reference$trips, label = label)
        expect_identical(got$report$stored, reference$report$stored,
                         label = label)
        expect_equal(got$report$repeated_header,
                     if (grepl("repeated", case)) 1 else 0, label = label)
      }
    }
  }
})

test_that("stray line ends and files cut in their header are errors naming the file", {
  for (sample in layout_samples()) {
    lines <- sample$lines
    header <- lines[1]
    broken <- lines
    broken[3] <- sub(",", ",\r", broken[3])
    cases <- list(
      list(joined(broken), "stray CR \\(carriage return\\) inside a line \\(file <file>, line 3\\)"),
      # CR CR LF: the first line end is a CR, the LF after the next is stray.
      list(joined(lines, "\r\r\n"), "stray LF \\(line feed\\) inside a line \\(file <file>, line 3\\)"),
      list(joined(c(lines[1:2], paste0(lines[3], "\n", lines[4])), "\r"),
           "stray LF \\(line feed\\) inside a line \\(file <file>, line 3\\)"),
      list(charToRaw(substr(header, 1, nchar(header) %/% 2)),
           "^<file> ends inside its header: is the file complete\\?$"),
      list(joined(c("", header), last_eol = FALSE),
           "^<file> ends inside its header: is the file complete\\?$")
    )
    for (threads in 1:2) {
      for (case in cases) {
        file <- write_bytes(case[[1]], environment())
        db <- withr::local_tempfile(fileext = ".sqlite")
        err <- expect_error(
          store_trips(db, file, sample$city, stations = if (sample$city == "dc")
            example_dc_stations(), quiet = TRUE, threads = threads),
          class = "cycledock_error")
        expect_match(conditionMessage(err),
                     sub("<file>", escaped(file), case[[2]], fixed = TRUE),
                     label = paste(sample$file, case[[2]], threads))
        stored <- if (file.exists(db) && file.size(db) > 0)
          db_query(db, "SELECT COUNT(*) AS n FROM datafiles")$n else 0
        expect_identical(as.numeric(stored), 0, label = sample$file)
      }
    }
  }
})

test_that("station names that are not UTF-8 are read as Windows-1252 and read back valid", {
  header <- paste0(
    "tripduration,starttime,stoptime,start station id,start station name,",
    "start station latitude,start station longitude,end station id,",
    "end station name,end station latitude,end station longitude,bikeid,",
    "usertype,birth year,gender")
  row <- function(id, name) c(charToRaw(paste0(
    "650,2013-07-01 00:00:00,2013-07-01 00:10:50,", id, ",")), name,
    charToRaw(",40.75,-73.96,202,Park Pl,40.72,-73.99,16950,Subscriber,1980,1\n"))
  bytes <- c(charToRaw(paste0(header, "\n")),
             row(101, as.raw(c(0x43, 0x61, 0x66, 0xe9, 0x20, 0x93, 0x53, 0x71, 0x94))),
             row(102, charToRaw("Caf\u00e9 UTF-8")))
  file <- write_bytes(bytes, environment())
  db <- withr::local_tempfile(fileext = ".sqlite")
  store_trips(db, file, "ny", quiet = TRUE)
  names <- db_query(db, "SELECT name FROM stations ORDER BY stn_id")$name
  expect_identical(names, c("Caf\u00e9 \u201cSq\u201d", "Caf\u00e9 UTF-8", "Park Pl"))
  expect_true(all(validUTF8(names)))
})

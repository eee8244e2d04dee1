# Damaged input that is an error naming the file, and text that is not
# UTF-8, for every layout of the example files and both thread settings.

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

# Zip archives read in place: listing their trip files and reading members
# through the names the listing gives.

latin1_name <- as.raw(c(charToRaw("2019/caf"), 0xe9, charToRaw(".csv")))
utf8_name <- charToRaw("2019/caf\u00e9-utf8.csv")

local_names_zip <- function(env = parent.frame()) {
  path <- withr::local_tempfile(fileext = ".zip", .local_envir = env)
  member <- function(name, text, utf8 = FALSE) {
    list(name = if (is.raw(name)) name else charToRaw(name),
         data = charToRaw(text), utf8 = utf8)
  }
  write_stored_zip(path, list(
    member(latin1_name, "latin1 first\nsecond\n"),
    member("notes.txt", "not a trip file\n"),
    member("__MACOSX/2019/._a.csv", "fork"),
    member("2019/._b.csv", "fork"),
    member("2019/.hidden.csv", "hidden"),
    member(".cache/2019/c.csv", "in a hidden folder"),
    member(utf8_name, "utf8 first\r\nsecond\r\n", utf8 = TRUE),
    member("a.CSV", "a first")
  ))
}

test_that("members in name order, names handed back to the core byte for byte", {
  archive <- local_names_zip()
  members <- archive_members(archive)
  expect_identical(lapply(members$member, charToRaw),
                   list(charToRaw("a.CSV"), utf8_name, latin1_name))
  # Names that are not UTF-8 are read as CP437 for display: 0xE9 is Theta.
  expect_identical(members$name,
                   c("a.CSV", "caf\u00e9-utf8.csv", "caf\u0398.csv"))
  expect_identical(Encoding(members$member), c("unknown", "UTF-8", "bytes"))
})

test_that("archives that cannot be read or hold no trip file are argument errors", {
  dir <- withr::local_tempdir()
  good <- local_names_zip()
  bytes <- readBin(good, "raw", file.size(good))
  cut <- file.path(dir, "cut.zip")
  writeBin(bytes[seq_len(length(bytes) - 30)], cut)
  text <- file.path(dir, "text.zip")
  writeLines("not an archive", text)
  empty <- file.path(dir, "empty.zip")
  file.create(empty)
  no_csv <- write_stored_zip(file.path(dir, "no-csv.zip"), list(
    list(name = charToRaw("a.txt"), data = charToRaw("a\n"))))
  cases <- list(
    list(cut, paste0("`files` names an archive that cannot be read: ",
                     "Unable to read zip archive: ", cut, " (Not a zip archive)")),
    list(text, paste0("`files` names an archive that cannot be read: ",
                      "Unable to read zip archive: ", text, " (Not a zip archive)")),
    list(empty, paste0("`files` names an archive that cannot be read: ", empty,
                       " is empty: an interrupted download?")),
    list(no_csv, paste0("`files` names an archive without .csv files: ", no_csv))
  )
  for (case in cases) {
    err <- expect_error(archive_members(case[[1]], call = quote(f())),
                        class = "cycledock_error")
    expect_identical(conditionMessage(err), case[[2]])
  }
})

# Archives as the cities publish them --------------------------------------

ride_id_parts <- function() {
  lines <- readLines(example_files("ny")[grepl("ride-id", example_files("ny"))],
                     n = 9)
  parts <- split(lines[-1], rep(1:4, each = 2))
  lapply(parts, function(part) paste0(paste(c(lines[1], part), collapse = "\n"), "\n"))
}

stored_member <- function(name, text) {
  list(name = charToRaw(name), data = if (is.raw(text)) text else charToRaw(text))
}

# A month archive as bytes: a folder of two parts with their macOS twins.
month_archive <- function(month, parts, dir) {
  folder <- paste0(month, "-citibike-tripdata/")
  part <- function(k) paste0(folder, month, "-citibike-tripdata_", k, ".csv")
  path <- write_stored_zip(file.path(dir, paste0(month, ".zip")), list(
    stored_member(part(2), parts[[2]]),
    stored_member(part(1), parts[[1]]),
    stored_member(paste0("__MACOSX/", folder, "._", basename(part(1))), "fork")))
  readBin(path, "raw", file.size(path))
}

test_that("a year archive of monthly archives of parts stores every part once", {
  dir <- withr::local_tempdir()
  parts <- ride_id_parts()
  year <- write_stored_zip(file.path(dir, "2023-citibike-tripdata.zip"), list(
    stored_member("202302-citibike-tripdata.zip", month_archive("202302", parts[3:4], dir)),
    stored_member("readme.txt", "About these files\n"),
    stored_member("202301-citibike-tripdata.zip", month_archive("202301", parts[1:2], dir))))
  db <- withr::local_tempfile(fileext = ".sqlite")
  said <- testthat::capture_messages(
    report <- store_trips(db, year, "ny", threads = 1))
  expect_identical(report$file, paste0(rep(c("202301", "202302"), each = 2),
                                       "-citibike-tripdata_", 1:2, ".csv"))
  expect_true(any(grepl(paste0(
    "not reading archive members that are not trip files in ", year,
    ": readme.txt, 202301-citibike-tripdata.zip: __MACOSX/"), said, fixed = TRUE)))
  expect_true(any(grepl(paste0(
    "reading file 1/4: ", year, ": 202301-citibike-tripdata.zip: ",
    "202301-citibike-tripdata/202301-citibike-tripdata_1.csv"), said, fixed = TRUE)))
  # The same trips as the four parts stored as plain files.
  plain <- vapply(seq_along(parts), function(k) {
    path <- file.path(dir, sprintf("part-%d.csv", k))
    writeLines(sub("\n$", "", parts[[k]]), path)
    path
  }, "")
  reference <- withr::local_tempfile(fileext = ".sqlite")
  plain_report <- store_trips(reference, plain, "ny", quiet = TRUE)
  expect_identical(stored_trips(db), stored_trips(reference))
  expect_identical(report$stored, plain_report$stored)
  # Re-runs store nothing, on either thread setting.
  for (threads in 1:2) {
    again <- store_trips(db, year, "ny", quiet = TRUE, threads = threads)
    expect_identical(again$note, rep("already stored", 4))
  }
  expect_identical(nrow(stored_trips(db)), nrow(stored_trips(reference)))
})

# Rows of `table`, 0 where the database or the table does not exist.
row_count <- function(db, table) {
  if (!file.exists(db) || file.size(db) == 0) return(0)
  tables <- db_query(db, "SELECT name FROM sqlite_master")$name
  if (!table %in% tables) return(0)
  as.numeric(db_query(db, paste("SELECT COUNT(*) AS n FROM", table))$n)
}

test_that("a damaged inner archive is an error naming both archives and the member", {
  dir <- withr::local_tempdir()
  parts <- ride_id_parts()
  month <- month_archive("202301", parts[1:2], dir)
  at <- grepRaw(substr(parts[[2]], 300, 320), month, fixed = TRUE)
  month[at] <- as.raw(bitwXor(as.integer(month[at]), 1L))
  year <- write_stored_zip(file.path(dir, "year.zip"), list(
    stored_member("202301-citibike-tripdata.zip", month)))
  not_zip <- write_stored_zip(file.path(dir, "not-zip.zip"), list(
    stored_member("202301-citibike-tripdata.zip", "not an archive\n")))
  db <- withr::local_tempfile(fileext = ".sqlite")
  for (threads in 1:2) {
    err <- expect_error(store_trips(db, year, "ny", quiet = TRUE, threads = threads),
                        class = "cycledock_error")
    expect_match(conditionMessage(err), paste0(
      year, ": 202301-citibike-tripdata.zip: 202301-citibike-tripdata/",
      "202301-citibike-tripdata_2.csv (CRC error)"), fixed = TRUE)
    expect_identical(row_count(db, "trips"), 0)
    expect_identical(row_count(db, "datafiles"), 0)
  }
  expect_error(store_trips(db, not_zip, "ny", quiet = TRUE), paste0(
    "names an archive that cannot be read: Unable to read zip archive: ",
    not_zip, ": 202301-citibike-tripdata.zip (Not a zip archive)"),
    fixed = TRUE, class = "cycledock_error")
})

test_that("a folder is read with its subfolders, in path order, naming what it passes over", {
  dir <- withr::local_tempdir()
  parts <- ride_id_parts()
  dir.create(file.path(dir, "2023", "02"), recursive = TRUE)
  dir.create(file.path(dir, "2023", "01"))
  dir.create(file.path(dir, ".cache"))
  writeLines(sub("\n$", "", parts[[3]]), file.path(dir, "2023", "02", "b.csv"))
  write_stored_zip(file.path(dir, "2023", "01", "a.zip"),
                   list(stored_member("a-1.csv", parts[[1]])))
  writeLines(sub("\n$", "", parts[[4]]), file.path(dir, "2023", "01", "z.csv"))
  # A Latin-1 name: stored as bytes by the file system, recorded as UTF-8.
  latin1 <- rawToChar(as.raw(c(charToRaw("caf"), 0xe9, charToRaw(".csv"))))
  latin1_path <- path_of(dir, latin1)
  Encoding(latin1_path) <- "unknown"
  writeLines(sub("\n$", "", parts[[2]]), latin1_path)
  writeLines("notes", file.path(dir, "2023", "readme.txt"))
  writeLines(sub("\n$", "", parts[[1]]), file.path(dir, ".cache", "old.csv"))
  writeLines(sub("\n$", "", parts[[1]]), file.path(dir, ".hidden.csv"))
  db <- withr::local_tempfile(fileext = ".sqlite")
  said <- testthat::capture_messages(report <- store_trips(db, dir, "ny"))
  expect_identical(report$file, c("a-1.csv", "z.csv", "b.csv", "caf\u00e9.csv"))
  expect_true(all(validUTF8(db_query(db, "SELECT name FROM datafiles")$name)))
  expect_true(any(said == paste0("not reading hidden files in ", dir,
                                 ": .cache/old.csv, .hidden.csv\n")))
  expect_true(any(said == paste0("not reading files that are neither .csv nor ",
                                 ".zip in ", dir, ": 2023/readme.txt\n")))
  again <- store_trips(db, dir, "ny", quiet = TRUE)
  expect_identical(again$note, rep("already stored", 4))
})

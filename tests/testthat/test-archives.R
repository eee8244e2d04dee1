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
  first <- mapply(input_first_line, archive, members$member, USE.NAMES = FALSE)
  expect_identical(first, c("a first", "utf8 first", "latin1 first"))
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

test_that("first lines: plain files and members; no FIFO, no empty file", {
  dir <- withr::local_tempdir()
  plain <- file.path(dir, "t.csv")
  writeBin(charToRaw("h1,h2\r\nx,y\r\n"), plain)
  expect_identical(input_first_line(plain), "h1,h2")
  archive <- local_names_zip()
  expect_error(input_first_line(archive, "absent.csv"),
               paste0(archive, ": absent.csv (no such member in the archive)"),
               fixed = TRUE, class = "std::runtime_error")
  empty <- file.path(dir, "empty.csv")
  file.create(empty)
  expect_error(input_first_line(empty),
               paste0(empty, " is empty: an interrupted download?"), fixed = TRUE)
  skip_on_os("windows")
  skip_if(!nzchar(Sys.which("mkfifo")), "mkfifo is not available")
  fifo <- file.path(dir, "pipe.csv")
  stopifnot(system2("mkfifo", shQuote(fifo)) == 0)
  expect_error(input_first_line(fifo), "is a FIFO, not a regular file", fixed = TRUE)
})

# What a store must survive, one row per way a store can go wrong: each
# row makes its files in a fresh folder, runs the store that must fail or
# report, and then checks that the database is sound and that a re-run of
# the sound files stores every file exactly once.

lo_title <- paste0("Rental Id,Duration,Bike Id,End Date,EndStation Id,",
                   "EndStation Name,Start Date,StartStation Id,StartStation Name")
lo_row <- function(i) {
  sprintf("%d,600,%d,05/01/2015 23:59,217,Road,05/01/2015 09:00,301,Street", i, i)
}
lo_text <- function(ids) paste0(paste(c(lo_title, lo_row(ids)), collapse = "\n"), "\n")

dc_title <- paste0("Duration (ms),Start date,End date,Start station number,",
                   "Start station,End station number,End station,Bike number,",
                   "Member Type")
# DC lines between the given start and end stations.
dc_text <- function(from, to) {
  rows <- sprintf("417094,7/1/2016 0:00,7/1/2016 0:06,%s,A,%s,B,W%05d,Registered",
                  from, to, seq_along(from))
  paste0(paste(c(dc_title, rows), collapse = "\n"), "\n")
}
dc_listed <- c("31001", "31003")  # in the bundled DC station list
dc_extra <- data.frame(id = c("39998", "39999"), name = c("New A", "New B"),
                       lon = -77, lat = 38.9)

write_text <- function(dir, name, text) {
  path <- file.path(dir, name)
  writeBin(charToRaw(text), path)
  path
}

# A zip of `texts` under the member names `names` (raw: any encoding);
# `damage` flips a byte in a row of the first member.
write_zip <- function(dir, name, texts, names, damage = FALSE) {
  path <- file.path(dir, name)
  write_stored_zip(path, Map(function(text, member) {
    list(name = member, data = charToRaw(text))
  }, texts, names))
  if (damage) {
    bytes <- readBin(path, "raw", file.size(path))
    at <- 30 + length(names[[1]]) + nchar(lo_title) + 5
    bytes[at] <- as.raw(bitwXor(as.integer(bytes[at]), 1L))
    writeBin(bytes, path)
  }
  path
}

# "in/lo-été.csv" in CP437, the zip default, and an ASCII name.
zip_names <- list(c(charToRaw("in/lo-"), as.raw(0x82), charToRaw("t"),
                    as.raw(0x82), charToRaw(".csv")),
                  charToRaw("lo-2.csv"))

survive_case <- function(name, city = "lo", before = NULL, bad, error = NULL,
                         report = NULL, sound, stations = NULL, recorded, trips) {
  list(name = name, city = city, before = before, bad = bad, error = error,
       report = report, sound = sound, stations = stations,
       recorded = recorded, trips = trips)
}

survive_cases <- list(
  survive_case(
    "a file cut inside its last line",
    bad = function(dir) {
      text <- lo_text(1:3)
      write_text(dir, "lo-1.csv", substr(text, 1, nchar(text) - 20))
    },
    error = "lo-1.csv ends inside a line: is the file complete?",
    sound = function(dir) write_text(dir, "lo-1.csv", lo_text(1:3)),
    recorded = "lo-1.csv", trips = 3),
  survive_case(
    "a complete last line without its line end, and lines no reader places",
    bad = function(dir) {
      text <- sub("\n$", "", lo_text(1:3))
      text <- sub("\n", "\nnot,a trip\n\n%%%\n", text)
      write_text(dir, "lo-1.csv", text)
    },
    report = function(report) {
      expect_identical(report$lines, 5)
      expect_identical(report$stored, 3)
      skipped <- report[setdiff(names(report), c("file", "lines", "stored", "note", "status"))]
      expect_identical(sum(unlist(skipped)), 2)
    },
    sound = function(dir) write_text(dir, "lo-2.csv", lo_text(4:5)),
    recorded = c("lo-1.csv", "lo-2.csv"), trips = 5),
  survive_case(
    "an archive member (named in CP437) that fails its CRC",
    bad = function(dir) {
      write_zip(dir, "lo.zip", list(lo_text(1:3), lo_text(4:5)),
                zip_names, damage = TRUE)
    },
    error = "lo.zip: in/lo-\u00e9t\u00e9.csv (",
    sound = function(dir) {
      write_zip(dir, "lo.zip", list(lo_text(1:3), lo_text(4:5)), zip_names)
    },
    recorded = c("lo-\u00e9t\u00e9.csv", "lo-2.csv"), trips = 5),
  survive_case(
    "a zero-byte database a killed first store left",
    before = function(dir, db) file.create(db),
    bad = function(dir) write_text(dir, "lo-1.csv", lo_text(1:2)),
    report = function(report) expect_identical(report$stored, 2),
    sound = function(dir) write_text(dir, "lo-1.csv", lo_text(1:2)),
    recorded = "lo-1.csv", trips = 2),
  survive_case(
    "a later DC file mostly between stations the database's list lacks",
    city = "dc",
    before = function(dir, db) {
      first <- write_text(dir, "dc-0.csv", dc_text(dc_listed, rev(dc_listed)))
      store_trips(db, first, "dc", stations = example_dc_stations(), quiet = TRUE)
    },
    bad = function(dir) {
      write_text(dir, "dc-1.csv", dc_text(c("31001", "39998", "39999"),
                                          c("31003", "31003", "31001")))
    },
    report = function(report) {
      expect_identical(report$stored, 0)
      expect_identical(report$not_in_the_dc_station_list, 2)
      expect_match(report$note, "not recorded", fixed = TRUE)
    },
    sound = function(dir) {
      write_text(dir, "dc-1.csv", dc_text(c("31001", "39998", "39999"),
                                          c("31003", "31003", "31001")))
    },
    stations = dc_extra, recorded = c("dc-0.csv", "dc-1.csv"), trips = 5),
  survive_case(
    "a DC file with a few stations the list lacks: stored, and counted",
    city = "dc",
    before = function(dir, db) {
      routine("rcpp_create_sqlite3_db", db)
      routine("rcpp_import_stn_df", db, example_dc_stations(), "dc")
    },
    bad = function(dir) {
      write_text(dir, "dc-1.csv", dc_text(c("31001", "31003", "39999"),
                                          c("31003", "31001", "31001")))
    },
    report = function(report) {
      expect_identical(report$stored, 2)
      expect_identical(report$not_in_the_dc_station_list, 1)
    },
    sound = function(dir) write_text(dir, "dc-2.csv", dc_text("31001", "31003")),
    recorded = c("dc-1.csv", "dc-2.csv"), trips = 3),
  survive_case(
    "a FIFO among the trip files",
    bad = function(dir) {
      skip_if(!nzchar(Sys.which("mkfifo")), "mkfifo is not available")
      good <- write_text(dir, "lo-1.csv", lo_text(1:2))
      fifo <- file.path(dir, "lo-2.csv")
      stopifnot(system2("mkfifo", shQuote(fifo)) == 0)
      c(good, fifo)
    },
    error = "lo-2.csv (is a FIFO, not a regular file)",
    sound = function(dir) {
      unlink(file.path(dir, "lo-2.csv"))
      c(file.path(dir, "lo-1.csv"), write_text(dir, "lo-2.csv", lo_text(3)))
    },
    recorded = c("lo-1.csv", "lo-2.csv"), trips = 3),
  survive_case(
    "a zero-byte trip file in a folder",
    bad = function(dir) {
      folder <- file.path(dir, "in")
      dir.create(folder)
      write_text(folder, "lo-1.csv", lo_text(1:2))
      write_text(folder, "lo-2.csv", "")
      folder
    },
    error = "lo-2.csv is empty: an interrupted download?",
    sound = function(dir) {
      write_text(file.path(dir, "in"), "lo-2.csv", lo_text(3:4))
      file.path(dir, "in")
    },
    recorded = c("lo-1.csv", "lo-2.csv"), trips = 4)
)

for (case in survive_cases) {
  test_that(paste("survives", case$name), {
    skip_on_os("windows")
    dir <- withr::local_tempdir()
    db <- file.path(dir, "trips.sqlite")
    if (!is.null(case$before)) case$before(dir, db)
    files <- case$bad(dir)
    if (!is.null(case$error)) {
      before <- if (file.exists(db)) db_query(db, "SELECT COUNT(*) FROM trips")[[1]] else 0L
      expect_error(store_trips(db, files, case$city, quiet = TRUE),
                   case$error, fixed = !startsWith(case$error, "^"),
                   class = "cycledock_error")
      if (file.exists(db) && file.size(db) > 0) {
        expect_identical(db_query(db, "SELECT COUNT(*) FROM trips")[[1]], before)
      }
    } else {
      case$report(store_trips(db, files, case$city, quiet = TRUE))
    }
    if (file.exists(db) && file.size(db) > 0) {
      expect_identical(db_query(db, "PRAGMA integrity_check")[[1]], "ok")
    }
    # The re-run stores what is new; a second re-run finds nothing new.
    sound <- case$sound(dir)
    store_trips(db, sound, case$city, stations = case$stations, quiet = TRUE)
    again <- store_trips(db, sound, case$city, quiet = TRUE)
    expect_true(all(again$note == "already stored"))
    recorded <- db_query(db, "SELECT name FROM datafiles")$name
    expect_setequal(recorded, case$recorded)
    expect_false(anyDuplicated(recorded) > 0)
    expect_identical(db_query(db, "SELECT COUNT(*) FROM trips")[[1]],
                     as.integer(case$trips))
    expect_identical(db_query(db, "PRAGMA integrity_check")[[1]], "ok")
  })
}

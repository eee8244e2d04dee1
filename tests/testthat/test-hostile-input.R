# Hostile and faulty inputs, driven through the registered routines the way
# a user reaches them. Each case states the outcome a user needs: either the
# same result and the same stored rows as a reference call on a fresh
# database (`like`: content that is still valid, or the documented skip of
# unreadable lines), or a clear R error (`error`, a pattern in which <file>
# stands for the last file given) after which the database is exactly as it
# was before the call: nothing half-stored.

# Trip file content ---------------------------------------------------------

lo_header <- paste0("Rental Id,Duration,Bike Id,End Date,EndStation Id,",
                    "EndStation Name,Start Date,StartStation Id,StartStation Name")
lo_line <- function(id, end_name = "Sample Road") {
  sprintf('%d,720,8123,05/01/2015 09:12,217,"%s",05/01/2015 09:00,301,Sample Street',
          id, end_name)
}
lo_lines <- c(lo_line(1), lo_line(2, "Sample Row, West"),
              "3,60,17,06/01/2015 10:01,12,Plain Name,06/01/2015 10:00,14,Other")

ny_header <- paste0(
  "tripduration,starttime,stoptime,start station id,start station name,",
  "start station latitude,start station longitude,end station id,",
  "end station name,end station latitude,end station longitude,bikeid,",
  "usertype,birth year,gender")
ny_quoted_header <- paste0('"', gsub(",", '","', ny_header), '"')
ny_lines <- c(
  paste0("650,2013-07-01 00:00:00,2013-07-01 00:10:50,101,Main St & 1 Ave,",
         "40.7501,-73.9690,202,Park Pl & 2 Ave,40.7222,-73.9914,16950,Customer,,0"),
  paste0("700,2013-07-01 01:00:00,2013-07-01 01:11:40,202,Park Pl & 2 Ave,",
         "40.7222,-73.9914,303,O'Hara Sq,40.7333,-73.9555,16951,Subscriber,1980,1"))
ny_quoted_line <- paste0(
  '"900","1/1/2015 0:01","1/1/2015 0:16","101","Main St & 1 Ave",',
  '"40.7501","-73.9690","202","Park Pl & 2 Ave","40.7222","-73.9914","17000",',
  '"Subscriber","1980","2"')

ch_quoted_header <- paste0(
  '"trip_id","starttime","stoptime","bikeid","tripduration","from_station_id",',
  '"from_station_name","to_station_id","to_station_name","usertype","gender",',
  '"birthyear"')
ch_quoted_line <- paste0(
  '"6001","9/30/2016 23:59:58","10/1/2016 00:04:03","4959","245","27",',
  '"Omega Ave","28","Alpha St","Subscriber","Male","1988"')

dc_header <- "Duration,Start date,End date,Start Station,End Station,Bike#,Member Type"
dc_line <- paste0("0h 5m 3s,9/20/2010 11:27,9/20/2010 11:32,Virginia Square,",
                  "N Quincy St & Wilson Blvd,W00001,Casual")

# Bytes that are no text: every byte but NUL, line feed and the comma, in a
# fixed shuffled order, broken into lines.
garbage_bytes <- function(nul = FALSE) {
  set.seed(8)
  pool <- setdiff(1:255, c(10, 44, if (!nul) 0))
  if (nul) pool <- c(0, pool)
  bytes <- as.raw(sample(pool, 4000, replace = TRUE))
  bytes[seq(200, 4000, by = 200)] <- as.raw(10)
  bytes
}

utf16le <- function(text) {
  codes <- utf8ToInt(text)
  as.raw(c(0xff, 0xfe, rbind(codes %% 256, codes %/% 256)))
}

# File makers: each writes its file when the case runs and returns the path.

bytes_file <- function(bytes) {
  function(env) {
    path <- withr::local_tempfile(fileext = ".csv", .local_envir = env)
    writeBin(bytes, path)
    path
  }
}

lines_file <- function(lines, eol = "\n", last_eol = TRUE, bom = FALSE) {
  text <- paste(lines, collapse = eol)
  if (last_eol) text <- paste0(text, eol)
  bytes <- charToRaw(text)
  if (bom) bytes <- c(as.raw(c(0xef, 0xbb, 0xbf)), bytes)
  bytes_file(bytes)
}

a_directory <- function(env) withr::local_tempdir(.local_envir = env)
missing_file <- function(env) file.path(tempdir(), "no-such-trip-file.csv")
given_name <- function(name) function(env) name

# Calls ---------------------------------------------------------------------

trip_import <- function(city, ...) {
  makers <- list(...)
  function(db, env) {
    files <- vapply(makers, function(make) make(env), character(1))
    env$files <- files
    routine("rcpp_import_to_trip_table", db, files, city, TRUE)
  }
}

station_import <- function(frame, city = "dc") {
  function(db, env) routine("rcpp_import_stn_df", db, frame, city)
}

file_register <- function(names) {
  function(db, env) routine("rcpp_import_to_file_table", db, names, "ny", 1L)
}

index_build <- function(tables, columns, rebuild = FALSE) {
  function(db, env) {
    routine("rcpp_create_db_indexes", db, tables, columns, rebuild)
  }
}

city_index <- function(db, env) routine("rcpp_create_city_index", db, FALSE)
create_db <- function(db, env) routine("rcpp_create_sqlite3_db", db)

# A reference outcome written directly: these rows, and `result`.
stored_as <- function(result, stations = NULL) {
  function(db, env) {
    if (!is.null(stations)) {
      con <- DBI::dbConnect(RSQLite::SQLite(), db)
      on.exit(DBI::dbDisconnect(con))
      DBI::dbAppendTable(con, "stations", stations)
    }
    result
  }
}

nothing_stored <- stored_as(0L)

# Databases -----------------------------------------------------------------

fresh_db <- function(env) local_db(env)

not_sqlite <- function(env) {
  path <- withr::local_tempfile(fileext = ".sqlite", .local_envir = env)
  writeLines(rep("These are notes, not a database.", 200), path)
  path
}

without_table <- function(table) {
  function(env) {
    db <- local_db(env)
    con <- DBI::dbConnect(RSQLite::SQLite(), db)
    on.exit(DBI::dbDisconnect(con))
    DBI::dbExecute(con, paste("DROP TABLE", table))
    db
  }
}

wait_for <- function(ready, seconds = 20) {
  deadline <- Sys.time() + seconds
  while (!ready()) {
    if (Sys.time() > deadline) return(FALSE)
    Sys.sleep(0.02)
  }
  TRUE
}

# Holds: take hold of the database before the call, return the release.

# The file made unwritable: by its mode, or, where the mode does not bind
# (running as root), by the immutable flag.
read_only <- function(db, env) {
  Sys.chmod(db, "0444")
  immutable <- FALSE
  if (file.access(db, 2) == 0 && nzchar(Sys.which("chattr"))) {
    immutable <- system2("chattr", c("+i", shQuote(db)),
                         stdout = FALSE, stderr = FALSE) == 0
  }
  release <- function() {
    if (immutable) system2("chattr", c("-i", shQuote(db)))
    immutable <<- FALSE
    Sys.chmod(db, "0644")
  }
  withr::defer(release(), envir = env)
  if (file.access(db, 2) == 0) skip("cannot make a file read-only here")
  release
}

# Another process (the sqlite3 shell) holds the lock that `begin` takes
# until it is released. A lock of this process would not do: RSQLite
# carries its own SQLite, whose locks this package's SQLite does not see.
locked_by <- function(begin) {
  function(db, env) {
    skip_if(!nzchar(Sys.which("sqlite3")), "the sqlite3 shell is not installed")
    dir <- withr::local_tempdir(.local_envir = env)
    held <- file.path(dir, "held")
    released <- file.path(dir, "released")
    done <- file.path(dir, "done")
    script <- file.path(dir, "hold.sh")
    writeLines(c(
      "{",
      paste("  echo", shQuote(begin)),
      "  echo \"SELECT 'held';\"",
      "  i=0",
      sprintf("  while [ ! -e %s ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done",
              shQuote(released)),
      "  echo 'ROLLBACK;'",
      sprintf("} | sqlite3 %s > %s 2>&1", shQuote(db), shQuote(held)),
      paste("touch", shQuote(done))
    ), script)
    system2("sh", shQuote(script), wait = FALSE)
    release <- function() {
      if (file.exists(released)) return(invisible())
      file.create(released)
      wait_for(function() file.exists(done))
    }
    withr::defer(release(), envir = env)
    taken <- wait_for(function() {
      file.exists(held) && "held" %in% readLines(held, warn = FALSE)
    })
    if (!taken) skip("the sqlite3 shell did not take the lock")
    release
  }
}

# What a call may change, comparable between two databases: the rows of the
# three tables and the names in the schema; for a file that is no SQLite
# database, its bytes.
db_state <- function(path) {
  if (!file.exists(path)) return("no file")
  magic <- readBin(path, "raw", 16)
  if (!identical(magic, c(charToRaw("SQLite format 3"), as.raw(0)))) {
    return(unname(tools::md5sum(path)))
  }
  tables <- c("trips", "stations", "datafiles")
  state <- lapply(tables, function(table) {
    tryCatch(db_query(path, paste("SELECT * FROM", table, "ORDER BY id")),
             error = function(e) "no such table")
  })
  names(state) <- tables
  state$schema <- db_query(path, "SELECT type, name FROM sqlite_master ORDER BY name")
  state
}

regex_escape <- function(text) gsub("([][{}()+*^$|\\\\?.])", "\\\\\\1", text, perl = TRUE)

hostile <- function(name, call, like = NULL, error = NULL,
                    class = "std::runtime_error", db = fresh_db, hold = NULL) {
  stopifnot(xor(is.null(like), is.null(error)))
  list(name = name, call = call, like = like, error = error, class = class,
       db = db, hold = hold)
}

check_hostile <- function(case) {
  env <- environment()
  db <- case$db(env)
  before <- db_state(db)
  release <- if (is.null(case$hold)) function() invisible() else case$hold(db, env)
  outcome <- tryCatch(list(value = case$call(db, env)), error = identity)
  release()
  if (!is.null(case$error)) {
    expect_s3_class(outcome, case$class)
    pattern <- case$error
    if (!is.null(env$files)) {
      pattern <- sub("<file>", regex_escape(env$files[length(env$files)]),
                     pattern, fixed = TRUE)
    }
    if (inherits(outcome, "error")) expect_match(conditionMessage(outcome), pattern)
    expect_identical(db_state(db), before)
  } else if (inherits(outcome, "error")) {
    fail(paste("unexpected error:", conditionMessage(outcome)))
  } else {
    reference <- case$db(env)
    expect_identical(outcome$value, case$like(reference, env))
    expect_identical(db_state(db), db_state(reference))
  }
}

# The cases -----------------------------------------------------------------

long_name <- strrep("Long Name Road ", 100000 / 15)
long_lines <- vapply(1:5, function(i) lo_line(i, long_name), "")
short_lines <- vapply(1:5, function(i) lo_line(i), "")

trip_file_cases <- list(
  hostile("a UTF-8 byte-order mark before the header",
          trip_import("ny", lines_file(c(ny_header, ny_lines), bom = TRUE)),
          like = trip_import("ny", lines_file(c(ny_header, ny_lines)))),
  hostile("a last line without its line ending",
          trip_import("lo", lines_file(c(lo_header, lo_lines), last_eol = FALSE)),
          like = trip_import("lo", lines_file(c(lo_header, lo_lines)))),
  hostile("a last CRLF line without its line ending",
          trip_import("ny", lines_file(c(ny_header, ny_lines), eol = "\r\n",
                                       last_eol = FALSE)),
          like = trip_import("ny", lines_file(c(ny_header, ny_lines)))),
  hostile("blank lines between and after the data",
          trip_import("lo", lines_file(c(lo_header, lo_lines[1], "", lo_lines[2:3],
                                         "", ""))),
          like = trip_import("lo", lines_file(c(lo_header, lo_lines)))),
  hostile("a header-only file",
          trip_import("ny", lines_file(ny_header)), like = nothing_stored),
  hostile("an empty file: an interrupted download",
          trip_import("lo", bytes_file(raw(0))),
          error = "^<file> is empty: an interrupted download\\?$"),
  hostile("an empty Washington DC file",
          trip_import("dc", bytes_file(raw(0))),
          error = "^<file> is empty: an interrupted download\\?$"),
  hostile("binary garbage read as London lines: every line skipped",
          trip_import("lo", bytes_file(garbage_bytes())), like = nothing_stored),
  hostile("binary garbage read as New York lines",
          trip_import("ny", bytes_file(garbage_bytes())),
          error = paste0("^New York trip line has fewer than 15 fields ",
                         "\\(file <file>, line 2\\)$")),
  hostile("binary garbage with NUL bytes",
          trip_import("lo", bytes_file(garbage_bytes(nul = TRUE))),
          error = "NUL byte, so it is not a text file \\(file <file>, line [0-9]+\\)$"),
  hostile("a NUL byte in the third line, after a good one",
          trip_import("lo", bytes_file(c(
            charToRaw(paste0(lo_header, "\n", lo_lines[1], "\n", "4,60")),
            as.raw(0), charToRaw(",17\n")))),
          error = paste0("^Trip file holds a NUL byte, so it is not a text file ",
                         "\\(file <file>, line 3\\)$")),
  hostile("a UTF-16 file",
          trip_import("lo", bytes_file(utf16le(paste0(lo_header, "\n", lo_lines[1], "\n")))),
          error = "NUL byte, so it is not a text file \\(file <file>, line 1\\)$"),
  hostile("lines of 100 kB",
          trip_import("lo", lines_file(c(lo_header, long_lines))),
          like = trip_import("lo", lines_file(c(lo_header, short_lines)))),
  hostile("a line of 100 kB without one separator",
          trip_import("ny", lines_file(c(ny_header, strrep("x", 1e5)))),
          error = "^New York trip line has fewer than 15 fields \\(file <file>, line 2\\)$"),
  hostile("a London file truncated in a quoted name: a download cut short",
          trip_import("lo", lines_file(c(lo_header, lo_lines[1:2],
                                         '4,60,17,06/01/2015 10:01,12,"Half Wr'),
                                       last_eol = FALSE)),
          error = "^<file> ends inside a line: is the file complete\\?$"),
  hostile("a New York file truncated in a quoted field",
          trip_import("ny", lines_file(c(ny_quoted_header, ny_quoted_line,
                                         substr(ny_quoted_line, 1, 75)),
                                       last_eol = FALSE)),
          error = "^<file> ends inside a line: is the file complete\\?$"),
  hostile("a Chicago file truncated in a quoted field",
          trip_import("ch", lines_file(c(ch_quoted_header, ch_quoted_line,
                                         substr(ch_quoted_line, 1, 40)),
                                       last_eol = FALSE)),
          error = "^<file> ends inside a line: is the file complete\\?$"),
  hostile("a directory given as a trip file, after a good file",
          trip_import("lo", lines_file(c(lo_header, lo_lines)), a_directory),
          error = "^Unable to open trip file: <file> \\(is a directory\\)$"),
  hostile("a trip file that does not exist",
          trip_import("lo", missing_file),
          error = "^Unable to open trip file: <file> \\(No such file or directory\\)$"),
  hostile("NA among the trip file names",
          trip_import("lo", lines_file(c(lo_header, lo_lines)), given_name(NA_character_)),
          error = "^Unable to open trip file: NA \\(a missing file name\\)$"),
  hostile("an empty string among the trip file names",
          trip_import("ny", lines_file(c(ny_header, ny_lines)), given_name("")),
          error = '^Unable to open trip file: "" \\(an empty file name\\)$'),
  hostile("NA among the data file names",
          file_register(c("a.csv", NA, "b.csv")),
          error = "^Unable to record data file NA \\(a missing file name\\)$")
)
if (file.exists("/dev/zero")) {
  trip_file_cases <- c(trip_file_cases, list(hostile(
    "a device, refused before it is read",
    trip_import("lo", given_name("/dev/zero")),
    error = "^Unable to open trip file: /dev/zero \\(is a character device, not a regular file\\)$")))
}

lo_import <- trip_import("lo", lines_file(c(lo_header, lo_lines)))
one_station <- station_import(data.frame(id = 1, name = "A", lon = -77, lat = 38))

database_cases <- list(
  hostile("a read-only database file: trip import", lo_import, hold = read_only,
          error = paste0("^Unable to insert trip into trips table: attempt to ",
                         "write a readonly database \\(file <file>, line 2\\)$")),
  hostile("a read-only database file: station list", one_station,
          hold = read_only, error = "^Unable to insert stations for dc$"),
  hostile("a read-only database file: data-file register", file_register("a.csv"),
          hold = read_only,
          error = "^Unable to record data file a.csv: attempt to write a readonly database$"),
  hostile("a read-only database file: index", city_index, hold = read_only,
          error = "^Unable to execute index query: CREATE INDEX idx_trips_city ON trips\\(city\\)$"),
  hostile("a database locked for writing by another process",
          trip_import("ny", lines_file(c(ny_header, ny_lines))),
          hold = locked_by("BEGIN EXCLUSIVE;"),
          error = "^Unable to prepare the trip insert statement: database is locked$"),
  hostile("a database another process is writing to: the insert fails",
          lo_import, hold = locked_by("BEGIN IMMEDIATE;"),
          error = "^Unable to insert trip into trips table: database is locked \\(file <file>, line 2\\)$"),
  hostile("a database another process is reading: the commit fails",
          trip_import("ny", lines_file(c(ny_header, ny_lines))),
          hold = locked_by("BEGIN; SELECT COUNT(*) FROM trips;"),
          error = "^Unable to commit the import: database is locked$"),
  hostile("a locked database: station list", one_station,
          hold = locked_by("BEGIN IMMEDIATE;"),
          error = "^Unable to insert stations for dc$"),
  hostile("a locked database: data-file register", file_register("a.csv"),
          hold = locked_by("BEGIN IMMEDIATE;"),
          error = "^Unable to record data file a.csv: database is locked$"),
  hostile("a file that is not SQLite: trip import", lo_import, db = not_sqlite,
          error = "^Unable to prepare the trip insert statement: file is not a database$"),
  hostile("a file that is not SQLite: creation", create_db, db = not_sqlite,
          error = "^Unable to create the database schema: file is not a database$"),
  hostile("a file that is not SQLite: station list", one_station, db = not_sqlite,
          error = "^Unable to insert stations for dc$"),
  hostile("a file that is not SQLite: data-file register", file_register("a.csv"),
          db = not_sqlite,
          error = "^Unable to record data files: file is not a database$"),
  hostile("a file that is not SQLite: index", city_index, db = not_sqlite,
          error = "^Unable to execute index query: CREATE INDEX idx_trips_city ON trips\\(city\\)$"),
  hostile("a database without trips", lo_import, db = without_table("trips"),
          error = "^Unable to prepare the trip insert statement: no such table: trips$"),
  hostile("a database without stations: a New York import stores nothing",
          trip_import("ny", lines_file(c(ny_header, ny_lines))),
          db = without_table("stations"),
          error = "^Unable to insert stations into station table$"),
  hostile("a database without stations: a DC import stores nothing",
          trip_import("dc", lines_file(c(dc_header, dc_line))),
          db = without_table("stations"),
          error = "^Unable to insert stations into station table$"),
  hostile("a database without stations: London needs none",
          lo_import, db = without_table("stations"),
          like = trip_import("lo", lines_file(c(lo_header, lo_lines)))),
  hostile("a database without stations: station list", one_station,
          db = without_table("stations"), error = "^Unable to insert stations for dc$"),
  hostile("a database without datafiles", file_register("a.csv"),
          db = without_table("datafiles"),
          error = "^Unable to record data files: no such table: datafiles$")
)

station <- function(id = "1", name = "A", lon = -77, lat = 38) {
  data.frame(id = id, name = name, lon = lon, lat = lat)
}
stored_station <- function(stn_id, name, longitude, latitude) {
  data.frame(city = "dc", stn_id = stn_id, name = name, longitude = longitude,
             latitude = latitude)
}

station_frame_cases <- c(
  lapply(c("id", "name", "lon", "lat"), function(column) {
    frame <- station()
    frame[[column]] <- NULL
    hostile(paste("a station frame without its", column, "column"),
            station_import(frame), class = "Rcpp::index_out_of_bounds",
            error = sprintf("^Index out of bounds: \\[index='%s'\\]\\.$", column))
  }),
  list(
    hostile("an NA coordinate, in a row after a good one",
            station_import(rbind(station(), station(id = "2", lat = NA))),
            error = "^Unable to insert stations for dc$"),
    hostile("an infinite coordinate", station_import(station(lon = Inf)),
            error = "^Unable to insert stations for dc$"),
    hostile("a coordinate that is not a number", station_import(station(lon = NaN)),
            error = "^Unable to insert stations for dc$"),
    hostile("a coordinate text that adds a statement",
            station_import(station(lon = "-77); DROP TABLE trips; --")),
            error = "^Unable to insert stations for dc$"),
    hostile("coordinates with exponents",
            station_import(station(lon = 1e-20, lat = "-3.5E+2")),
            like = stored_as(1L, stored_station("dc1", "A", "1.0e-20", "-350.0"))),
    hostile("quotes in ids and names",
            station_import(station(id = "1'); DROP TABLE trips; --",
                                   name = "L'Enfant \"Plaza\"")),
            like = stored_as(1L, stored_station("dc1'); DROP TABLE trips; --",
                                                "L'Enfant \"Plaza\"", "-77", "38"))),
    hostile("an NA name is stored as the text NA",
            station_import(station(name = NA)),
            like = stored_as(1L, stored_station("dc1", "NA", "-77", "38")))
  )
)

index_error <- function(statement) {
  paste0("^Unable to execute index query: ", regex_escape(statement), "$")
}

index_text_cases <- list(
  hostile("an index column that adds a statement",
          index_build("trips", "city); DROP TABLE trips; --"),
          error = index_error(paste("CREATE INDEX idx_trips_city_;_DROP_TABLE_trips;_--",
                                    "ON trips(city); DROP TABLE trips; --)"))),
  hostile("an index table that adds a statement",
          index_build("trips; DROP TABLE stations", "city"),
          error = index_error(paste("CREATE INDEX idx_trips;_DROP_TABLE_stations_city",
                                    "ON trips; DROP TABLE stations(city)"))),
  hostile("an index rebuild that adds a statement",
          index_build("trips", "city;DELETE FROM stations", rebuild = TRUE),
          error = index_error("REINDEX idx_trips_city;DELETE_FROM_stations")),
  hostile("an index column that ends in a comment",
          index_build("trips", "city) --"),
          error = index_error("CREATE INDEX idx_trips_city__-- ON trips(city) --)")),
  hostile("an NA table name", index_build(NA_character_, "city"),
          error = index_error("CREATE INDEX idx_NA_city ON NA(city)"))
)

for (case in c(trip_file_cases, database_cases, station_frame_cases,
               index_text_cases)) {
  test_that(case$name, {
    check_hostile(case)
  })
}

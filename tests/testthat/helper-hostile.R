# Shared by the hostile-input tests: the case machinery and the lines the
# cases write. The cases that wait for a lock to time out each have a file
# of their own, so that parallel test processes wait for them side by side.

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

# A `timeout` calls the step's twin that takes one: a case that waits out a
# lock then waits seconds, not the registered routine's 60.
trip_import <- function(city, ..., timeout = NULL) {
  makers <- list(...)
  function(db, env) {
    files <- vapply(makers, function(make) make(env), character(1))
    env$files <- files
    if (is.null(timeout)) {
      routine("rcpp_import_to_trip_table", db, files, city, TRUE)
    } else {
      routine("rcpp_import_to_trip_table_timed", db, files, city, TRUE, timeout)
    }
  }
}

station_import <- function(frame, city = "dc", timeout = NULL) {
  function(db, env) {
    if (is.null(timeout)) return(routine("rcpp_import_stn_df", db, frame, city))
    routine("rcpp_import_stn_df_timed", db, frame, city, timeout)
  }
}

file_register <- function(names, timeout = NULL) {
  function(db, env) {
    if (is.null(timeout)) {
      return(routine("rcpp_import_to_file_table", db, names, "ny", 1L))
    }
    routine("rcpp_import_to_file_table_timed", db, names, "ny", 1L, timeout)
  }
}

index_build <- function(tables, columns, rebuild = FALSE) {
  function(db, env) {
    routine("rcpp_create_db_indexes", db, tables, columns, rebuild)
  }
}

city_index <- function(db, env) routine("rcpp_create_city_index", db, FALSE)
schema_creation <- function(db, env) routine("rcpp_create_sqlite3_db", db)

# A reference outcome written directly: these rows, and `result`.
stored_as <- function(result, stations = NULL) {
  function(db, env) {
    if (!is.null(stations)) {
      con <- DBI::dbConnect(RSQLite::SQLite(), db)
      on.exit(DBI::dbDisconnect(con))
      DBI::dbAppendTable(con, "stations", stations)
      # A station list keeps the names it gives each key; when is the
      # time of the call, which the comparison leaves out.
      DBI::dbAppendTable(con, "station_names", stations[c("city", "stn_id", "name")])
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

lo_import <- trip_import("lo", lines_file(c(lo_header, lo_lines)))
one_station <- station_import(data.frame(id = 1, name = "A", lon = -77, lat = 38))

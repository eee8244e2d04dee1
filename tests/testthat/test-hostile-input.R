# The hostile-input cases (machinery in helper-hostile.R).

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
  # Its first line end is a CR: the LF bytes are stray line ends.
  hostile("binary garbage read as London lines",
          trip_import("lo", bytes_file(garbage_bytes())),
          error = paste0("^Trip file has a stray LF \\(line feed\\) inside a ",
                         "line \\(file <file>, line [0-9]+\\)$")),
  hostile("binary garbage read as New York lines",
          trip_import("ny", bytes_file(garbage_bytes())),
          error = paste0("^Trip file has a stray LF \\(line feed\\) inside a ",
                         "line \\(file <file>, line [0-9]+\\)$")),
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
          like = function(db, env) {
            stored <- trip_import("lo", lines_file(c(lo_header, short_lines)))(db, env)
            # The station keeps the whole name.
            con <- DBI::dbConnect(RSQLite::SQLite(), db)
            on.exit(DBI::dbDisconnect(con))
            DBI::dbExecute(con, "UPDATE stations SET name = ? WHERE name = 'Sample Road'",
                           params = list(long_name))
            stored
          }),
  hostile("a line of 100 kB without one separator: skipped",
          trip_import("ny", lines_file(c(ny_header, strrep("x", 1e5)))),
          like = nothing_stored),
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
          error = '^Unable to execute index query: CREATE INDEX "idx_trips_city" ON "trips"\\("city"\\): '),
  hostile("a file that is not SQLite: trip import", lo_import, db = not_sqlite,
          error = "^`path` is not an SQLite database file: "),
  hostile("a file that is not SQLite: creation", schema_creation, db = not_sqlite,
          error = "^`path` is not an SQLite database file: "),
  hostile("a file that is not SQLite: station list", one_station, db = not_sqlite,
          error = "^`path` is not an SQLite database file: "),
  hostile("a file that is not SQLite: data-file register", file_register("a.csv"),
          db = not_sqlite,
          error = "^`path` is not an SQLite database file: "),
  hostile("a file that is not SQLite: index", city_index, db = not_sqlite,
          error = "^`path` is not an SQLite database file: "),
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
  hostile("a database without stations: a London import stores nothing",
          lo_import, db = without_table("stations"),
          error = "^Unable to insert stations into station table$"),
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
  paste0("^Unable to execute index query: ", regex_escape(statement), ": ")
}
index_refusal <- function(table, column) {
  paste0("^Unable to create index on ", regex_escape(paste0(table, "(", column, ")")), ": ")
}

index_text_cases <- list(
  hostile("an index column that adds a statement",
          index_build("trips", "city); DROP TABLE trips; --"),
          error = index_refusal("trips", "city); DROP TABLE trips; --")),
  hostile("an index column that adds a clause",
          index_build("trips", "bike_id) WHERE (0"),
          error = index_refusal("trips", "bike_id) WHERE (0")),
  hostile("an index table that adds a statement",
          index_build("trips; DROP TABLE stations", "city"),
          error = index_refusal("trips; DROP TABLE stations", "city")),
  hostile("an index rebuild that adds a statement",
          index_build("trips", "city;DELETE FROM stations", rebuild = TRUE),
          error = index_error('REINDEX "idx_trips_city;DELETE_FROM_stations"')),
  hostile("an index column that ends in a comment",
          index_build("trips", "city) --"),
          error = index_refusal("trips", "city) --")),
  hostile("an NA table name", index_build(NA_character_, "city"),
          error = index_refusal("NA", "city"))
)

for (case in c(trip_file_cases, database_cases, station_frame_cases,
               index_text_cases)) {
  test_that(case$name, {
    check_hostile(case)
  })
}

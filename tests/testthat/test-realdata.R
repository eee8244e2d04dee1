# The cities' published lines, stored under their own city: every published
# value that `trips`, `trip_details` or `stations` can hold is held, line by
# line. The excerpts are read where this machine has them, never copied.

realdata_dir <- function() {
  dirs <- c(Sys.getenv("CYCLEDOCK_REALDATA"), "/work/shared/realdata")
  dirs <- dirs[nzchar(dirs) & dir.exists(dirs)]
  if (length(dirs) == 0) skip("the published excerpts are not here")
  dirs[[1]]
}

# Published column names (folded) and the value each one gives.
realdata_columns <- list(
  duration = c("tripduration", "trip duration", "duration", "duration (ms)",
               "01 - rental details duration in seconds uncapped"),
  start_time = c("starttime", "start time", "start_time", "started_at",
                 "start date", "01 - rental details local start time"),
  stop_time = c("stoptime", "stop time", "end_time", "ended_at", "end date",
                "01 - rental details local end time"),
  start_id = c("start station id", "from_station_id", "start_station_id",
               "start_station", "startstation id", "start station number",
               "03 - rental start station id"),
  end_id = c("end station id", "to_station_id", "end_station_id",
             "end_station", "endstation id", "end station number",
             "02 - rental end station id"),
  start_name = c("start station name", "start_station_name"),
  end_name = c("end station name", "end_station_name"),
  start_lat = c("start station latitude", "start_lat"),
  start_lng = c("start station longitude", "start_lng", "start_lon"),
  end_lat = c("end station latitude", "end_lat"),
  end_lng = c("end station longitude", "end_lng", "end_lon"),
  bike_id = c("bikeid", "bike id", "bike_id", "bike#", "bike number"),
  rider = c("usertype", "user type", "member_casual", "member type",
            "subscription type", "passholder_type"),
  birth_year = c("birth year", "birthyear", "birthday",
                 "05 - member details member birthday year"),
  gender = c("gender", "member gender"),
  ride_id = c("ride_id"),
  rideable_type = c("rideable_type", "bike_type")
)

realdata_members <- c(Subscriber = 1L, Customer = 0L, member = 1L,
                      casual = 0L, Registered = 1L, Member = 1L, Casual = 0L,
                      Indego30 = 1L, Indego365 = 1L, "Walk-up" = 0L,
                      "Day Pass" = 0L)

# A published time as the stored clock time text (fractions dropped).
realdata_time <- function(text, city) {
  forms <- if (city == "lo") "%d/%m/%Y %H:%M" else
    c("%Y-%m-%d %H:%M:%OS", "%Y-%m-%d %H:%M", "%m/%d/%Y %H:%M:%OS",
      "%m/%d/%Y %H:%M")
  for (form in forms) {
    at <- as.POSIXct(text, format = form, tz = "UTC")
    if (!is.na(at)) return(format(at, "%Y-%m-%d %H:%M:%S"))
  }
  NA_character_
}

# The stored trip_duration of a published duration, in the city's unit.
realdata_duration <- function(text, column) {
  clock <- regmatches(text, regexec("^(\\d+)h (\\d+)m\\w*\\.? (\\d+)s", text))[[1]]
  if (length(clock) == 4) {
    parts <- as.numeric(clock[-1])
    return(sum(parts * c(3600, 60, 1)) * 1000)
  }
  as.numeric(gsub(",", "", text))
}

# What the layout of `values` (one published line, by folded column name)
# stores, as the columns of `realdata_rows()`.
realdata_expected <- function(values, city) {
  get <- function(key) {
    names <- intersect(realdata_columns[[key]], names(values))
    if (length(names) == 0) NULL else values[[names[1]]]
  }
  missing_id <- function(id) is.null(id) || id %in% c("", "#N/A")
  key <- function(id) if (missing_id(id)) NA_character_ else paste0(city, id)
  blank <- function(text) if (is.null(text) || text == "") NA_character_ else text
  out <- list(start_time = realdata_time(get("start_time"), city),
              stop_time = realdata_time(get("stop_time"), city))
  if (!is.null(get("duration"))) {
    out$trip_duration <- realdata_duration(get("duration"))
  }
  # DC's older files name their stations: the register gives the key.
  if (!is.null(get("start_id"))) {
    out$start_station_id <- key(get("start_id"))
    out$end_station_id <- key(get("end_id"))
  }
  if (!is.null(get("bike_id"))) out$bike_id <- get("bike_id")
  rider <- get("rider")
  out$member <- if (is.null(rider)) NA_integer_ else
    unname(realdata_members[rider])
  member <- identical(out$member, 1L)
  if (!is.null(get("birth_year"))) {
    year <- get("birth_year")
    gender <- get("gender")
    if (city == "ny") {
      out$birth_year <- if (year %in% c("", "\\N")) "NULL" else year
      out$gender <- if (gender %in% c("", "\\N")) "NULL" else gender
    } else if (member) {
      out$birth_year <- if (year == "\\N") "" else year
      out$gender <- if (city == "ch") {
        c(Female = "2", Male = "1")[gender] %||% "0"
      } else gender
    }
  }
  # The side table: the trip's own id, bike kind and places.
  nabsa <- city %in% c("la", "ph")
  if (!is.null(get("ride_id")) || nabsa) {
    out$ride_id <- blank(if (nabsa) values[["trip_id"]] else get("ride_id"))
    out$rideable_type <- blank(get("rideable_type"))
    for (place in c("start_lat", "start_lng", "end_lat", "end_lng")) {
      out[[place]] <- blank(get(place))
    }
  }
  out
}

`%||%` <- function(x, y) if (length(x) == 0 || is.na(x)) y else unname(x)

# The stored trips with their side rows, in id order, as text.
realdata_rows <- function(db) {
  db_query(db, paste(
    "SELECT t.id, CAST(t.trip_duration AS REAL) AS trip_duration,",
    "t.start_time, t.stop_time, t.start_station_id, t.end_station_id,",
    "t.bike_id, c.member, t.birth_year, t.gender, d.ride_id, d.rideable_type, d.start_lat,",
    "d.start_lng, d.end_lat, d.end_lng FROM trips AS t JOIN trips_clean AS c",
    "ON c.id = t.id LEFT JOIN trip_details AS d ON d.trip_id = t.id",
    "ORDER BY t.id"))
}

# The values of `expected` that `row` does not hold, named.
realdata_differences <- function(expected, row) {
  # As text: a column of NULLs alone comes back logical.
  wrong <- vapply(names(expected), function(column) {
    !identical(as.character(row[[column]]), as.character(expected[[column]]))
  }, TRUE)
  expected[wrong]
}

# A file's lines with a header: an excerpt that kept none borrows the header
# of the nearest excerpt of its city with as many columns.
realdata_lines <- function(path, dir) {
  lines <- readLines(path, warn = FALSE, encoding = "UTF-8")
  dated <- function(line) grepl("\\d{1,4}[-/]\\d{1,2}[-/]\\d{1,4}", line)
  if (!dated(lines[1])) return(lines)
  city <- substr(basename(path), 1, 2)
  width <- length(strsplit(lines[1], ",")[[1]])
  others <- setdiff(list.files(dir, paste0("^", city, "-.*\\.csv$")),
                    basename(path))
  nearest <- c(rev(others[others < basename(path)]),
               others[others > basename(path)])
  for (other in nearest) {
    header <- readLines(file.path(dir, other), n = 1, warn = FALSE)
    if (!dated(header) && length(strsplit(header, ",")[[1]]) == width) {
      return(c(header, lines))
    }
  }
  stop("no header for ", basename(path))
}

test_that("every published value of the real excerpts is held, line by line", {
  dir <- realdata_dir()
  files <- setdiff(list.files(dir, "\\.csv$"), "dc-stations-opendata.csv")
  dc_list <- dc_station_list(file.path(dir, "dc-stations-opendata.csv"))
  checked <- 0L
  for (name in files) {
    city <- substr(name, 1, 2)
    lines <- realdata_lines(file.path(dir, name), dir)
    file <- local_trip_file(lines)
    db <- local_db()
    report <- store_trips(db, file, city, quiet = TRUE, index = FALSE,
                          stations = if (city == "dc") dc_list)
    published <- utils::read.csv(text = lines, colClasses = "character",
                                 check.names = FALSE, na.strings = character(),
                                 strip.white = FALSE, encoding = "UTF-8")
    names(published) <- trimws(tolower(gsub("^\ufeff", "", names(published))))
    expect_equal(report$lines, nrow(published), label = name)
    rows <- realdata_rows(db)
    stations <- db_query(db, "SELECT stn_id, name, latitude, longitude FROM stations")

    # Lines and rows in step: a line that no row holds must be a counted skip.
    j <- 1L
    unheld <- list()
    sightings <- list()
    for (i in seq_len(nrow(published))) {
      values <- as.list(published[i, , drop = FALSE])
      expected <- realdata_expected(values, city)
      wrong <- if (j <= nrow(rows)) realdata_differences(expected, rows[j, ])
      if (j <= nrow(rows) && length(wrong) == 0) {
        # Each station a line names and places.
        for (end in c("start", "end")) {
          key <- expected[[paste0(end, "_station_id")]]
          lat <- intersect(realdata_columns[[paste0(end, "_lat")]], names(values))
          if (is.null(key) || is.na(key) || length(lat) == 0 ||
              key == paste0(city, "3000") ||
              !isTRUE(suppressWarnings(as.numeric(values[[lat]])) != 0)) next
          named <- intersect(realdata_columns[[paste0(end, "_name")]], names(values))
          sightings[[key]] <- rbind(sightings[[key]], data.frame(
            name = if (length(named) > 0) values[[named]] else "",
            lat = values[[lat]]))
        }
        j <- j + 1L
        checked <- checked + 1L
      } else {
        unheld[[length(unheld) + 1]] <- c(line = i, wrong)
      }
    }
    expect_identical(j - 1L, nrow(rows), label = name)
    # A station's one row holds a name and a place one of its lines gave.
    # `stations` keeps a coordinate as an SQL number literal does, to 15
    # significant digits; trip_details keeps the published text.
    for (key in names(sightings)) {
      station <- stations[stations$stn_id == key, ]
      seen <- sightings[[key]]
      label <- paste(name, key)
      expect_identical(nrow(station), 1L, label = label)
      expect_true(station$name %in% seen$name, label = label)
      expect_true(any(abs(as.numeric(station$latitude) - as.numeric(seen$lat)) <
                        1e-12), label = label)
    }
    counts <- names(report)[vapply(report, is.numeric, NA)]
    skipped <- unlist(report[setdiff(counts, c("lines", "stored"))])
    expect_equal(length(unheld), sum(skipped),
                 label = paste(name, "lines not held:",
                               paste(capture.output(str(unheld)), collapse = " ")))
    # Only DC lines off the station list may be passed over.
    allowed <- if (city == "dc") "not_in_the_dc_station_list" else character()
    expect_true(all(skipped[setdiff(names(skipped), allowed)] == 0),
                label = paste(name, "skips", paste(names(skipped)[skipped > 0],
                                                   collapse = " ")))
  }
  expect_gt(checked, 50L)
})

# Clock times as instants at every clock change of the cities' zones: the
# durations the core stores and the instants read_trips() returns come from
# one rule, whatever rows are read together.

ride_id_header <- paste0(
  "ride_id,rideable_type,started_at,ended_at,start_station_name,",
  "start_station_id,end_station_name,end_station_id,start_lat,start_lng,",
  "end_lat,end_lng,member_casual"
)

# Every offset change of `zone` in 2013-2024, by R's zone data: its instant
# and the offsets before and after. The cities' changes fall on the hour.
clock_changes <- function(zone) {
  hours <- seq(as.POSIXct("2013-01-01", tz = "UTC"),
               as.POSIXct("2025-01-01", tz = "UTC"), by = 3600)
  offset <- as.POSIXlt(hours, tz = zone)$gmtoff
  at <- which(diff(offset) != 0) + 1
  data.frame(at = as.numeric(hours[at]), before = offset[at - 1],
             after = offset[at])
}

# Three trips at each change, as clock times (seconds of the clock) and the
# instants they stand for. Spring forward: across the gap, from inside it,
# into it (a gap time is the instant of the change). Fall back: across the
# repeated hour, inside it, and inside it with the stop's clock before the
# start's (the stop is its later occurrence).
change_trips <- function(change) {
  at <- change$at; before <- change$before; after <- change$after
  if (after > before) {
    gap <- at + before
    data.frame(start = c(gap - 300, gap + 1800, gap - 600),
               stop = c(at + after + 300, at + after + 600, gap + 1200),
               start_at = c(at - 300, at, at - 600),
               stop_at = c(at + 300, at + 600, at))
  } else {
    repeated <- at + after
    data.frame(start = c(repeated - 300, repeated + 600, repeated + 3000),
               stop = c(at + before + 300, repeated + 1800, repeated + 600),
               start_at = c(repeated - 300 - before, repeated + 600 - before,
                            repeated + 3000 - before),
               stop_at = c(at + before + 300 - after, repeated + 1800 - before,
                           repeated + 600 - after))
  }
}

clock <- function(seconds) format(.POSIXct(seconds, tz = "UTC"), "%Y-%m-%d %H:%M:%S")

test_that("every clock change 2013-2024 gives one instant per clock time", {
  db <- local_db()
  zones <- unique(cities()$time_zone)
  expected <- NULL
  for (zone in zones) {
    city <- cities()$code[cities()$time_zone == zone][1]
    changes <- clock_changes(zone)
    expect_gte(nrow(changes), 24)
    trips <- do.call(rbind, lapply(seq_len(nrow(changes)), function(i) {
      change_trips(changes[i, ])
    }))
    trips$city <- city
    trips$bike <- paste(city, seq_len(nrow(trips)))
    con <- DBI::dbConnect(RSQLite::SQLite(), db)
    DBI::dbExecute(con, paste(
      "INSERT INTO trips (city, start_time, stop_time, bike_id)",
      "VALUES (?, ?, ?, ?)"),
      params = list(trips$city, clock(trips$start), clock(trips$stop), trips$bike))
    DBI::dbDisconnect(con)
    expected <- rbind(expected, trips)
  }
  # No trip is negative; each lasts as long as its instants say.
  expect_true(all(expected$stop_at >= expected$start_at))

  whole <- read_trips(db, tz = "UTC",
                      columns = c("id", "bike_id", "start_time", "stop_time"))
  at <- match(expected$bike, whole$bike_id)
  expect_identical(as.numeric(whole$start_time[at]), expected$start_at)
  expect_identical(as.numeric(whole$stop_time[at]), expected$stop_at)

  # Plain SQL sees the same instants in the view, and outside the gap and
  # the repeated hour R's reading of each clock time in its zone.
  view <- db_query(db, "SELECT bike_id, start_utc, stop_utc FROM trips_clean")
  at <- match(expected$bike, view$bike_id)
  expect_identical(as.numeric(view$start_utc[at]), expected$start_at)
  expect_identical(as.numeric(view$stop_utc[at]), expected$stop_at)
  zone_of <- cities()$time_zone[match(expected$city, cities()$code)]
  for (end in c("start", "stop")) {
    clocks <- clock(expected[[end]])
    instants <- expected[[paste0(end, "_at")]]
    by_r <- vapply(seq_along(clocks), function(i) {
      as.numeric(as.POSIXct(clocks[i], tz = zone_of[i]))
    }, 0)
    # A clock time whose R reading shows it again an hour away is in the
    # repeated hour; one R moves is in the gap.
    ordinary <- vapply(seq_along(clocks), function(i) {
      twice <- format(.POSIXct(by_r[i] + c(-3600, 3600), tz = zone_of[i]),
                      "%Y-%m-%d %H:%M:%S")
      !clocks[i] %in% twice &&
        format(.POSIXct(by_r[i], tz = zone_of[i]), "%Y-%m-%d %H:%M:%S") == clocks[i]
    }, TRUE)
    expect_gt(sum(ordinary), length(clocks) / 3)
    expect_gt(sum(!ordinary), length(clocks) / 3)
    expect_identical(instants[ordinary], by_r[ordinary], label = end)
  }

  # Month by month, and city by city, the same instants.
  months <- unique(format(.POSIXct(expected$start_at, tz = "UTC"), "%Y-%m-01"))
  parts <- lapply(months, function(month) {
    first <- as.Date(month)
    last <- seq(first, by = "month", length.out = 2)[2] - 1
    read_trips(db, tz = "UTC", from = first, to = last,
               columns = c("id", "start_time", "stop_time"))
  })
  parts <- c(parts, lapply(unique(expected$city), function(city) {
    read_trips(db, city, tz = "UTC", columns = c("id", "start_time", "stop_time"))
  }))
  for (part in parts) {
    at <- match(part$id, whole$id)
    expect_identical(part$start_time, whole$start_time[at])
    expect_identical(part$stop_time, whole$stop_time[at])
  }
  by_month <- do.call(rbind, parts[seq_along(months)])
  expect_setequal(by_month$id, whole$id)
})

test_that("stored durations at every clock change are the time between instants", {
  # The zones of the cities whose ride_id files carry no duration.
  for (city in c("ny", "ch")) {
    zone <- cities()$time_zone[cities()$code == city]
    changes <- clock_changes(zone)
    trips <- do.call(rbind, lapply(seq_len(nrow(changes)), function(i) {
      change_trips(changes[i, ])
    }))
    # Each city's trips start in its own area, or the file is refused as
    # another city's.
    place <- if (city == "ny") "40.75,-73.97,40.72,-73.99" else "41.88,-87.63,41.89,-87.62"
    lines <- paste0("R", seq_len(nrow(trips)), ",classic_bike,",
                    clock(trips$start), ",", clock(trips$stop),
                    ",One St,101,Two St,202,", place, ",member")
    db <- import_lines(c(ride_id_header, lines), city)
    expect_identical(attr(db, "count"), nrow(trips))
    stored <- db_query(db, "SELECT trip_duration FROM trips ORDER BY id")
    expect_equal(stored$trip_duration, trips$stop_at - trips$start_at,
                 label = paste(city, "durations"))
    read <- read_trips(db, tz = "UTC",
                       columns = c("duration_s", "start_time", "stop_time"))
    expect_equal(read$duration_s,
                 as.numeric(read$stop_time) - as.numeric(read$start_time))
  }
})

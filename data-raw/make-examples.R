# Writes the example trip files of inst/extdata: seeded synthetic trips in the
# column layouts, header texts, date forms, quoting and line endings that each
# city publishes. Nothing here is taken from published files; station names are
# built from street lists and coordinates drawn inside each city's area.
#
#   Rscript data-raw/make-examples.R        rewrite inst/extdata
#
# Sourcing the file defines the generator without writing anything, so that
# benchmarks can make large files of any layout:
#
#   source("data-raw/make-examples.R")
#   write_trip_file("ny-mixed", 2e6, seed = 7, path = "ny-big.csv")
#   write_dc_stations("dc-stations.csv")
#
# The same layout, number of lines and seed always give the same bytes. A New
# York line is about 170 bytes; New York draws from 800 stations.

# ---------------------------------------------------------------------------
# Random numbers: a fixed generator kind, and the caller's stream left alone.

with_seed <- function(seed, code) {
  had_seed <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  if (had_seed) old <- get(".Random.seed", envir = globalenv())
  old_kind <- RNGkind()
  on.exit({
    RNGkind(old_kind[1], old_kind[2], old_kind[3])
    if (had_seed) {
      assign(".Random.seed", old, envir = globalenv())
    } else if (exists(".Random.seed", envir = globalenv(), inherits = FALSE)) {
      rm(".Random.seed", envir = globalenv())
    }
  })
  set.seed(seed, kind = "Mersenne-Twister", normal.kind = "Inversion",
           sample.kind = "Rejection")
  code
}

pick <- function(x, n, prob = NULL) x[sample.int(length(x), n, TRUE, prob)]

# ---------------------------------------------------------------------------
# Stations: id, name and coordinate texts, drawn once per city and seed, so
# that every file of a city (and the DC station list) shares one pool.

ordinal <- function(n) {
  suffix <- ifelse(n %% 100 %in% 11:13, "th",
            ifelse(n %% 10 == 1, "st", ifelse(n %% 10 == 2, "nd",
            ifelse(n %% 10 == 3, "rd", "th"))))
  paste0(n, suffix)
}

# Distinct names from a name maker that may repeat itself.
distinct_names <- function(n, make) {
  names <- character()
  for (round in 1:20) {
    names <- unique(c(names, make(2 * n)))
    if (length(names) >= n) return(names[seq_len(n)])
  }
  stop("the name lists make fewer than ", n, " distinct names")
}

ny_names <- function(k) {
  avenues <- c(paste(1:12, "Ave"), "Broadway", "Park Ave", "Lexington Ave",
               "Madison Ave", "Amsterdam Ave", "Columbus Ave", "West End Ave",
               "Riverside Dr", "Central Park West", "Frederick Douglass Blvd")
  streets <- paste(pick(c("W", "E"), k), sample.int(125, k, TRUE), "St")
  brooklyn <- paste(pick(c("Atlantic Ave", "Court St", "Smith St", "Fulton St",
                           "Bedford Ave", "Myrtle Ave", "Flatbush Ave",
                           "Dekalb Ave", "Lafayette Ave", "Nostrand Ave"), k),
                    "&", pick(c("Clinton St", "Henry St", "Hoyt St", "Bond St",
                                "Nevins St", "Grand Ave", "Classon Ave",
                                "Franklin Ave", "Vanderbilt Ave"), k))
  manhattan <- ifelse(runif(k) < 0.5, paste(streets, "&", pick(avenues, k)),
                      paste(pick(avenues, k), "&", streets))
  ifelse(runif(k) < 0.8, manhattan, brooklyn)
}

jc_names <- function(k) {
  a <- c("Montgomery St", "Grand St", "Columbus Dr", "Christopher Columbus Dr",
         "Jersey Ave", "Marin Blvd", "Washington St", "Warren St", "York St",
         "Bergen Ave", "Sip Ave", "Newark Ave", "Brunswick St", "Monmouth St")
  b <- c("Bay St", "Morgan St", "Wayne St", "Mercer St", "Erie St",
         "Van Vorst St", "Pavonia Ave", "Harborside Pl", "Essex St", "Tonnele Ave")
  paste(pick(a, k), "&", pick(b, k))
}

bo_names <- function(k) {
  places <- c("Central Sq", "Harvard Sq", "Kendall Sq", "Union Sq", "Inman Sq",
              "Porter Sq", "Davis Sq", "Copley Sq", "Dudley Sq", "Ball Sq",
              "Lechmere", "Back Bay T Stop", "South Station", "North Station",
              "Boston Public Library", "Cambridge City Hall", "O'Brien Hwy")
  streets <- c("Mass Ave", "Main St", "Broadway", "Cambridge St", "Beacon St",
               "Boylston St", "Tremont St", "Dartmouth St", "Hampshire St",
               "Prospect St", "Columbus Ave", "Washington St", "Congress St",
               "Summer St", "Essex St", "Charles St", "Vassar St", "Ames St")
  ifelse(runif(k) < 0.6,
         paste(pick(places, k), "at", pick(streets, k), "/", pick(streets, k)),
         paste(pick(streets, k), "at", pick(streets, k)))
}

ch_names <- function(k) {
  a <- c("Clark St", "Halsted St", "Damen Ave", "Ashland Ave", "Western Ave",
         "Wells St", "State St", "Michigan Ave", "Wabash Ave", "Racine Ave",
         "Sheffield Ave", "Broadway", "Lincoln Ave", "Milwaukee Ave",
         "Throop (Loomis) St", "Lake Shore Dr", "California Ave", "Kedzie Ave",
         "Central Park Ave", "Pulaski Rd", "Cicero Ave", "Morgan St",
         "Canal St", "Dearborn St", "LaSalle St", "Franklin St", "Wood St",
         "Leavitt St", "Hoyne Ave", "Oakley Ave", "Paulina St", "Larrabee St")
  b <- c("Belmont Ave", "Fullerton Ave", "Division St", "Chicago Ave",
         "Madison St", "Jackson Blvd", "Congress Pkwy", "Roosevelt Rd",
         "Armitage Ave", "Diversey Pkwy", "Wrightwood Ave", "Erie St",
         "Grand Ave", "Lake St", "Polk St", "Taylor St", "18th St", "Irving Park Rd",
         "Montrose Ave", "Lawrence Ave", "Addison St", "Cermak Rd", "North Ave",
         "Huron St", "Randolph St", "Washington Blvd", "Van Buren St",
         "Harrison St", "Cortland St", "Augusta Blvd")
  paste(pick(a, k), "&", pick(b, k))
}

lo_names <- function(k, separator) {
  streets <- c("Frith Street", "Drury Lane", "Baldwin Street", "Foley Street",
               "Porchester Place", "Cleveland Gardens", "Godliman Street",
               "Clifton Street", "Gloucester Road", "Kennington Lane",
               "Queen's Gate", "St. John's Wood Road", "Wellington Arch",
               "Black Lion Gate", "Hyde Park Corner", "Waterloo Station",
               "Great Tower Street", "Belgrove Street", "Moorfields",
               "Storey's Gate", "Malet Street", "Tavistock Place", "New Road",
               "Albert Gate", "Bell Street", "Brushfield Street", "Castle Baynard Street",
               "Danvers Street", "Eccleston Place", "Fore Street", "Graham Street",
               "Harper Road", "Jubilee Street", "Lambeth North Station",
               "Milroy Walk", "Northumberland Avenue", "Old Quebec Street",
               "Pont Street", "Red Lion Square", "Sedding Street", "Tooley Street",
               "Union Grove", "Vicarage Gate", "Wapping High Street", "Yeoman's Row")
  areas <- c("Soho", "Covent Garden", "St. Luke's", "Fitzrovia", "Paddington",
             "Bayswater", "St. Paul's", "Shoreditch", "Kensington", "Vauxhall",
             "Marylebone", "Westminster", "Hyde Park", "Waterloo", "Borough",
             "King's Cross", "Bloomsbury", "Whitechapel", "Mayfair", "Holborn",
             "Clerkenwell", "Chelsea", "Pimlico", "Bermondsey", "Stepney",
             "Hoxton", "Angel", "Canary Wharf", "Battersea", "Fulham")
  paste0(pick(streets, k), separator, pick(areas, k))
}

dc_names <- function(k) {
  quadrants <- pick(c("NW", "NW", "NE", "SE", "SW"), k)
  avenues <- c("Massachusetts", "Connecticut", "Wisconsin", "Pennsylvania",
               "New York", "Georgia", "Florida", "Rhode Island", "Virginia",
               "Maryland", "Vermont", "New Hampshire")
  grid <- paste(ordinal(sample.int(30, k, TRUE)), "&",
                paste(pick(LETTERS[c(1:9, 11:23)], k), "St"), quadrants)
  avenue <- paste(paste(pick(avenues, k), "Ave"), "&",
                  paste(ordinal(sample.int(30, k, TRUE)), "St"), quadrants)
  arlington <- paste(pick(c("N Glebe Rd", "N Lynn St", "N Veitch St",
                            "Crystal Dr", "S Eads St", "N Kenmore St"), k),
                     "&", pick(c("Wilson Blvd", "Clarendon Blvd", "Fairfax Dr",
                                 "Lee Hwy", "Army Navy Dr", "15th St S"), k))
  u <- runif(k)
  ifelse(u < 0.5, grid, ifelse(u < 0.85, avenue, arlington))
}

# Names of the DC register's fixed table that the name makers could form; a
# generated station must not take one under another id.
dc_reserved_names <- c("11th & K St NW", "13th & U St NW", "16th & U St NW",
                       "4th St & Massachusetts Ave NW",
                       "4th St & Rhode Island Ave NE")

# Stations the DC register knows by name, with the ids it gives them.
dc_fixed_stations <- data.frame(
  id = c("31024", "31039", "31098"),
  name = c("Virginia Square", "N Quincy St & Wilson Blvd", "King St Metro"))

coordinate_text <- function(x, digits) sprintf("%.*f", digits, x)

# A uniform draw over `range` moved toward the range's middle (a normal of a
# fifth of the range, cut at its ends): stations are densest in the centre,
# as in every city.
toward_centre <- function(x, range) {
  width <- range[2] - range[1]
  p <- (x - range[1]) / width
  edge <- stats::pnorm(-2.5)
  range[1] + width * (0.5 + stats::qnorm(edge + p * (1 - 2 * edge)) / 5)
}

# The example cities, one entry each (Jersey City is New York's files of
# another area): the area their stations lie in (south, north, west, east),
# how ids and names are drawn, how many stations, how many decimals the
# coordinates carry, the season of their trips and the median minutes of
# members and casual riders (London: all riders). A city added to the
# examples is an entry here; the seeds follow the entries' order.
example_cities <- list(
  ny = list(area = c(40.68, 40.81, -74.02, -73.93),
            ids = function(n) sort(sample(c(72:550, 2000:2010, 3000:3900), n)),
            names = function(n) distinct_names(n, ny_names), size = 800,
            digits = c(8, 8, 8, 14), season = "north",
            minutes = c(member = 10, casual = 21)),
  jc = list(area = c(40.70, 40.75, -74.09, -74.03),
            ids = function(n) sort(sample(3180:3700, n)),
            names = function(n) distinct_names(n, jc_names), size = 50,
            digits = c(8, 8, 8, 14), season = "north",
            minutes = c(member = 8, casual = 17)),
  bo = list(area = c(42.33, 42.40, -71.14, -71.04),
            ids = function(n) sort(sample(3:250, n)),
            names = function(n) distinct_names(n, bo_names), size = 180,
            digits = c(6, 6, 7), season = "north",
            minutes = c(member = 11, casual = 23)),
  ch = list(area = c(41.79, 41.98, -87.72, -87.58),
            ids = function(n) sort(sample(2:680, n)),
            names = function(n) distinct_names(n, ch_names), size = 580,
            digits = c(6, 6, 7), season = "north",
            minutes = c(member = 10.5, casual = 25)),
  dc = list(area = c(38.84, 38.99, -77.12, -76.94),
            ids = function(n) {
              sort(sample(setdiff(31000:32100,
                                  as.integer(dc_fixed_stations$id)), n))
            },
            names = function(n) {
              setdiff(distinct_names(n + 10, dc_names),
                      dc_reserved_names)[seq_len(n)]
            },
            fixed = dc_fixed_stations, size = 350, digits = c(6, 6, 7),
            season = "north", minutes = c(member = 11.5, casual = 27)),
  lo = list(area = c(51.47, 51.55, -0.22, -0.02),
            ids = function(n) sort(sample(1:860, n)),
            names = function(n) distinct_names(n, function(k) lo_names(k, ", ")),
            size = 780, digits = c(6, 6, 7), season = "north",
            minutes = c(member = 16, casual = 16)),
  la = list(area = c(34.02, 34.07, -118.28, -118.23),
            ids = function(n) sort(sample(3005:4600, n)),
            names = function(n) rep("", n), size = 140, digits = c(6, 6, 7),
            season = "mild", minutes = c(member = 12, casual = 28)),
  ph = list(area = c(39.92, 39.99, -75.21, -75.13),
            ids = function(n) sort(sample(3004:3300, n)),
            names = function(n) rep("", n), size = 140, digits = c(6, 6, 7),
            season = "north", minutes = c(member = 11, casual = 24)))

# One city's stations: id, name, lat, lon (texts, as the trip files write
# them) and a popularity weight.
station_pool <- function(city, n, seed = 1) {
  facts <- example_cities[[city]]
  with_seed(seed * 1000 + match(city, names(example_cities)), {
    ids <- facts$ids(n)
    pool <- data.frame(id = as.character(ids), name = facts$names(n))
    if (!is.null(facts$fixed)) {
      at <- sample.int(n, nrow(facts$fixed))
      pool$id[at] <- facts$fixed$id
      pool$name[at] <- facts$fixed$name
    }
    area <- facts$area
    lat <- toward_centre(runif(n, area[1], area[2]), area[1:2])
    lon <- toward_centre(runif(n, area[3], area[4]), area[3:4])
    # Most published coordinates carry 6 to 8 decimals, some 14.
    digits <- pick(facts$digits, n)
    pool$lat <- coordinate_text(lat, digits)
    pool$lon <- coordinate_text(lon, digits)
    pool$weight <- rexp(n)^2 + 0.05
    pool
  })
}

# ---------------------------------------------------------------------------
# Date-time texts. The times are drawn as UTC and written as the city's
# clock: no clock change shifts a trip.

time_parts <- function(t) {
  lt <- as.POSIXlt(t, tz = "UTC")
  list(y = lt$year + 1900L, m = lt$mon + 1L, d = lt$mday, H = lt$hour,
       M = lt$min, S = as.integer(floor(lt$sec)))
}

dash_time <- function(t, seconds = TRUE) {
  format(t, if (seconds) "%Y-%m-%d %H:%M:%S" else "%Y-%m-%d %H:%M", tz = "UTC")
}

# Month first without leading zeros on month and day ("9/1/2014 00:00:25",
# "7/1/2014 0:07").
slash_time <- function(t, pad_hour, seconds) {
  p <- time_parts(t)
  hour <- if (pad_hour) sprintf("%02d", p$H) else as.character(p$H)
  out <- sprintf("%d/%d/%d %s:%02d", p$m, p$d, p$y, hour, p$M)
  if (seconds) out <- paste0(out, sprintf(":%02d", p$S))
  out
}

# Day first, zero-padded, no seconds ("04/01/2012 00:20").
london_time <- function(t) {
  p <- time_parts(t)
  sprintf("%02d/%02d/%d %02d:%02d", p$d, p$m, p$y, p$H, p$M)
}

fraction_time <- function(t) {
  paste0(dash_time(t), ".", sprintf("%04d", sample.int(10000, length(t), TRUE) - 1L))
}

# ---------------------------------------------------------------------------
# Trips: the values every layout draws on, for `k` lines starting after
# `after` (seconds since the epoch).

# Trips per hour against the mean, by hour of the day: weekdays peak with
# the commute, weekends in the afternoon.
weekday_hours <- c(0.25, 0.12, 0.07, 0.05, 0.07, 0.25, 0.8, 1.9, 2.9, 1.9,
                   1.1, 1.1, 1.3, 1.3, 1.3, 1.5, 2.1, 3.0, 2.5, 1.6, 1.1,
                   0.8, 0.6, 0.4)
weekend_hours <- c(0.45, 0.3, 0.2, 0.12, 0.08, 0.1, 0.2, 0.4, 0.7, 1.1, 1.5,
                   1.8, 2.0, 2.1, 2.1, 2.0, 1.9, 1.7, 1.4, 1.1, 0.9, 0.75,
                   0.6, 0.5)
# Trips by month against the year's mean: cities with winters ride less in
# them, Los Angeles hardly less.
season <- list(
  north = c(0.35, 0.4, 0.65, 0.95, 1.2, 1.35, 1.45, 1.45, 1.35, 1.1, 0.7, 0.45),
  mild = c(0.85, 0.85, 0.95, 1.0, 1.05, 1.1, 1.15, 1.15, 1.05, 1.0, 0.9, 0.85))

# Relative rate of trips in the hours starting at `hours` (clock seconds).
trip_rate <- function(hours, city) {
  lt <- as.POSIXlt(.POSIXct(hours, tz = "UTC"))
  weekend <- lt$wday %in% c(0L, 6L)
  h <- lt$hour + 1L
  by_hour <- ifelse(weekend, 1.15 * weekend_hours[h], weekday_hours[h])
  by_hour * season[[example_cities[[city]]$season]][lt$mon + 1L]
}

# Clock times `u` seconds of trip rate after `t0`: an even stream of draws
# becomes one with the cities' hours, weekdays and seasons.
warp_times <- function(t0, u, city) {
  h0 <- floor(t0 / 3600) * 3600
  total <- max(u, 0)
  n <- 48
  repeat {
    hours <- h0 + 3600 * (seq_len(n) - 1)
    rate <- trip_rate(hours, city)
    length <- c(h0 + 3600 - t0, rep(3600, n - 1))
    reach <- cumsum(rate * length)
    if (reach[n] >= total) break
    n <- 2 * n
  }
  j <- findInterval(u, c(0, reach), left.open = TRUE, rightmost.closed = TRUE)
  j <- pmax(j, 1L)
  begin <- c(t0, hours[-1])[j]
  begin + (u - c(0, reach)[j]) / rate[j]
}

# Seconds of trip rate from `from` over `days`: the stream's length that
# fills the period.
rate_over <- function(from, days, city) {
  hours <- from + 3600 * (seq_len(days * 24) - 1)
  sum(trip_rate(hours, city)) * 3600
}

# Members ride more on weekday commutes, casual riders at weekends.
member_chance <- function(start, share) {
  if (share >= 1) return(rep(1, length(start)))
  lt <- as.POSIXlt(start, tz = "UTC")
  weekend <- lt$wday %in% c(0L, 6L)
  commute <- !weekend & lt$hour %in% c(6:9, 16:19)
  stats::plogis(stats::qlogis(share) + 0.7 * commute - 1.2 * weekend)
}

draw_trips <- function(k, after, gap, pool, member_share, city) {
  start <- warp_times(after, cumsum(rexp(k, 1 / gap)), city)
  # The draw of a trip's length, as a normal score.
  z <- (log(rlnorm(k, log(600), 0.75)) - log(600)) / 0.75
  from <- sample.int(nrow(pool), k, TRUE, pool$weight)
  to <- ifelse(runif(k) < 0.04, from, sample.int(nrow(pool), k, TRUE, pool$weight))
  member <- runif(k) < member_chance(.POSIXct(floor(start), tz = "UTC"),
                                     member_share)
  # Members ride shorter and less spread; everyone longer at weekends.
  medians <- example_cities[[city]]$minutes
  weekend <- as.POSIXlt(.POSIXct(start, tz = "UTC"))$wday %in% c(0L, 6L)
  minutes <- ifelse(member, medians[["member"]], medians[["casual"]]) *
    ifelse(weekend, 1.2, 1)
  # Integers throughout: as.character() would write 100000 as "1e+05".
  seconds <- as.integer(pmin(round(30 + exp(log(minutes * 60 - 30) +
                                                 ifelse(member, 0.65, 0.85) * z)),
                             86400))
  list(
    k = k, last = start[k],
    start = .POSIXct(floor(start), tz = "UTC"),
    stop = .POSIXct(floor(start) + seconds, tz = "UTC"),
    seconds = seconds, from = from, to = to, member = member,
    bike = sample(14000:33999, k, TRUE),
    birth = ifelse(member | runif(k) < 0.1, sample(1940:2001, k, TRUE), NA),
    gender = ifelse(member, pick(c(1L, 1L, 2L, 0L), k), pick(c(0L, 1L, 2L), k)))
}

quoted <- function(x) paste0("\"", x, "\"")
# Quotes every field but leaves the missing-value marker bare, as the files do.
quote_fields <- function(...) {
  fields <- lapply(list(...), function(x) ifelse(x == "\\N", x, quoted(x)))
  do.call(paste, c(fields, sep = ","))
}
unquoted <- function(...) paste(..., sep = ",")

ny_header <- c("tripduration", "starttime", "stoptime", "start station id",
               "start station name", "start station latitude",
               "start station longitude", "end station id", "end station name",
               "end station latitude", "end station longitude", "bikeid",
               "usertype", "birth year", "gender")
ch_header <- c("trip_id", "starttime", "stoptime", "bikeid", "tripduration",
               "from_station_id", "from_station_name", "to_station_id",
               "to_station_name", "usertype", "gender", "birthyear")
nabsa_header <- c("trip_id", "duration", "start_time", "end_time",
                  "start_station", "start_lat", "start_lon", "end_station",
                  "end_lat", "end_lon", "bike_id", "plan_duration",
                  "trip_route_category", "passholder_type", "bike_type")
london_header <- c("Rental Id", "Duration", "Bike Id", "End Date",
                   "EndStation Id", "EndStation Name", "Start Date",
                   "StartStation Id", "StartStation Name")

# The fields of a New York or Boston line, as texts.
ny_fields <- function(tr, pool, dates, birth_missing) {
  s <- pool[tr$from, ]
  e <- pool[tr$to, ]
  birth <- ifelse(is.na(tr$birth), birth_missing, as.character(tr$birth))
  list(as.character(tr$seconds), dates(tr$start), dates(tr$stop),
       s$id, s$name, s$lat, s$lon, e$id, e$name, e$lat, e$lon,
       as.character(tr$bike), ifelse(tr$member, "Subscriber", "Customer"),
       birth, as.character(tr$gender))
}

ny_mixed_line <- function(f) {
  paste(f[[1]], quoted(f[[2]]), quoted(f[[3]]), f[[4]], quoted(f[[5]]), f[[6]],
        f[[7]], f[[8]], quoted(f[[9]]), f[[10]], f[[11]], f[[12]],
        quoted(f[[13]]), f[[14]], f[[15]], sep = ",")
}

# Adds a depot station with "0.0" coordinates, which a few New York trips use.
with_depot <- function(pool) {
  depot <- data.frame(id = "3036", name = "Depot - Bike Check Station",
                      lat = "0.0", lon = "0.0", weight = sum(pool$weight) / 250)
  rbind(pool[pool$id != "3036", ], depot)
}

dc_member <- function(tr, casual = "Casual", member = "Registered") {
  ifelse(tr$member, member, casual)
}

# Durations as the early DC files write them ("0h 7m 54s", "0h 8min. 34sec.").
dc_duration <- function(seconds, style) {
  h <- seconds %/% 3600
  m <- (seconds %% 3600) %/% 60
  s <- seconds %% 60
  if (style == "short") sprintf("%dh %dm %ds", h, m, s) else
    sprintf("%dh %dmin. %dsec.", h, m, s)
}

# Station names of a DC trip line: a few stations that the station list does
# not hold (newer than the list), some names with a trailing blank, and now
# and then the register's "Birthday Station".
dc_trip_names <- function(tr, pool) {
  names <- list(start = pool$name[tr$from], end = pool$name[tr$to])
  lapply(names, function(x) {
    blank <- runif(tr$k) < 0.03
    x[blank] <- paste0(x[blank], " ")
    x[runif(tr$k) < 0.005] <- "Birthday Station"
    x
  })
}

nabsa_station <- function(pool, i, virtual, missing) {
  id <- pool$id[i]
  lat <- pool$lat[i]
  lon <- pool$lon[i]
  v <- runif(length(i)) < 0.02
  id[v] <- virtual
  lat[v] <- missing
  lon[v] <- missing
  list(id = id, lat = lat, lon = lon)
}

ride_id_header <- c("ride_id", "rideable_type", "started_at", "ended_at",
                    "start_station_name", "start_station_id", "end_station_name",
                    "end_station_id", "start_lat", "start_lng", "end_lat",
                    "end_lng", "member_casual")

hex_ids <- function(k) {
  paste0(sprintf("%08X", sample.int(.Machine$integer.max, k, TRUE)),
         sprintf("%08X", sample.int(.Machine$integer.max, k, TRUE)))
}

# Lines of the ride_id layout. Electric bikes may start or end away from a
# dock: those fields are empty and the coordinates rounded. `quote_text`
# quotes the text fields, as New York does.
ride_id_lines <- function(tr, pool, quote_text, bikes, station_id = identity) {
  ends <- lapply(list(tr$from, tr$to), function(i) {
    st <- pool[i, ]
    x <- list(name = st$name, id = station_id(st$id), lat = st$lat, lon = st$lon)
    away <- bikes$electric & runif(tr$k) < 0.12
    x$name[away] <- ""
    x$id[away] <- ""
    x$lat[away] <- sprintf("%.2f", as.numeric(st$lat[away]))
    x$lon[away] <- sprintf("%.2f", as.numeric(st$lon[away]))
    x
  })
  q <- if (quote_text) function(x) ifelse(x == "", "", quoted(x)) else identity
  unquoted(q(hex_ids(tr$k)), q(bikes$type), q(dash_time(tr$start)),
           q(dash_time(tr$stop)), q(ends[[1]]$name), q(ends[[1]]$id),
           q(ends[[2]]$name), q(ends[[2]]$id), ends[[1]]$lat, ends[[1]]$lon,
           ends[[2]]$lat, ends[[2]]$lon,
           q(ifelse(tr$member, "member", "casual")))
}

bike_types <- function(k, types, electric_share) {
  electric <- runif(k) < electric_share
  list(electric = electric, type = ifelse(electric, "electric_bike", types))
}

ride_id_layout <- function(city, from, gap, quote_text, types, electric_share,
                           station_id = identity, eol = "\n") {
  header <- if (quote_text) quoted(ride_id_header) else ride_id_header
  list(city = city, header = paste(header, collapse = ","), eol = eol,
       from = from, gap = gap, members = 0.7,
       lines = function(tr, pool) {
         ride_id_lines(tr, pool, quote_text,
                       bike_types(tr$k, types, electric_share), station_id)
       })
}

# ---------------------------------------------------------------------------
# Layouts: the city, header line, line ending, first trip time, mean seconds
# between trips, share of members, station pool and the line writer.

trip_layouts <- list(
  "ny-unquoted" = list(
    city = "ny", header = paste(ny_header, collapse = ","), eol = "\n",
    from = "2015-04-01", gap = 8, members = 0.85,
    lines = function(tr, pool) {
      f <- ny_fields(tr, pool, function(t) slash_time(t, TRUE, TRUE), "")
      f[[14]] <- ifelse(f[[14]] == "", "", paste0(f[[14]], ".0"))
      do.call(unquoted, f)
    }),
  "ny-quoted" = list(
    city = "ny", header = paste(quoted(ny_header), collapse = ","), eol = "\n",
    from = "2013-07-01", gap = 10, members = 0.8,
    lines = function(tr, pool) {
      do.call(quote_fields, ny_fields(tr, pool, dash_time, "\\N"))
    }),
  "ny-quoted-slash" = list(
    city = "ny", header = paste(quoted(ny_header), collapse = ","), eol = "\r\n",
    from = "2015-10-01", gap = 7, members = 0.88, pool = with_depot,
    lines = function(tr, pool) {
      f <- ny_fields(tr, pool, function(t) slash_time(t, TRUE, TRUE), "")
      do.call(quote_fields, f)
    }),
  "ny-mixed" = list(
    city = "ny", header = paste(quoted(ny_header), collapse = ","), eol = "\n",
    from = "2017-07-01", gap = 5, members = 0.85, pool = with_depot,
    lines = function(tr, pool) ny_mixed_line(ny_fields(tr, pool, dash_time, ""))),
  "ny-mixed-fraction" = list(
    city = "ny", stations = "jc", header = paste(quoted(ny_header), collapse = ","),
    eol = "\n", from = "2020-01-01", gap = 240, members = 0.9,
    lines = function(tr, pool) {
      ny_mixed_line(ny_fields(tr, pool, fraction_time, ""))
    }),
  "bo-quoted" = list(
    city = "bo", header = paste(quoted(ny_header), collapse = ","), eol = "\r\n",
    from = "2015-01-01", gap = 60, members = 0.8,
    lines = function(tr, pool) {
      do.call(quote_fields, ny_fields(tr, pool, dash_time, "\\N"))
    }),
  "ch-unquoted" = list(
    city = "ch", header = paste(ch_header, collapse = ","), eol = "\n",
    from = "2014-07-01", gap = 12, members = 0.75,
    lines = function(tr, pool) ch_line(tr, pool, FALSE)),
  "ch-quoted" = list(
    city = "ch", header = paste(quoted(ch_header), collapse = ","), eol = "\n",
    from = "2016-10-01", gap = 12, members = 0.8,
    lines = function(tr, pool) ch_line(tr, pool, TRUE)),
  "dc-a" = list(
    city = "dc", eol = "\r\n", from = "2016-07-01", gap = 10, members = 0.8,
    header = paste("Duration (ms),Start date,End date,Start station number,",
                   "Start station,End station number,End station,Bike number,",
                   "Member Type", sep = ""),
    lines = function(tr, pool) {
      s <- pool[tr$from, ]
      e <- pool[tr$to, ]
      unquoted(tr$seconds * 1000L + sample.int(1000L, tr$k, TRUE) - 1L,
               slash_time(tr$start, FALSE, FALSE), slash_time(tr$stop, FALSE, FALSE),
               s$id, s$name, e$id, e$name, sprintf("W%05d", tr$bike - 13000),
               dc_member(tr))
    }),
  "dc-b" = list(
    city = "dc", eol = "\n", from = "2010-10-01", gap = 120, members = 0.7,
    header = "Duration,Start date,End date,Start station,End station,Bike#,Member Type",
    lines = function(tr, pool) {
      s <- pool[tr$from, ]
      e <- pool[tr$to, ]
      unquoted(dc_duration(tr$seconds, "long"),
               slash_time(tr$start, FALSE, FALSE), slash_time(tr$stop, FALSE, FALSE),
               paste0(s$name, " (", s$id, ")"), paste0(e$name, " (", e$id, ")"),
               sprintf("W%05d", tr$bike %% 1200), dc_member(tr))
    }),
  "dc-c" = list(
    city = "dc", eol = "\n", from = "2014-01-01", gap = 25, members = 0.8,
    header = "Duration,Start date,Start Station,End date,End Station,Bike#,Subscription Type",
    lines = function(tr, pool) {
      n <- dc_trip_names(tr, pool)
      n$end[runif(tr$k) < 0.004] <- ""  # bikes reported missing
      unquoted(dc_duration(tr$seconds, "short"),
               slash_time(tr$start, FALSE, FALSE), n$start,
               slash_time(tr$stop, FALSE, FALSE), n$end,
               sprintf("W%05d", tr$bike - 13000), dc_member(tr, member = "Subscriber"))
    }),
  "lo-unquoted" = list(
    city = "lo", header = paste(london_header, collapse = ","), eol = "\n",
    from = "2012-01-04", gap = 6, members = 1,
    lines = function(tr, pool) {
      pool$name <- sub(", ", ": ", pool$name, fixed = TRUE)
      london_line(tr, pool, identity)
    }),
  "lo-quoted" = list(
    city = "lo", header = paste(london_header, collapse = ","), eol = "\r\n",
    from = "2016-10-01", gap = 5, members = 1,
    lines = function(tr, pool) london_line(tr, pool, quoted)),
  "lo-logical-terminal" = list(
    city = "lo", eol = "\n", from = "2014-02-02", gap = 6, members = 1,
    header = paste("Rental Id,Duration,Bike Id,End Date,EndStation Logical Terminal,",
                   "EndStation Id,EndStation Name,Start Date,",
                   "StartStation Logical Terminal,StartStation Id,StartStation Name",
                   sep = ""),
    lines = function(tr, pool) {
      s <- pool[tr$from, ]
      e <- pool[tr$to, ]
      terminal <- function(id) sprintf("%06d", 1000L + as.integer(id))
      unquoted(rental_ids(tr), tr$seconds, tr$bike %% 13000,
               london_time(tr$stop), terminal(e$id), e$id, quoted(e$name),
               london_time(tr$start), terminal(s$id), s$id, quoted(s$name))
    }),
  "la" = list(
    city = "la", header = paste(nabsa_header, collapse = ","), eol = "\n",
    from = "2018-10-01", gap = 300, members = 0.6,
    lines = function(tr, pool) {
      s <- nabsa_station(pool, tr$from, "3000", "\\N")
      e <- nabsa_station(pool, tr$to, "3000", "\\N")
      na <- runif(tr$k) < 0.003
      e$id[na] <- "#N/A"
      e$lat[na] <- "#N/A"
      e$lon[na] <- "#N/A"
      unquoted(rental_ids(tr), as.integer(ceiling(tr$seconds / 60)),
               dash_time(trunc(tr$start, "mins")), dash_time(trunc(tr$stop, "mins")),
               s$id, s$lat, s$lon, e$id, e$lat, e$lon,
               sprintf("%05d", tr$bike %% 20000),
               ifelse(tr$member, pick(c("30", "365"), tr$k), pick(c("0", "1"), tr$k)),
               ifelse(tr$from == tr$to, "Round Trip", "One Way"),
               ifelse(tr$member, pick(c("Monthly Pass", "Annual Pass", "Flex Pass"), tr$k),
                      pick(c("Walk-up", "Walk-up", "One Day Pass"), tr$k)),
               pick(c("standard", "standard", "electric", "smart"), tr$k))
    }),
  "ph" = list(
    city = "ph", header = paste(nabsa_header, collapse = ","), eol = "\r\n",
    from = "2021-04-01", gap = 90, members = 0.7,
    lines = function(tr, pool) {
      s <- nabsa_station(pool, tr$from, "3000", "")
      e <- nabsa_station(pool, tr$to, "3000", "")
      unquoted(rental_ids(tr), as.integer(ceiling(tr$seconds / 60)),
               slash_time(tr$start, FALSE, FALSE), slash_time(tr$stop, FALSE, FALSE),
               s$id, s$lat, s$lon, e$id, e$lat, e$lon, tr$bike %% 30000,
               ifelse(tr$member, pick(c("30", "365"), tr$k), pick(c("1", "0"), tr$k)),
               ifelse(tr$from == tr$to, "Round Trip", "One Way"),
               ifelse(tr$member, pick(c("Indego30", "Indego365"), tr$k),
                      pick(c("Day Pass", "Walk-up"), tr$k)),
               pick(c("standard", "electric"), tr$k))
    }),
  # Today's layouts.
  "ny-ride-id" = ride_id_layout(
    "ny", "2023-06-01", 3, quote_text = TRUE, types = "classic_bike",
    electric_share = 0.4,
    station_id = function(id) sprintf("%d.%02d", 3000L + as.integer(id) %% 5000L,
                                      as.integer(id) %% 13L)),
  "ch-ride-id" = ride_id_layout(
    "ch", "2020-04-01", 40, quote_text = FALSE, types = "docked_bike",
    electric_share = 0.1),
  "dc-ride-id" = ride_id_layout(
    "dc", "2021-06-01", 20, quote_text = FALSE, types = "classic_bike",
    electric_share = 0.3),
  "bo-ride-id" = ride_id_layout(
    "bo", "2023-05-01", 30, quote_text = TRUE, types = "classic_bike",
    electric_share = 0.2),
  "bo-mixed" = list(
    city = "bo", header = paste(quoted(ny_header), collapse = ","), eol = "\n",
    from = "2019-01-01", gap = 90, members = 0.85,
    lines = function(tr, pool) ny_mixed_line(ny_fields(tr, pool, dash_time, ""))),
  "dc-seconds" = list(
    city = "dc", eol = "\n", from = "2018-01-01", gap = 12, members = 0.8,
    header = paste("Duration,Start date,End date,Start station number,",
                   "Start station,End station number,End station,Bike number,",
                   "Member type", sep = ""),
    lines = function(tr, pool) {
      s <- pool[tr$from, ]
      e <- pool[tr$to, ]
      unquoted(tr$seconds, dash_time(tr$start), dash_time(tr$stop), s$id, s$name,
               e$id, e$name, sprintf("W%05d", tr$bike - 10000L),
               ifelse(tr$member, "Member", "Casual"))
    }),
  "lo-total-ms" = list(
    city = "lo", eol = "\n", from = "2022-09-01", gap = 5, members = 1,
    header = paste("Number,Start date,Start station number,Start station,",
                   "End date,End station number,End station,Bike number,",
                   "Bike model,Total duration,Total duration (ms)", sep = ""),
    lines = function(tr, pool) {
      s <- pool[tr$from, ]
      e <- pool[tr$to, ]
      ms <- tr$seconds * 1000L + sample.int(1000L, tr$k, TRUE) - 1L
      h <- tr$seconds %/% 3600L
      total <- ifelse(h > 0, sprintf("%dh %dm %ds", h, tr$seconds %% 3600L %/% 60L,
                                     tr$seconds %% 60L),
                      sprintf("%dm %ds", tr$seconds %/% 60L, tr$seconds %% 60L))
      station <- function(id) sprintf("%06d", 1000L + as.integer(id))
      unquoted(rental_ids(tr), dash_time(tr$start, seconds = FALSE),
               station(s$id), quoted(s$name), dash_time(tr$stop, seconds = FALSE),
               station(e$id), quoted(e$name), tr$bike + 20000L,
               ifelse(runif(tr$k) < 0.15, "PBSC_EBIKE", "CLASSIC"), total, ms)
    })
)

# Rental ids grow through a file, with small gaps, from a base that the
# layout's first date gives.
rental_ids <- function(tr) {
  sprintf("%.0f", tr$id_base + tr$index * 3 + sample.int(3, tr$k, TRUE))
}

ch_line <- function(tr, pool, quote) {
  s <- pool[tr$from, ]
  e <- pool[tr$to, ]
  dates <- if (quote) function(t) slash_time(t, TRUE, TRUE) else
    function(t) slash_time(t, FALSE, FALSE)
  gender <- ifelse(tr$member, c("", "Male", "Female")[1 + tr$gender %% 3], "")
  gender[tr$member & runif(tr$k) < 0.03] <- ""
  birth <- ifelse(tr$member & !is.na(tr$birth), tr$birth, "")
  user <- ifelse(tr$member, "Subscriber",
                 ifelse(runif(tr$k) < 0.02, "Dependent", "Customer"))
  fields <- list(rental_ids(tr), dates(tr$start), dates(tr$stop),
                 tr$bike %% 6000, tr$seconds, s$id, s$name, e$id, e$name,
                 user, gender, birth)
  if (quote) do.call(quote_fields, fields) else do.call(unquoted, fields)
}

# London lines; about one in fifty has no end (a bike not docked).
london_line <- function(tr, pool, name_quote) {
  s <- pool[tr$from, ]
  e <- pool[tr$to, ]
  end_time <- london_time(tr$stop)
  end_id <- e$id
  end_name <- name_quote(e$name)
  open <- runif(tr$k) < 0.02
  end_time[open] <- ""
  end_id[open] <- ""
  end_name[open] <- ""
  unquoted(rental_ids(tr), tr$seconds, tr$bike %% 13000, end_time, end_id,
           end_name, london_time(tr$start), s$id, name_quote(s$name))
}

#' Writes `n` trip lines (plus the header) of one layout to `path`.
#'
#' `layout` is a name of `trip_layouts`; `eol` defaults to the layout's own
#' line ending; `station_seed` picks the station pool (the DC station list
#' must be written with the same one). With `days`, the trips spread over
#' that many days from the layout's first day (or `from`); otherwise they
#' follow one another at the layout's mean gap, with the same rhythm of
#' hours, weekdays and seasons. Lines are made in chunks, so `n` may be in
#' the millions. Returns `path` invisibly.
write_trip_file <- function(layout, n, seed, path, eol = NULL,
                            station_seed = 1, chunk = 50000, days = NULL,
                            from = NULL) {
  form <- trip_layouts[[layout]]
  if (is.null(form)) stop("unknown layout: ", layout)
  pool_city <- if (is.null(form$stations)) form$city else form$stations
  pool <- station_pool(pool_city, example_cities[[pool_city]]$size,
                       station_seed)
  if (!is.null(form$pool)) pool <- form$pool(pool)
  eol <- if (is.null(eol)) form$eol else eol
  con <- file(path, "wb")
  on.exit(close(con))
  writeBin(charToRaw(paste0(form$header, eol)), con)
  with_seed(seed, {
    after <- as.numeric(as.POSIXct(if (is.null(from)) form$from else from,
                                   tz = "UTC"))
    id_base <- floor(after / 600)
    # A period to fill: trips a little apart so that the last of them falls
    # inside it; otherwise the layout's mean gap.
    gap <- if (is.null(days)) form$gap else
      0.88 * rate_over(after, days, pool_city) / n
    done <- 0
    while (done < n) {
      k <- min(chunk, n - done)
      tr <- draw_trips(k, after, gap, pool, form$members, pool_city)
      tr$index <- done + seq_len(k)
      tr$id_base <- id_base
      writeBin(charToRaw(paste0(form$lines(tr, pool), eol, collapse = "")), con)
      after <- tr$last
      done <- done + k
    }
  })
  invisible(path)
}

#' Writes the DC station list (the open-data layout) of the pool that DC trip
#' files draw on, minus a few stations newer than the list.
write_dc_stations <- function(path, station_seed = 1) {
  pool <- station_pool("dc", example_cities$dc$size, station_seed)
  listed <- with_seed(station_seed + 77, {
    keep <- runif(nrow(pool)) > 0.03
    keep[pool$id %in% dc_fixed_stations$id] <- TRUE
    pool <- pool[keep, ]
    n <- nrow(pool)
    docks <- sample(11:27, n, TRUE)
    bikes <- sample.int(11, n, TRUE)
    owner <- ifelse(as.integer(pool$id) >= 32000, "Montgomery County",
             ifelse(as.integer(pool$id) < 31100, "Arlington", "DC"))
    data.frame(
      OBJECTID = 338100000 + sort(sample.int(90000, n)),
      ID = seq_len(n) + 20L, ADDRESS = pool$name, TERMINAL_NUMBER = pool$id,
      LATITUDE = pool$lat, LONGITUDE = pool$lon, INSTALLED = "YES",
      LOCKED = "NO", INSTALL_DATE = "", REMOVAL_DATE = "",
      TEMPORARY_INSTALL = "NO", NUMBER_OF_BIKES = bikes,
      NUMBER_OF_EMPTY_DOCKS = docks - bikes,
      X = sprintf("%.8f", 390000 + runif(n) * 16000),
      Y = sprintf("%.8f", 128000 + runif(n) * 17000),
      SE_ANNO_CAD_DATA = "", OWNER = owner)
  })
  lines <- c(paste(names(listed), collapse = ","),
             do.call(paste, c(unname(as.list(listed)), sep = ",")))
  con <- file(path, "wb")
  on.exit(close(con))
  writeBin(charToRaw(paste0(lines, "\n", collapse = "")), con)
  invisible(path)
}

# Zips trip files in the given order (each member a list of name, layout, n,
# seed and optionally from and days), with the resource-fork entry that archives made on a Mac carry.
write_trip_zip <- function(path, members) {
  dir <- tempfile("cycledock-zip")
  dir.create(file.path(dir, "__MACOSX"), recursive = TRUE)
  on.exit(unlink(dir, recursive = TRUE))
  for (m in members) {
    write_trip_file(m$layout, m$n, m$seed, file.path(dir, m$name),
                    days = m$days, from = m$from)
    fork <- file.path(dir, "__MACOSX", paste0("._", m$name))
    writeBin(as.raw(c(0x00, 0x05, 0x16, 0x07, rep(0, 60))), fork)
  }
  # A fixed time stamp keeps the archive's bytes the same from run to run.
  Sys.setFileTime(list.files(dir, recursive = TRUE, full.names = TRUE,
                             all.files = TRUE),
                  as.POSIXct("2020-04-01 12:00:00", tz = "UTC"))
  files <- c(vapply(members, `[[`, "", "name"),
             file.path("__MACOSX", paste0("._", members[[1]]$name)))
  target <- file.path(normalizePath(dirname(path)), basename(path))
  unlink(target)
  old <- setwd(dir)
  on.exit(setwd(old), add = TRUE, after = FALSE)
  utils::zip(target, files, flags = "-q -X -D")
  invisible(path)
}

# The bundled examples: file name, layout, lines, seed and days covered.
example_set <- data.frame(
  file = c("ny-2013-07-quoted.csv", "ny-2015-04-unquoted.csv",
           "ny-2015-10-quoted-slash.csv", "ny-2017-07-mixed.csv",
           "bo-2015-01-quoted.csv", "ch-2014-q3-unquoted.csv",
           "ch-2016-q4-quoted.csv", "dc-2010-q4-name-with-id.csv",
           "dc-2014-q1-name-only.csv", "dc-2016-q3-station-number.csv",
           "lo-2012-01-unquoted.csv", "lo-2014-02-logical-terminal.csv",
           "lo-2016-10-quoted.csv", "la-2018-q4.csv", "ph-2021-q2.csv",
           "ny-2023-06-ride-id.csv", "ch-2020-q2-ride-id.csv",
           "dc-2021-06-ride-id.csv", "bo-2023-05-ride-id.csv",
           "bo-2019-01-mixed.csv", "dc-2018-q1-seconds.csv",
           "lo-2022-09-total-ms.csv"),
  layout = c("ny-quoted", "ny-unquoted", "ny-quoted-slash", "ny-mixed",
             "bo-quoted", "ch-unquoted", "ch-quoted", "dc-b", "dc-c", "dc-a",
             "lo-unquoted", "lo-logical-terminal", "lo-quoted", "la", "ph",
             "ny-ride-id", "ch-ride-id", "dc-ride-id", "bo-ride-id", "bo-mixed",
             "dc-seconds", "lo-total-ms"),
  n = c(300, 300, 300, 300, 300, 300, 300, 250, 300, 300, 300, 200, 300,
        300, 300, 300, 250, 250, 250, 300, 300, 300),
  seed = c(1:15, 18:24),
  days = c(31, 30, 31, 31, 31, 92, 92, 92, 90, 92, 28, 27, 31, 92, 91, 30, 91,
           30, 31, 31, 90, 30))

make_examples <- function(dir = "inst/extdata") {
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  for (i in seq_len(nrow(example_set))) {
    with(example_set[i, ], write_trip_file(layout, n, seed, file.path(dir, file),
                                           days = days))
  }
  # Members are added out of name order: the import takes them sorted.
  write_trip_zip(file.path(dir, "ny-2020-q1-jc.zip"), list(
    list(name = "ny-2020-02-jc.csv", layout = "ny-mixed-fraction", n = 150,
         seed = 17, from = "2020-02-01", days = 29),
    list(name = "ny-2020-01-jc.csv", layout = "ny-mixed-fraction", n = 150,
         seed = 16, from = "2020-01-01", days = 31)))
  write_dc_stations(file.path(dir, "example-stations-dc.csv"))
  invisible(dir)
}

if (sys.nframe() == 0L) make_examples()

# The import benchmark: cycledock side by side with the routes users take
# today, as whole processes timed by /usr/bin/time. `make bench` builds what
# it needs and runs this script; see bench/RESULTS.md for the last run.
#
# Settings (environment variables):
#   BENCH_DIR        folder for the generated trip files and the run databases
#                    (default: $TMPDIR/cycledock-bench); files are reused
#                    while the generator is unchanged
#   BENCH_REPS       timed repetitions after the warm-up (default 3)
#   BENCH_LINES      lines of the route and layout files (default 1e6)
#   BENCH_SCALING    line counts of the scaling runs (default 1e5,1e6,5e6)
#   BENCH_SECTIONS   any of routes,layouts,scaling,store,folder,read,month,year,
#                    progress,hostile (default: all)
#   BENCH_STORE      line counts of the whole-job runs (default 1e6,5e6)
#   BENCH_FOLDER     files of BENCH_LINES lines in the folder run (default 12)
#   BENCH_MONTH      lines of the month stored into big databases (default 3e6)
#   BENCH_HISTORY    indexed trips of those databases (default 2e6,5e6,1e7,2e7)
#   BENCH_YEAR_LINES lines of each of the year's 12 files (default 1.5e6)
#   BENCH_BIG_REPS   timed repetitions of the month and year runs (default 1)
#   BENCH_COUNTS     trips of the counts database (default 16e6)
#   BENCH_CORES      cores the generator may use (default: all)
#   BENCH_RESULTS    where the tables go (default bench/RESULTS.md; "" for none)
#   BENCH_LIB, BENCH_FLOOR, BENCH_GENERATOR   built by `make bench`

suppressPackageStartupMessages({
  library(DBI)
  library(RSQLite)
})

script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
root <- normalizePath(file.path(dirname(script), ".."))
setting <- function(name, default) {
  value <- Sys.getenv(name, "")
  if (nzchar(value)) value else default
}
in_root <- function(path) if (grepl("^/", path)) path else file.path(root, path)

bench_dir <- setting("BENCH_DIR", file.path(Sys.getenv("TMPDIR", "/tmp"), "cycledock-bench"))
reps <- as.integer(setting("BENCH_REPS", "3"))
n_lines <- as.numeric(setting("BENCH_LINES", "1e6"))
scaling <- as.numeric(strsplit(setting("BENCH_SCALING", "1e5,1e6,5e6"), ",")[[1]])
sections <- strsplit(setting("BENCH_SECTIONS",
                             "routes,layouts,scaling,store,folder,read,month,year,progress,counts,hostile"),
                     ",")[[1]]
month_lines <- as.numeric(setting("BENCH_MONTH", "3e6"))
history_sizes <- as.numeric(strsplit(setting("BENCH_HISTORY", "2e6,5e6,1e7,2e7"), ",")[[1]])
year_lines <- as.numeric(setting("BENCH_YEAR_LINES", "1.5e6"))
big_reps <- as.integer(setting("BENCH_BIG_REPS", "1"))
store_sizes <- as.numeric(strsplit(setting("BENCH_STORE", "1e6,5e6"), ",")[[1]])
folder_files <- as.integer(setting("BENCH_FOLDER", "12"))
count_trips <- as.numeric(setting("BENCH_COUNTS", "16e6"))
results_file <- Sys.getenv("BENCH_RESULTS", "bench/RESULTS.md")
lib <- in_root(setting("BENCH_LIB", "build/bench-lib"))
floor_bin <- in_root(setting("BENCH_FLOOR", "build/bench/floor"))
insert_bin <- in_root(setting("BENCH_INSERT", "build/bench/insert_once"))
generator <- in_root(setting("BENCH_GENERATOR", "data-raw/make-examples.R"))
route_script <- file.path(root, "bench", "route.R")
cores <- as.integer(setting("BENCH_CORES", parallel::detectCores()))

stopifnot(file.exists(lib), file.exists(floor_bin), file.exists(insert_bin),
          file.exists(generator))
Sys.setenv(R_LIBS = lib)  # the routes' Rscript processes find cycledock here
library(cycledock, lib.loc = lib)

# ---------------------------------------------------------------------------
# Trip files, made by the example generator and kept for later runs.

source(generator)  # defines write_trip_file(), write_dc_stations(), trip_layouts
data_dir <- file.path(bench_dir, paste0("data-", substr(tools::md5sum(generator), 1, 10)))
run_dir <- file.path(bench_dir, "run")
# Files of an earlier generator are not used again.
unlink(setdiff(Sys.glob(file.path(bench_dir, "data-*")), data_dir), recursive = TRUE)
dir.create(data_dir, recursive = TRUE, showWarnings = FALSE)
dir.create(run_dir, recursive = TRUE, showWarnings = FALSE)

# A layout whose files the import skips whole reads no line: nothing to time.
layouts <- setdiff(names(trip_layouts), "lo-logical-terminal")
layout_city <- function(layout) trip_layouts[[layout]]$city

trip_file <- function(layout, n) {
  file.path(data_dir, sprintf("%s-%.0f.csv", layout, n))
}

# The folder run's files: one month each, all of New York's unquoted layout.
folder_dir <- file.path(data_dir, sprintf("folder-%.0f", n_lines))
folder_file <- function(month) file.path(folder_dir, sprintf("ny-2019-%02d.csv", month))

# The year run's files: 12 months of New York's unquoted layout.
year_dir <- file.path(data_dir, sprintf("year-%.0f", year_lines))
year_file <- function(month) file.path(year_dir, sprintf("ny-2019-%02d.csv", month))
# The month stored into big databases: New York's unquoted layout, its trips
# beginning after every trip of theirs, as the next month of a history does.
later <- trip_layouts[["ny-unquoted"]]
later$from <- "2030-01-01"
trip_layouts[["ny-unquoted-later"]] <- later
month_file <- file.path(data_dir, sprintf("ny-unquoted-later-%.0f.csv", month_lines))

# Files beyond a million lines are written as pieces of a million lines each
# (in parallel, each with its own seed) and joined under one header: the
# generator writes about 60k lines a second, too slow for 5M lines at once.
# A `seed` column gives files of the same layout and size other trips.
piece <- 1e6
make_trip_files <- function(wanted) {
  wanted <- wanted[!file.exists(wanted$path), , drop = FALSE]
  if (nrow(wanted) == 0) return(invisible())
  jobs <- list()
  for (i in seq_len(nrow(wanted))) {
    w <- wanted[i, ]
    sizes <- diff(unique(c(seq(0, w$n, by = piece), w$n)))
    for (k in seq_along(sizes)) {
      jobs[[length(jobs) + 1]] <- list(layout = w$layout, n = sizes[k],
        seed = 100 * match(w$layout, names(trip_layouts)) + k +
          if (is.null(w$seed)) 0 else w$seed,
        path = sprintf("%s.part%d", w$path, k))
    }
  }
  message(sprintf("generating %d trip files (%d pieces) in %s", nrow(wanted),
                  length(jobs), data_dir))
  done <- parallel::mclapply(jobs, function(j) {
    write_trip_file(j$layout, j$n, seed = j$seed, path = j$path)
    TRUE
  }, mc.cores = min(cores, length(jobs)), mc.preschedule = FALSE)
  failed <- !vapply(done, isTRUE, NA)
  if (any(failed)) stop("generator failed: ", paste(unlist(done[failed]), collapse = "; "))
  for (i in seq_len(nrow(wanted))) {
    parts <- sort(Sys.glob(paste0(wanted$path[i], ".part*")))
    parts <- parts[order(as.integer(sub(".*\\.part", "", parts)))]
    tmp <- paste0(wanted$path[i], ".tmp")
    file.copy(parts[1], tmp, overwrite = TRUE)
    for (p in parts[-1]) {
      system(paste("tail -n +2", shQuote(p), ">>", shQuote(tmp)))
    }
    file.rename(tmp, wanted$path[i])  # whole files only, even if interrupted
    unlink(parts)
  }
}

# ---------------------------------------------------------------------------
# Template databases, copied before every run so each run starts fresh.

template <- function(name) file.path(run_dir, name)
make_templates <- function() {
  unlink(Sys.glob(file.path(run_dir, "*")))
  .Call("_cycledock_rcpp_create_sqlite3_db", template("cycledock.db"), PACKAGE = "cycledock")
  # DC trips need the DC station list that their files were drawn from.
  file.copy(template("cycledock.db"), template("cycledock-dc.db"))
  stations_csv <- file.path(data_dir, "stations-dc.csv")
  if (!file.exists(stations_csv)) write_dc_stations(stations_csv)
  listed <- utils::read.csv(stations_csv, colClasses = "character")
  .Call("_cycledock_rcpp_import_stn_df", template("cycledock-dc.db"),
        data.frame(id = listed$TERMINAL_NUMBER, name = listed$ADDRESS,
                   lon = listed$LONGITUDE, lat = listed$LATITUDE), "dc",
        PACKAGE = "cycledock")
  con <- dbConnect(SQLite(), template("shell.db"))
  dbExecute(con, sprintf("CREATE TABLE trips (%s)",
                         paste0("c", 1:15, " text", collapse = ", ")))
  dbDisconnect(con)
}

# ---------------------------------------------------------------------------
# Routes: how to run each one on a file, from which template.

route <- function(name, template_db, command, args, rows = NULL) {
  list(name = name, template = template_db, command = command, args = args,
       rows = rows)
}
rscript <- file.path(R.home("bin"), "Rscript")
routes_for <- function(file, city = "ny") {
  force(file)  # the closures below run later, after a caller's loop moved on
  force(city)
  cd_template <- if (city == "dc") "cycledock-dc.db" else "cycledock.db"
  list(
    cycledock = route("cycledock", cd_template, rscript,
                      function(db) c(route_script, "cycledock", db, file, city)),
    startup = route("R start-up (library(cycledock))", NULL, rscript,
                    function(db) c(route_script, "startup")),
    cd_routines = route("cycledock, routine table only (no R-layer imports)", cd_template,
                        rscript, function(db) c(route_script, "cycledock-routines", db, file, city)),
    startup_routines = route("R start-up, routine table only", NULL, rscript,
                             function(db) c(route_script, "startup-routines")),
    floor = route("C floor (fgets, TRANSIENT binds)", "cycledock.db", floor_bin,
                  function(db) c(db, file)),
    store1 = route("cycledock store_trips(threads = 1, index = FALSE)", cd_template, rscript,
                   function(db) c(route_script, "store-threads", db, file, city, "1")),
    store2 = route("cycledock store_trips(threads = 2, index = FALSE)", cd_template, rscript,
                   function(db) c(route_script, "store-threads", db, file, city, "2")),
    insert = route("SQLite insert, values bound once (C)", "cycledock.db", insert_bin,
                   function(db) c(db, file, format(n_lines, scientific = FALSE))),
    insert64 = route("SQLite insert, 64 rows a statement, values bound once (C)",
                     "cycledock.db", insert_bin,
                     function(db) c(db, file, format(64 * floor(n_lines / 64), scientific = FALSE),
                                    "64")),
    store1_2cores = route("2 cores: store_trips(threads = 1)", cd_template, "taskset",
                          function(db) c("-c", "0,1", rscript, route_script, "store-threads",
                                         db, file, city, "1")),
    store2_2cores = route("2 cores: store_trips(threads = 2)", cd_template, "taskset",
                          function(db) c("-c", "0,1", rscript, route_script, "store-threads",
                                         db, file, city, "2")),
    floor_2cores = route("2 cores: C floor", "cycledock.db", "taskset",
                         function(db) c("-c", "0,1", floor_bin, db, file)),
    shell = route("sqlite3 shell .import --csv", "shell.db", "sqlite3",
                  function(db) c(db, sprintf(".import --csv --skip 1 \"%s\" trips", file)),
                  rows = function(db) count_rows(db)),
    fread = route(sprintf("fread (%d threads) + dbWriteTable", data.table::getDTthreads()),
                  NULL, rscript, function(db) c(route_script, "fread", db, file)),
    fread1 = route("fread (1 thread) + dbWriteTable", NULL, rscript,
                   function(db) c(route_script, "fread", db, file, "1")),
    readcsv = route("read.csv + dbWriteTable", NULL, rscript,
                    function(db) c(route_script, "read.csv", db, file)))
}

count_rows <- function(db) {
  con <- dbConnect(SQLite(), db)
  on.exit(dbDisconnect(con))
  dbGetQuery(con, "SELECT count(*) AS n FROM trips")$n
}

# /usr/bin/time -v's figures of one finished process.
read_time_report <- function(path) {
  lines <- readLines(path)
  value <- function(label) {
    line <- grep(label, lines, fixed = TRUE, value = TRUE)[1]
    sub(".*: ", "", line)
  }
  clock <- as.numeric(strsplit(value("Elapsed (wall clock) time"), ":")[[1]])
  wall <- sum(clock * 60^(rev(seq_along(clock)) - 1))
  list(wall = wall,
       cpu = as.numeric(value("User time (seconds)")) +
         as.numeric(value("System time (seconds)")),
       rss_mb = as.numeric(value("Maximum resident set size (kbytes)")) / 1024)
}

# One run of a route in a fresh database; returns its figures and row count.
run_once <- function(r) {
  db <- file.path(run_dir, "run.db")
  unlink(c(db, paste0(db, "-journal")))
  if (!is.null(r$template)) {
    source_db <- if (grepl("^/", r$template)) r$template else template(r$template)
    file.copy(source_db, db)
    # Otherwise the route's first commit would wait for the kernel to write
    # the whole copy out, which belongs to no route.
    system2("sync")
  }
  report <- file.path(run_dir, "time.txt")
  out <- file.path(run_dir, "stdout.txt")
  err <- file.path(run_dir, "stderr.txt")
  status <- system2("/usr/bin/time", c("-v", "-o", shQuote(report), shQuote(r$command),
                                       shQuote(r$args(db))),
                    stdout = out, stderr = err)
  if (status != 0) {
    stop(r$name, " failed (status ", status, "):\n",
         paste(readLines(err), collapse = "\n"))
  }
  figures <- read_time_report(report)
  # A route prints its rows last, or on its last line the rows followed by
  # the seconds of the call itself and the MB of what it returned.
  printed <- as.numeric(strsplit(trimws(c(tail(readLines(out), 1), "")[1]), " +")[[1]])
  figures$rows <- if (is.null(r$rows)) printed[1] else r$rows(db)
  figures$inner <- if (length(printed) >= 2) printed[2] else NA_real_
  figures$data_mb <- if (length(printed) >= 3) printed[3] else NA_real_
  figures$commit <- if (length(printed) >= 4) printed[4] else NA_real_
  unlink(c(db, paste0(db, "-journal")))
  figures
}

# Warm-up round, then `reps` rounds; every round runs each route once, so
# slow drifts of the machine touch all routes alike. Returns medians.
measure <- function(routes, label, reps = get("reps", envir = globalenv()),
                    warm_up = TRUE) {
  runs <- setNames(vector("list", length(routes)), names(routes))
  for (round in (if (warm_up) 0 else 1):reps) {
    message(sprintf("%s: %s", label, if (round == 0) "warm-up" else
      sprintf("round %d/%d", round, reps)))
    for (k in names(routes)) {
      figures <- run_once(routes[[k]])
      if (round > 0) runs[[k]] <- c(runs[[k]], list(figures))
    }
  }
  lapply(runs, function(rs) {
    med <- function(f) stats::median(vapply(rs, `[[`, 0, f))
    list(wall = med("wall"), cpu = med("cpu"), rss_mb = med("rss_mb"),
         inner = med("inner"), data_mb = med("data_mb"), commit = med("commit"),
         rows = rs[[1]]$rows)
  })
}

# ---------------------------------------------------------------------------
# Tables.

fmt <- function(x, digits = 2) formatC(x, format = "f", digits = digits)
ratio <- function(x, y) paste0(fmt(x / y), "x")
markdown_table <- function(header, rows) {
  c(paste("|", paste(header, collapse = " | "), "|"),
    paste("|", paste(rep("---", length(header)), collapse = " | "), "|"),
    vapply(rows, function(r) paste("|", paste(r, collapse = " | "), "|"), ""))
}

routes_table <- function(m, routes, floor_key = "floor") {
  f <- m[[floor_key]]
  markdown_table(
    c("route", "rows", "wall s", "wall/floor", "CPU s", "CPU/floor", "peak MB",
      "peak/floor"),
    lapply(names(m), function(k) {
      x <- m[[k]]
      c(routes[[k]]$name, format(x$rows, big.mark = ",", scientific = FALSE),
        fmt(x$wall), ratio(x$wall, f$wall), fmt(x$cpu), ratio(x$cpu, f$cpu),
        fmt(x$rss_mb, 1), ratio(x$rss_mb, f$rss_mb))
    }))
}

check <- function(label, value, limit, shown) {
  sprintf("- %s %s: %s (at most %s)", if (value <= limit) "MEETS" else "MISSES",
          label, shown, limit)
}

# ---------------------------------------------------------------------------
# The run.

load_average <- function() strsplit(readLines("/proc/loadavg"), " ")[[1]][1]
load_at_start <- load_average()
output <- character()
emit <- function(...) {
  lines <- c(...)
  cat(lines, sep = "\n")
  cat("\n")
  output <<- c(output, lines, "")
}
checks <- character()

wanted <- data.frame(layout = character(), n = numeric())
if ("routes" %in% sections) wanted <- rbind(wanted, data.frame(layout = "ny-unquoted", n = n_lines))
if ("layouts" %in% sections) wanted <- rbind(wanted, data.frame(layout = layouts, n = n_lines))
if ("scaling" %in% sections) wanted <- rbind(wanted, data.frame(layout = "ny-unquoted", n = scaling))
if ("store" %in% sections) {
  wanted <- rbind(wanted, data.frame(layout = "ny-unquoted", n = c(store_sizes, 2e6, 1e3)))
}
if ("read" %in% sections) wanted <- rbind(wanted, data.frame(layout = "ny-unquoted", n = 1e6))
if ("month" %in% sections) wanted <- rbind(wanted, data.frame(layout = "ny-unquoted", n = history_sizes))
if ("progress" %in% sections) wanted <- rbind(wanted, data.frame(layout = "ny-unquoted", n = 1e6))
if ("counts" %in% sections) wanted <- rbind(wanted, data.frame(layout = "ny-unquoted", n = count_trips))
wanted <- unique(wanted)
wanted$path <- trip_file(wanted$layout, wanted$n)
wanted$seed <- numeric(nrow(wanted))  # no row when no section wants a file
if ("month" %in% sections) {
  wanted <- rbind(wanted, data.frame(layout = "ny-unquoted-later", n = month_lines,
                                     path = month_file, seed = 500))
}
if ("year" %in% sections) {
  dir.create(year_dir, showWarnings = FALSE)
  wanted <- rbind(wanted, data.frame(layout = "ny-unquoted", n = year_lines,
                                     path = year_file(1:12), seed = 2000 + 100 * (1:12)))
}
if ("folder" %in% sections) {
  dir.create(folder_dir, showWarnings = FALSE)
  months <- seq_len(folder_files)
  wanted <- rbind(wanted, data.frame(layout = "ny-unquoted", n = n_lines,
                                     path = folder_file(months), seed = 1000 * months))
}
make_trip_files(wanted)
make_templates()

lines_label <- format(n_lines, big.mark = ",", scientific = FALSE)

if ("routes" %in% sections) {
  file <- trip_file("ny-unquoted", n_lines)
  routes <- routes_for(file)
  m <- measure(routes, "routes")
  emit(sprintf("## Routes: New York unquoted, %s lines (%.0f MB), whole processes",
               lines_label, file.size(file) / 1e6), "",
       routes_table(m, routes))
  cd <- m$cycledock
  checks <- c(checks,
    check("cycledock wall vs C floor", cd$wall / m$floor$wall, 1.0, ratio(cd$wall, m$floor$wall)),
    check("(stretch) cycledock wall vs C floor", cd$wall / m$floor$wall, 0.8, ratio(cd$wall, m$floor$wall)),
    check("cycledock wall vs fread + dbWriteTable", cd$wall / m$fread$wall, 0.8, ratio(cd$wall, m$fread$wall)),
    check("cycledock CPU vs fread + dbWriteTable", cd$cpu / m$fread$cpu, 0.6, ratio(cd$cpu, m$fread$cpu)),
    check("cycledock wall vs sqlite3 shell", cd$wall / m$shell$wall, 0.7, ratio(cd$wall, m$shell$wall)),
    check("cycledock peak memory (MB)", cd$rss_mb, 100, fmt(cd$rss_mb, 1)),
    check("(routine table only, not the users' route) cycledock wall vs C floor",
          m$cd_routines$wall / m$floor$wall, 1.0, ratio(m$cd_routines$wall, m$floor$wall)),
    check("store_trips(threads = 2) wall vs C floor, R start-up included",
          m$store2$wall / m$floor$wall, 0.65, ratio(m$store2$wall, m$floor$wall)),
    check("store_trips(threads = 2) without R start-up vs SQLite's insert of values bound once",
          (m$store2$wall - m$startup$wall) / m$insert$wall, 1.3,
          ratio(m$store2$wall - m$startup$wall, m$insert$wall)),
    check("2 cores: store_trips(threads = 2) wall vs threads = 1",
          m$store2_2cores$wall / m$store1_2cores$wall, 1.0,
          ratio(m$store2_2cores$wall, m$store1_2cores$wall)))
}

if ("layouts" %in% sections) {
  # Each layout through the single-threaded routine and through
  # store_trips(threads = 2).
  routes <- list()
  for (l in layouts) {
    r <- routes_for(trip_file(l, n_lines), layout_city(l))
    routes[[l]] <- r$cycledock
    routes[[paste0(l, "/2")]] <- r$store2
  }
  routes$startup <- routes_for(trip_file("ny-unquoted", n_lines))$startup
  m <- measure(routes, "layouts")
  startup <- m$startup$wall
  m$startup <- NULL
  threaded <- m[paste0(layouts, "/2")]
  names(threaded) <- layouts
  m <- m[layouts]
  base <- m[["ny-unquoted"]]$wall / n_lines
  per_line <- vapply(m, function(x) x$wall / n_lines, 0)
  import_per_line <- vapply(m, function(x) (x$wall - startup) / n_lines, 0)
  base2 <- threaded[["ny-unquoted"]]$wall / n_lines
  per_line2 <- vapply(threaded, function(x) x$wall / n_lines, 0)
  emit(sprintf("## Every layout through cycledock, %s lines, whole processes", lines_label), "",
       sprintf("The import alone is the wall time less R's start-up (%s s, measured in the same rounds).",
               fmt(startup)), "",
       markdown_table(
         c("layout", "city", "MB", "rows", "wall s", "CPU s", "peak MB", "rows/s",
           "us/line", "per line vs ny-unquoted", "import alone vs ny-unquoted",
           "threads = 2: wall s", "CPU s", "peak MB", "per line vs ny-unquoted"),
         lapply(layouts, function(l) {
           x <- m[[l]]
           y <- threaded[[l]]
           c(l, layout_city(l), fmt(file.size(trip_file(l, n_lines)) / 1e6, 0),
             format(x$rows, big.mark = ",", scientific = FALSE), fmt(x$wall), fmt(x$cpu),
             fmt(x$rss_mb, 1), format(round(x$rows / x$wall), big.mark = ",", scientific = FALSE),
             fmt(1e6 * per_line[[l]]), ratio(per_line[[l]], base),
             ratio(import_per_line[[l]], import_per_line[["ny-unquoted"]]),
             fmt(y$wall), fmt(y$cpu), fmt(y$rss_mb, 1), ratio(per_line2[[l]], base2))
         })))
  worst <- names(which.max(per_line))
  worst2 <- names(which.max(per_line2))
  checks <- c(checks,
    check(sprintf("slowest layout per line vs ny-unquoted (%s)", worst),
          per_line[[worst]] / base, 1.3, ratio(per_line[[worst]], base)),
    check(sprintf("threads = 2: slowest layout per line vs ny-unquoted (%s)", worst2),
          per_line2[[worst2]] / base2, 1.3, ratio(per_line2[[worst2]], base2)))
}

if ("scaling" %in% sections) {
  routes <- list()
  for (n in scaling) {
    r <- routes_for(trip_file("ny-unquoted", n))
    key <- format(n, scientific = FALSE)
    routes[[paste0("cd", key)]] <- r$cycledock
    routes[[paste0("store2", key)]] <- r$store2
    routes[[paste0("floor", key)]] <- r$floor
  }
  m <- measure(routes, "scaling")
  emit("## Scaling: New York unquoted through cycledock and the C floor", "",
       "cycledock is the single-threaded routine; threads = 2 is store_trips(threads = 2, index = FALSE).", "",
       markdown_table(
         c("lines", "cycledock wall s", "floor wall s", "wall/floor", "cycledock CPU s",
           "CPU/floor", "cycledock peak MB", "floor peak MB", "cycledock rows/s",
           "threads = 2: wall s", "wall/floor", "peak MB", "rows/s"),
         lapply(scaling, function(n) {
           key <- format(n, scientific = FALSE)
           x <- m[[paste0("cd", key)]]
           y <- m[[paste0("store2", key)]]
           f <- m[[paste0("floor", key)]]
           c(format(n, big.mark = ",", scientific = FALSE), fmt(x$wall), fmt(f$wall),
             ratio(x$wall, f$wall), fmt(x$cpu), ratio(x$cpu, f$cpu), fmt(x$rss_mb, 1),
             fmt(f$rss_mb, 1), format(round(x$rows / x$wall), big.mark = ",", scientific = FALSE),
             fmt(y$wall), ratio(y$wall, f$wall), fmt(y$rss_mb, 1),
             format(round(y$rows / y$wall), big.mark = ",", scientific = FALSE))
         })))
  growth_of <- function(prefix) {
    peak <- function(n) m[[paste0(prefix, format(n, scientific = FALSE))]]$rss_mb
    peak(max(scaling)) - peak(min(scaling))
  }
  span <- sprintf("from %s to %s lines (MB)",
                  format(min(scaling), big.mark = ",", scientific = FALSE),
                  format(max(scaling), big.mark = ",", scientific = FALSE))
  checks <- c(checks,
    check(paste("peak growth", span), growth_of("cd"), 16, fmt(growth_of("cd"), 1)),
    check(paste("threads = 2: peak growth", span), growth_of("store2"), 16,
          fmt(growth_of("store2"), 1)))
}

# The whole job: store_trips() with its four indexes against the sqlite3
# shell's .import followed by four CREATE INDEX statements on the same kind
# of columns (the raw file has no city column: the user type, as few-valued
# as the city, stands in for it).
shell_index_sql <- paste(
  "CREATE INDEX idx_c4 ON trips (c4); CREATE INDEX idx_c8 ON trips (c8);",
  "CREATE INDEX idx_c2 ON trips (c2); CREATE INDEX idx_c13 ON trips (c13);")
if ("store" %in% sections) {
  whole_job_routes <- function(n) {
    file <- trip_file("ny-unquoted", n)
    lines <- format(n, big.mark = ",", scientific = FALSE)
    list(store = route(sprintf("store_trips(), %s lines, indexes included", lines),
                       NULL, rscript, function(db) c(route_script, "store", db, file, "ny")),
         shell = route(sprintf("sqlite3 shell .import + CREATE INDEX, %s lines", lines),
                       "shell.db", "sqlite3",
                       function(db) c(db, sprintf(".import --csv --skip 1 \"%s\" trips", file),
                                      shell_index_sql),
                       rows = function(db) count_rows(db)))
  }
  routes <- list()
  for (n in store_sizes) {
    key <- format(n, scientific = FALSE)
    pair <- whole_job_routes(n)
    routes[[paste0("store", key)]] <- pair$store
    routes[[paste0("shell", key)]] <- pair$shell
  }
  # A small file into a database of 2M indexed trips, and into an empty one.
  big_db <- file.path(run_dir, "indexed-2m.db")
  if (!file.exists(big_db)) {
    store_trips(big_db, trip_file("ny-unquoted", 2e6), "ny", quiet = TRUE)
  }
  small <- trip_file("ny-unquoted", 1e3)
  small_copy <- file.path(run_dir, "small-next-month.csv")
  file.copy(small, small_copy, overwrite = TRUE)  # a name the big database lacks
  routes$into_big <- route("store_trips() of 1,000 lines into 2M indexed trips",
                           big_db, rscript,
                           function(db) c(route_script, "store", db, small_copy, "ny"))
  routes$into_empty <- route("store_trips() of 1,000 lines into an empty database",
                             NULL, rscript,
                             function(db) c(route_script, "store", db, small_copy, "ny"))
  m <- measure(routes, "store")
  emit("## The whole job: store_trips() with indexes, and a small file into a big database", "",
       "Whole processes; \"call s\" is the store_trips() call alone, without R's start-up.", "",
       markdown_table(c("route", "rows", "wall s", "call s", "CPU s", "peak MB"),
         lapply(names(m), function(k) {
           x <- m[[k]]
           c(routes[[k]]$name, format(x$rows, big.mark = ",", scientific = FALSE),
             fmt(x$wall), if (is.na(x$inner)) "" else fmt(x$inner, 3), fmt(x$cpu),
             fmt(x$rss_mb, 1))
         })))
  for (n in store_sizes) {
    key <- format(n, scientific = FALSE)
    st <- m[[paste0("store", key)]]
    sh <- m[[paste0("shell", key)]]
    checks <- c(checks, check(sprintf("store_trips() with indexes vs shell .import + indexes, %s lines",
                                        format(n, big.mark = ",", scientific = FALSE)),
                                st$wall / sh$wall, 0.8, ratio(st$wall, sh$wall)))
  }
  checks <- c(checks, check("1,000 lines into 2M indexed trips vs into an empty database (call alone)",
                              m$into_big$inner / m$into_empty$inner, 3,
                              ratio(m$into_big$inner, m$into_empty$inner)))
}

# A folder of monthly files in one store_trips() call, against the seconds
# the writer spends on each file stored alone: what the reading of the next
# file costs when it runs beside the writing of this one.
if ("folder" %in% sections) {
  files <- folder_file(seq_len(folder_files))
  routes <- list(folder = route(sprintf("store_trips() of a folder of %d files, threads = 2",
                                        folder_files),
                                "cycledock.db", rscript,
                                function(db) c(route_script, "store-folder", db, folder_dir, "ny")))
  for (i in seq_along(files)) {
    routes[[paste0("single", i)]] <- local({
      file <- files[i]
      route(basename(file), "cycledock.db", rscript,
            function(db) c(route_script, "store-writer", db, file, "ny"))
    })
  }
  m <- measure(routes, "folder")
  singles <- m[names(m) != "folder"]
  # store-writer prints the writer's seconds where the reads print their MB,
  # and then the seconds of the commit.
  writer <- sum(vapply(singles, `[[`, 0, "data_mb"))
  commits <- sum(vapply(singles, `[[`, 0, "commit"))
  calls <- sum(vapply(singles, `[[`, 0, "inner"))
  f <- m$folder
  emit(sprintf("## A folder of %d files of %s lines (New York unquoted)", folder_files, lines_label), "",
       "Whole processes. The files stored one by one give the seconds of each store call, of its writer (binding and stepping the rows) and of its commit (SQLite writing the pages out and syncing the file); the folder is one store_trips() call, R's start-up included.", "",
       markdown_table(c("route", "rows", "wall s", "call s", "writer s", "commit s", "CPU s",
                        "peak MB"),
         c(list(c(routes$folder$name, format(f$rows, big.mark = ",", scientific = FALSE),
                  fmt(f$wall), fmt(f$inner), "", "", fmt(f$cpu), fmt(f$rss_mb, 1))),
           list(c(sprintf("the %d files one by one (sums; peak: largest)", folder_files),
                  format(sum(vapply(singles, `[[`, 0, "rows")), big.mark = ",",
                         scientific = FALSE),
                  fmt(sum(vapply(singles, `[[`, 0, "wall"))), fmt(calls), fmt(writer),
                  fmt(commits), fmt(sum(vapply(singles, `[[`, 0, "cpu"))),
                  fmt(max(vapply(singles, `[[`, 0, "rss_mb")), 1))))))
  checks <- c(checks,
    check(sprintf("folder of %d files: wall vs the sum of the single stores' writer seconds",
                  folder_files), f$wall / writer, 1.1, ratio(f$wall, writer)),
    check(sprintf("folder of %d files: wall vs the sum of the single stores' writer and commit seconds",
                  folder_files), f$wall / (writer + commits), 1.1,
          ratio(f$wall, writer + commits)))
}

# Reading 1M trips back into R.
if ("read" %in% sections) {
  read_db <- file.path(run_dir, "read-1m.db")
  if (!file.exists(read_db)) {
    store_trips(read_db, trip_file("ny-unquoted", 1e6), "ny", quiet = TRUE)
  }
  reader <- function(name, label) {
    route(label, read_db, rscript, function(db) c(route_script, name, db))
  }
  routes <- list(read_trips = reader("read_trips", "read_trips()"),
                 dbReadTable = reader("dbReadTable", "DBI::dbReadTable(con, \"trips\")"),
                 dbGetQuery = reader("dbGetQuery", "DBI::dbGetQuery(con, \"SELECT * FROM trips\")"),
                 startup = routes_for(trip_file("ny-unquoted", n_lines))$startup)
  m <- measure(routes, "read")
  base_mb <- m$startup$rss_mb
  m$startup <- NULL
  emit("## Reading 1,000,000 trips back into R", "",
       sprintf("Whole processes; \"call s\" is the read alone. Peak above start-up is the peak less R's start-up with the package (%s MB).", fmt(base_mb, 1)), "",
       markdown_table(c("route", "rows", "wall s", "call s", "data frame MB", "peak MB", "peak above start-up / data frame"),
         lapply(names(m), function(k) {
           x <- m[[k]]
           c(routes[[k]]$name, format(x$rows, big.mark = ",", scientific = FALSE),
             fmt(x$wall), fmt(x$inner, 3), fmt(x$data_mb, 1), fmt(x$rss_mb, 1),
             ratio(x$rss_mb - base_mb, x$data_mb))
         })))
  rt <- m$read_trips
  checks <- c(checks,
    check("read_trips() vs DBI::dbReadTable() (call alone)", rt$inner / m$dbReadTable$inner, 1,
          ratio(rt$inner, m$dbReadTable$inner)),
    check("read_trips() vs DBI::dbGetQuery() (call alone)", rt$inner / m$dbGetQuery$inner, 1,
          ratio(rt$inner, m$dbGetQuery$inner)),
    check("read_trips() peak above start-up vs its data frame", (rt$rss_mb - base_mb) / rt$data_mb, 2,
          ratio(rt$rss_mb - base_mb, rt$data_mb)))
}

# A month into a database of a history's size, against the same store into
# an empty database (both keep the four indexes), and the shell's route to
# the same end: .import into a copy of the database, then INSERT ... SELECT.
if ("month" %in% sections) {
  month_lines_label <- format(month_lines, big.mark = ",", scientific = FALSE)
  history <- function(n) file.path(bench_dir, sprintf("indexed-%.0f.db", n))
  for (n in history_sizes) {
    if (!file.exists(history(n))) {
      message(sprintf("month: making a database of %.0f indexed trips", n))
      store_trips(history(n), trip_file("ny-unquoted", n), "ny", quiet = TRUE)
    }
  }
  startup <- routes_for(month_file)$startup
  routes <- list(startup = startup,
                 empty = route(sprintf("%s lines into an empty database", month_lines_label),
                               NULL, rscript,
                               function(db) c(route_script, "store", db, month_file, "ny")))
  for (n in history_sizes) {
    routes[[paste0("into", n)]] <- local({
      template_db <- history(n)
      route(sprintf("%s lines into %s indexed trips", month_lines_label,
                    format(n, big.mark = ",", scientific = FALSE)),
            template_db, rscript, function(db) c(route_script, "store", db, month_file, "ny"))
    })
  }
  biggest <- max(history_sizes)
  shell_sql <- c(
    "CREATE TEMP TABLE staged (c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15);",
    sprintf(".import --csv --skip 1 \"%s\" staged", month_file),
    paste("INSERT INTO trips (city, trip_duration, start_time, stop_time, start_station_id,",
          "end_station_id, bike_id, user_type, birth_year, gender)",
          "SELECT 'ny', c1, c2, c3, c4, c8, c12, c13, c14, c15 FROM staged;"))
  routes$shell <- route(sprintf("sqlite3 shell: .import, then INSERT ... SELECT into %s indexed trips",
                                format(biggest, big.mark = ",", scientific = FALSE)),
                        history(biggest), "sqlite3", function(db) c(db, shell_sql),
                        rows = function(db) month_lines)
  m <- measure(routes, "month", reps = big_reps, warm_up = FALSE)
  base_mb <- m$startup$rss_mb
  m$startup <- NULL
  e <- m$empty
  emit(sprintf("## A month (%s New York lines) into a database of a history's size", month_lines_label), "",
       sprintf("Whole processes, %d timed run(s) each, no warm-up; \"call s\" is the store_trips() call alone, \"vs empty\" its ratio to the same store into an empty database (the shell's route: wall against wall). Peak above start-up is the peak less R's start-up with the package (%s MB): the page cache and the rows in flight. The month's trips begin after every trip of the databases, as a history's next month does.",
               big_reps, fmt(base_mb, 1)), "",
       markdown_table(c("route", "rows", "wall s", "call s", "vs empty", "CPU s", "peak MB",
                        "peak above start-up MB"),
         lapply(names(m), function(k) {
           x <- m[[k]]
           c(routes[[k]]$name, format(x$rows, big.mark = ",", scientific = FALSE),
             fmt(x$wall), if (is.na(x$inner)) "" else fmt(x$inner),
             if (is.na(x$inner)) ratio(x$wall, e$wall) else ratio(x$inner, e$inner),
             fmt(x$cpu), fmt(x$rss_mb, 1),
             if (k == "shell") "" else fmt(x$rss_mb - base_mb, 1))
         })))
  calls <- vapply(history_sizes, function(n) m[[paste0("into", n)]]$inner, 0)
  if (length(history_sizes) >= 2) {
    # Seconds against the history's size on a straight line, carried to 100M.
    fit <- stats::lm(calls ~ history_sizes)
    at <- stats::predict(fit, data.frame(history_sizes = 1e8))
    emit(sprintf("Growth: %s s into %s trips, %s s into %s trips; a straight line through the sizes above adds %s s per further million trips and gives %s s at 100,000,000 trips, %s the store into an empty database.",
                 fmt(calls[1]), format(history_sizes[1], big.mark = ",", scientific = FALSE),
                 fmt(calls[length(calls)]),
                 format(history_sizes[length(calls)], big.mark = ",", scientific = FALSE),
                 fmt(stats::coef(fit)[[2]] * 1e6, 3), fmt(at), ratio(at, e$inner)), "")
  }
  big <- m[[paste0("into", biggest)]]
  checks <- c(checks,
    check(sprintf("%s lines into %s indexed trips vs into an empty database (call alone)",
                  month_lines_label, format(biggest, big.mark = ",", scientific = FALSE)),
          big$inner / e$inner, 2, ratio(big$inner, e$inner)))
}

# A year of monthly files in one store_trips() call, with its indexes and
# without them.
if ("year" %in% sections) {
  year_label <- format(year_lines, big.mark = ",", scientific = FALSE)
  routes <- list(
    indexed = route(sprintf("store_trips() of 12 files of %s lines, indexes included", year_label),
                    NULL, rscript, function(db) c(route_script, "store", db, year_dir, "ny")),
    bare = route(sprintf("store_trips(index = FALSE) of 12 files of %s lines", year_label),
                 NULL, rscript, function(db) c(route_script, "store-folder", db, year_dir, "ny")))
  m <- measure(routes, "year", reps = big_reps, warm_up = FALSE)
  emit(sprintf("## A year: 12 files of %s lines (New York unquoted) in one call", year_label), "",
       "Whole processes, no warm-up; \"call s\" is the store_trips() call alone.", "",
       markdown_table(c("route", "rows", "wall s", "call s", "CPU s", "peak MB"),
         lapply(names(m), function(k) {
           x <- m[[k]]
           c(routes[[k]]$name, format(x$rows, big.mark = ",", scientific = FALSE),
             fmt(x$wall), fmt(x$inner), fmt(x$cpu), fmt(x$rss_mb, 1))
         })))
  checks <- c(checks,
    check("year of 12 files: with indexes vs without (call alone)",
          m$indexed$inner / m$bare$inner, 2, ratio(m$indexed$inner, m$bare$inner)))
}

# The store of 1M lines with its messages and progress bars on (every bar
# drawn), against the same store with quiet = TRUE.
if ("progress" %in% sections) {
  file <- trip_file("ny-unquoted", 1e6)
  routes <- list(
    shown = route("store_trips(index = FALSE), 1,000,000 lines, progress shown", "cycledock.db",
                  rscript, function(db) c(route_script, "store-progress", db, file, "ny", "FALSE")),
    quiet = route("store_trips(index = FALSE), 1,000,000 lines, quiet = TRUE", "cycledock.db",
                  rscript, function(db) c(route_script, "store-progress", db, file, "ny", "TRUE")))
  m <- measure(routes, "progress")
  emit("## Progress bars: 1,000,000 lines with and without", "",
       markdown_table(c("route", "rows", "wall s", "call s", "CPU s", "peak MB"),
         lapply(names(m), function(k) {
           x <- m[[k]]
           c(routes[[k]]$name, format(x$rows, big.mark = ",", scientific = FALSE),
             fmt(x$wall), fmt(x$inner), fmt(x$cpu), fmt(x$rss_mb, 1))
         })))
  checks <- c(checks,
    check("1,000,000 lines with progress shown vs quiet (call alone)",
          m$shown$inner / m$quiet$inner, 1.05, ratio(m$shown$inner, m$quiet$inner)))
}

if ("counts" %in% sections) {
  # The database is kept beside the trip file: storing it takes minutes.
  count_db <- file.path(data_dir, sprintf("counts-%.0f.db", count_trips))
  if (!file.exists(count_db)) {
    building <- paste0(count_db, ".part")
    unlink(building)
    store_trips(building, trip_file("ny-unquoted", count_trips), "ny", quiet = TRUE)
    file.rename(building, count_db)
  }
  con <- dbConnect(SQLite(), count_db)
  by_hand <- paste("SELECT start_station_id, end_station_id, COUNT(*) AS n",
                   "FROM trips_clean WHERE city = 'ny'",
                   "GROUP BY start_station_id, end_station_id")
  timed <- function(f) {
    f()  # warm-up: the pages in the cache
    runs <- lapply(seq_len(reps), function(i) {
      t <- system.time(value <- f())
      list(wall = t[["elapsed"]], rows = nrow(value), trips = sum(value$n))
    })
    list(wall = stats::median(vapply(runs, `[[`, 0, "wall")), rows = runs[[1]]$rows,
         trips = runs[[1]]$trips)
  }
  m <- list()
  m$trip_counts <- timed(function() {
    trip_counts(count_db, by = c("start_station", "end_station"), city = "ny")
  })
  m$hand <- timed(function() dbGetQuery(con, by_hand))
  plan_with <- paste(dbGetQuery(con, paste("EXPLAIN QUERY PLAN", by_hand))$detail,
                     collapse = "; ")
  dbExecute(con, "DROP INDEX idx_trips_city_stations_time")
  m$hand_without <- timed(function() dbGetQuery(con, by_hand))
  plan_without <- paste(dbGetQuery(con, paste("EXPLAIN QUERY PLAN", by_hand))$detail,
                        collapse = "; ")
  index_s <- system.time(dbExecute(con, paste(
    "CREATE INDEX idx_trips_city_stations_time ON trips(city, start_station_id,",
    "end_station_id, start_time)")))[["elapsed"]]
  m$month <- timed(function() {
    trip_counts(count_db, by = c("start_station", "end_station"), city = "ny",
                from = "2015-05-01", to = "2015-05-31")
  })
  m$hour <- timed(function() trip_counts(count_db, by = c("city", "hour")))
  # What the view's instants cost: one search of zone_offsets per value,
  # against reading the clock texts as seconds, over the first million trips.
  instants_of <- function(columns) {
    function() dbGetQuery(con, paste("SELECT COUNT(*) AS n,", columns,
                                     "FROM trips_clean WHERE id <= 1000000"))
  }
  m$clock <- timed(instants_of("SUM(unixepoch(start_time)), SUM(unixepoch(stop_time))"))
  m$start_utc <- timed(instants_of("SUM(start_utc)"))
  m$both_utc <- timed(instants_of("SUM(start_utc), SUM(stop_utc)"))
  dbDisconnect(con)
  label <- format(count_trips, big.mark = ",", scientific = FALSE)
  emit(sprintf("## Counting %s New York trips by station pair", label), "",
       "Seconds of the call in this process, median of the timed runs after a warm-up run (the pages in the cache).", "",
       markdown_table(c("query", "rows", "trips counted", "wall s"), list(
         c("`trip_counts(by = c(\"start_station\", \"end_station\"), city = \"ny\")`",
           format(m$trip_counts$rows, big.mark = ","), format(m$trip_counts$trips, big.mark = ","),
           fmt(m$trip_counts$wall)),
         c("hand-written `GROUP BY` on `trips_clean`, the store's indexes",
           format(m$hand$rows, big.mark = ","), format(m$hand$trips, big.mark = ","), fmt(m$hand$wall)),
         c("the same without the index on city, stations and start time",
           format(m$hand_without$rows, big.mark = ","), format(m$hand_without$trips, big.mark = ","),
           fmt(m$hand_without$wall)),
         c("`trip_counts()` by station pair, one month (`from`, `to`)",
           format(m$month$rows, big.mark = ","), format(m$month$trips, big.mark = ","),
           fmt(m$month$wall)),
         c("`trip_counts(by = c(\"city\", \"hour\"))`",
           format(m$hour$rows, big.mark = ","), format(m$hour$trips, big.mark = ","),
           fmt(m$hour$wall)),
         c("`trips_clean`: `unixepoch()` of `start_time` and `stop_time`, first 1,000,000 trips",
           "1", format(m$clock$trips, big.mark = ","), fmt(m$clock$wall)),
         c("`trips_clean`: `start_utc` of the same",
           "1", format(m$start_utc$trips, big.mark = ","), fmt(m$start_utc$wall)),
         c("`trips_clean`: `start_utc` and `stop_utc` of the same",
           "1", format(m$both_utc$trips, big.mark = ","), fmt(m$both_utc$wall)))), "",
       sprintf("Building that index over the %s trips: %s s. Plans of the hand-written query: with it \"%s\"; without it \"%s\".",
               label, fmt(index_s), plan_with, plan_without))
  checks <- c(checks,
    check("station-pair count over the trips, seconds", m$trip_counts$wall, 5,
          fmt(m$trip_counts$wall)),
    check("station-pair count vs hand-written GROUP BY without the index",
          m$trip_counts$wall / m$hand_without$wall, 1,
          ratio(m$trip_counts$wall, m$hand_without$wall)))
}

# Hostile input: an archive of 10,000 members, lines of 15 MB, stations of
# 15 MB names. Files are made once and kept in BENCH_DIR.
ny_header <- paste0(
  "tripduration,starttime,stoptime,start station id,start station name,",
  "start station latitude,start station longitude,end station id,",
  "end station name,end station latitude,end station longitude,bikeid,",
  "usertype,birth year,gender")
ny_row <- function(i, station = 101, name = "Main St", bike = "16950") {
  sprintf(paste0("650,2013-07-01 00:00:00,2013-07-01 00:10:50,%s,%s,40.7501,",
                 "-73.9690,202,Park Pl,40.7222,-73.9914,%s,Subscriber,1980,1"),
          station, name, bike)
}
zip_folder <- function(folder, archive) {
  unlink(archive)
  old <- setwd(folder)
  on.exit(setwd(old))
  status <- system2("zip", c("-q", "-r", shQuote(archive), "."))
  if (status != 0) stop("zip failed for ", folder)
}
hostile_file <- function(name, make) {
  path <- file.path(bench_dir, name)
  if (!file.exists(path)) make(path)
  path
}
if ("hostile" %in% sections) {
  members <- hostile_file("members-10000.zip", function(path) {
    folder <- file.path(bench_dir, "members-10000")
    dir.create(folder, showWarnings = FALSE)
    for (i in seq_len(10000)) {
      writeLines(c(ny_header, ny_row(i)), file.path(folder, sprintf("m%05d.csv", i)))
    }
    zip_folder(folder, path)
    unlink(folder, recursive = TRUE)
  })
  long_field <- hostile_file("bike-15mb.zip", function(path) {
    folder <- file.path(bench_dir, "bike-15mb")
    dir.create(folder, showWarnings = FALSE)
    bike <- strrep("7", 15e6)
    writeLines(c(ny_header, vapply(1:100, function(i) ny_row(i, bike = bike), "")),
               file.path(folder, "bike.csv"))
    zip_folder(folder, path)
    unlink(folder, recursive = TRUE)
  })
  long_names <- hostile_file("stations-15mb.csv", function(path) {
    name <- strrep("n", 15e6)
    writeLines(c(ny_header, vapply(1:70, function(i) ny_row(i, station = i, name = name), "")),
               path)
  })
  store_route <- function(label, file, threads) {
    route(label, "cycledock.db", rscript,
          function(db) c(route_script, "store-threads", db, file, "ny", threads))
  }
  routes <- list(
    members = store_route("archive of 10,000 members, threads = 2", members, "2"),
    field1 = store_route("100 lines with a 15 MB bike id (zip), threads = 1", long_field, "1"),
    field2 = store_route("100 lines with a 15 MB bike id (zip), threads = 2", long_field, "2"),
    names2 = store_route("70 stations with 15 MB names, threads = 2", long_names, "2"),
    startup = routes_for(trip_file("ny-unquoted", n_lines))$startup)
  m <- measure(routes, "hostile")
  emit("## Hostile input", "",
       "Whole processes of `store_trips(index = FALSE)`; peak is the resident set of the process.", "",
       markdown_table(c("input", "rows", "wall s", "call s", "peak MB"),
         lapply(names(m), function(k) {
           x <- m[[k]]
           c(routes[[k]]$name, format(x$rows, big.mark = ",", scientific = FALSE),
             fmt(x$wall), fmt(x$inner, 3), fmt(x$rss_mb, 1))
         })))
  checks <- c(checks,
    check("archive of 10,000 members: wall s", m$members$wall, 10, fmt(m$members$wall)),
    check("15 MB field, threads = 2: peak MB above threads = 1", m$field2$rss_mb - m$field1$rss_mb,
          200, fmt(m$field2$rss_mb - m$field1$rss_mb, 1)),
    check("70 stations of 15 MB names: peak MB", m$names2$rss_mb, 1500, fmt(m$names2$rss_mb, 1)))
}

if (length(checks) > 0) emit("## Checks", "", checks)
unlink(Sys.glob(file.path(run_dir, "*")))

if (nzchar(results_file)) {
  path <- in_root(results_file)
  marker <- "<!-- Notes below this line are kept when the benchmark rewrites the file. -->"
  notes <- if (file.exists(path)) {
    old <- readLines(path)
    at <- match(marker, old)
    if (is.na(at)) character() else old[at + seq_len(length(old) - at)]
  } else character()
  cpu_model <- sub(".*: ", "", grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1])
  head <- c("# Benchmark results", "",
            sprintf("Run of `make bench` on %s: %d cores (`nproc`), %s; %s, SQLite %s (system library), data.table %s, RSQLite %s.",
                    format(Sys.time(), "%Y-%m-%d %H:%M %Z"), cores, cpu_model,
                    R.version.string,
                    strsplit(system2("sqlite3", "--version", stdout = TRUE), " ")[[1]][1],
                    packageVersion("data.table"), packageVersion("RSQLite")),
            sprintf("Medians of %d timed runs after one warm-up round; each round runs every route once, in turn. Wall and CPU (user + system) seconds and peak resident memory from `/usr/bin/time -v` of the whole process; ratios are to the C floor of the same run. Load average (1 min) %s at the start, %s at the end.", reps, load_at_start, load_average()),
            "")
  writeLines(c(head, output, marker, notes), path)
  message("wrote ", path)
}

#' Store trip files of one city
#'
#' The whole job in one call: creates the database when `path` does not
#' exist, imports the trip files of one city that it does not hold yet,
#' records them, and creates or rebuilds the indexes.
#'
#' `files` is a character vector of trip files and `.zip` archives, or one
#' directory, whose `.csv` and `.zip` files are taken in name order. The
#' `.csv` members of an archive are extracted to a temporary folder and
#' imported in name order (resource-fork entries under `__MACOSX/` are
#' passed over); the folder is removed afterwards.
#'
#' Files are known by their name without directory (for archives, the names
#' of their members): a file that `datafiles` already records for `city` is
#' skipped with a message, so running the same call again imports nothing.
#' All new files are imported in one transaction and then recorded; when the
#' import fails, nothing is stored and nothing is recorded.
#'
#' Washington DC trip files before the `ride_id` layout (2020) are stored
#' only between stations of the DC station list. For `"dc"`, `stations` is
#' imported first; when it is `NULL`, the database holds no DC stations yet
#' and a new file is of an older layout, the call stops before it imports
#' anything.
#'
#' With `index = TRUE` the indexes on `trips` `start_station_id`,
#' `end_station_id`, `start_time` and `city` are created when they are
#' missing, and rebuilt when they exist and the call stored new trips.
#'
#' @inheritParams import_trips
#' @param path Path of the database file; created when it does not exist.
#' @param files Trip files and `.zip` archives, or one directory.
#' @param stations `NULL` or a station list to import first (a data frame
#'   with columns `id`, `name`, `lon` and `lat`, see [import_stations()]);
#'   needed for the first import of older `"dc"` files.
#' @param index `TRUE` creates or rebuilds the indexes.
#' @param quiet `FALSE` prints the progress line of each file and a
#'   one-line summary.
#' @return The number of trips stored, invisibly, as an integer.
#' @export
#' @examples
#' db <- tempfile(fileext = ".sqlite")
#' store_trips(db, example_files("lo"), "lo")
#' store_trips(db, example_files("lo"), "lo") # nothing new
#'
#' list <- read.csv(system.file("extdata", "stations-dc.csv",
#'                              package = "cycledock"))
#' dc_stations <- data.frame(id = list$TERMINAL_NUMBER, name = list$ADDRESS,
#'                           lon = list$LONGITUDE, lat = list$LATITUDE)
#' store_trips(db, example_files("dc"), "dc", stations = dc_stations)
#' db_summary(db)
#' unlink(db)
store_trips <- function(path, files, city, stations = NULL, index = TRUE,
                        quiet = FALSE) {
  call <- sys.call()
  path <- path.expand(check_string(path, "path", call))
  check_city(city, call)
  if (!is.null(stations)) check_stations(stations, call)
  check_flag(index, "index", call)
  check_flag(quiet, "quiet", call)
  inputs <- trip_inputs(files, call)

  exists <- file.exists(path)
  if (exists) {
    check_db(path, call)
  } else if (!dir.exists(dirname(path))) {
    stop_arg("path", paste0("lies in a folder that does not exist: ",
                            dirname(path)), call)
  }

  stored <- if (exists) {
    basename(db_get(path, "SELECT name FROM datafiles WHERE city = ?",
                    list(city))$name)
  } else {
    character()
  }
  old <- inputs$name %in% stored
  if (any(old)) {
    n <- sum(old)
    message(sprintf("skipping %d %s already stored for \"%s\": %s", n,
                    if (n == 1) "file" else "files", city,
                    name_list(inputs$name[old])))
  }
  todo <- inputs[!old, , drop = FALSE]
  twin <- duplicated(todo$name)
  if (any(twin)) {
    message("skipping files whose names come earlier in `files`: ",
            name_list(todo$name[twin]))
    todo <- todo[!twin, , drop = FALSE]
  }

  layouts <- input_layouts(todo, city)  # refuses other cities' files
  if (city == "dc" && is.null(stations) &&
      (!exists || dc_station_count(path) == 0) &&
      needs_dc_station_list(layouts)) {
    stop_arg("stations", paste0(
      "is needed for \"dc\": the database holds no DC stations, and DC trips ",
      "are stored only between stations of the DC station list, so every DC ",
      "trip would be skipped. Pass the list as a data frame with columns id, ",
      "name, lon and lat."), call)
  }
  if (!exists) native(rcpp_create_sqlite3_db(path))
  if (!is.null(stations)) native(rcpp_import_stn_df(path, stations, city))

  count <- 0L
  if (nrow(todo) > 0) {
    unpacked <- tempfile("cycledock-unzip-")
    on.exit(unlink(unpacked, recursive = TRUE), add = TRUE)
    paths <- native(unpack_inputs(todo, unpacked))
    count <- native(rcpp_import_to_trip_table(path, paths, city, quiet))
    native(rcpp_import_to_file_table(path, todo$name, city, next_file_id(path)))
  }
  if (index) native(update_indexes(path, rebuild = count > 0))
  if (!quiet && nrow(todo) == 0) {
    message(sprintf("nothing new to store for \"%s\"", city))
  } else if (!quiet) {
    message(sprintf("stored %d trips of \"%s\" from %d new %s", count, city,
                    nrow(todo), if (nrow(todo) == 1) "file" else "files"))
  }
  invisible(count)
}

dc_station_count <- function(path) {
  db_get(path, "SELECT COUNT(*) AS n FROM stations WHERE city = 'dc'")$n
}

# DC files of the ride_id layout carry their stations with coordinates; the
# older DC layouts are read against the DC station list.
needs_dc_station_list <- function(layouts) {
  !all(layouts == "ride-id")
}

is_zip <- function(x) grepl("\\.zip$", x, ignore.case = TRUE)

# The trip files that `files` stands for, in import order: a data frame of
# source (file or archive), member (within an archive, else NA) and name
# (without directory).
trip_inputs <- function(files, call) {
  files <- path.expand(check_names(files, "files", call))
  if (length(files) == 0) stop_arg("files", "names no file", call)
  dirs <- dir.exists(files)
  if (length(files) == 1 && dirs) {
    found <- list.files(files, pattern = "\\.(csv|zip)$", ignore.case = TRUE,
                        full.names = TRUE)
    found <- found[!dir.exists(found)]
    if (length(found) == 0) {
      stop_arg("files", paste0("is a directory without .csv or .zip files: ",
                               files), call)
    }
    files <- found[order(basename(found), method = "radix")]
  } else if (any(dirs)) {
    stop_arg("files", paste0("must be trip files and zip archives, or one ",
                             "directory; these are directories: ",
                             name_list(files[dirs])), call)
  } else {
    check_files(files, "files", call)
  }
  parts <- lapply(files, function(file) {
    if (!is_zip(file)) {
      return(data.frame(source = file, member = NA_character_,
                        name = basename(file)))
    }
    members <- zip_members(file, call)
    data.frame(source = rep(file, length(members)), member = members,
               name = basename(members))
  })
  do.call(rbind, parts)
}

# The .csv members of an archive, in name order.
zip_members <- function(file, call) {
  listing <- tryCatch(utils::unzip(file, list = TRUE),
                      error = function(e) NULL, warning = function(w) NULL)
  if (is.null(listing)) {
    stop_arg("files", paste0("names an archive that cannot be read: ", file),
             call)
  }
  names <- listing$Name
  names <- names[grepl("\\.csv$", names, ignore.case = TRUE) &
                   !grepl("(^|/)__MACOSX/", names) &
                   !startsWith(basename(names), "._")]
  if (length(names) == 0) {
    stop_arg("files", paste0("names an archive without .csv files: ", file),
             call)
  }
  names[order(basename(names), method = "radix")]
}

# Extracts archive members below `folder`; returns the path of every input.
unpack_inputs <- function(inputs, folder) {
  paths <- inputs$source
  in_zip <- !is.na(inputs$member)
  archives <- unique(inputs$source[in_zip])
  for (i in seq_along(archives)) {
    take <- in_zip & inputs$source == archives[i]
    exdir <- file.path(folder, i)
    dir.create(exdir, recursive = TRUE)
    utils::unzip(archives[i], files = inputs$member[take], exdir = exdir,
                 junkpaths = TRUE, unzip = "internal")
    paths[take] <- file.path(exdir, inputs$name[take])
  }
  missing <- paths[!file.exists(paths)]
  if (length(missing) > 0) {
    stop("Unable to extract from archive: ", name_list(basename(missing)),
         call. = FALSE)
  }
  paths
}

trip_index_columns <- c("start_station_id", "end_station_id", "start_time")

# Creates the trip indexes that are missing; rebuilds the others when asked.
update_indexes <- function(path, rebuild) {
  have <- db_get(path, paste("SELECT name FROM sqlite_master",
                             "WHERE type = 'index' AND tbl_name = 'trips'"))$name
  present <- paste0("idx_trips_", trip_index_columns) %in% have
  if (any(!present)) {
    columns <- trip_index_columns[!present]
    rcpp_create_db_indexes(path, rep("trips", length(columns)), columns, FALSE)
  }
  if (rebuild && any(present)) {
    columns <- trip_index_columns[present]
    rcpp_create_db_indexes(path, rep("trips", length(columns)), columns, TRUE)
  }
  if (!"idx_trips_city" %in% have) {
    rcpp_create_city_index(path, FALSE)
  } else if (rebuild) {
    rcpp_create_city_index(path, TRUE)
  }
}

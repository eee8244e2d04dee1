# Argument checks of the exported functions. Each failure is an error of
# class "cycledock_error" whose message starts with the argument's name and
# whose call is the exported function's call.

# The city table of the core (rcpp_city_table), asked once per session.
the_cities <- new.env(parent = emptyenv())
city_table <- function() {
  if (is.null(the_cities$table)) the_cities$table <- rcpp_city_table()
  the_cities$table
}
city_codes <- function() city_table()$code

cycledock_condition <- function(message, call, classes = c("error", "condition")) {
  structure(class = unique(c("cycledock_error", classes)),
            list(message = message, call = call))
}

stop_arg <- function(arg, problem, call) {
  stop(cycledock_condition(paste0("`", arg, "` ", problem), call))
}

# Evaluates `expr`; an error from the core, the database driver or R itself
# comes out as a "cycledock_error" too, with its message and classes kept, so
# that one handler catches every failure of an exported function.
native <- function(expr, call = sys.call(-1)) {
  tryCatch(expr, error = function(e) {
    if (inherits(e, "cycledock_error")) stop(e)
    stop(cycledock_condition(conditionMessage(e), call, class(e)))
  })
}

describe <- function(x) {
  if (is.null(x)) return("NULL")
  paste0(if (is.object(x)) class(x)[1] else typeof(x), " of length ", length(x))
}

check_string <- function(x, arg, call = sys.call(-1)) {
  if (!is.character(x) || length(x) != 1 || is.na(x) || !nzchar(x)) {
    stop_arg(arg, paste0("must be one non-empty character string, not ",
                         describe(x)), call)
  }
  invisible(x)
}

check_flag <- function(x, arg, call = sys.call(-1)) {
  if (!is.logical(x) || length(x) != 1 || is.na(x)) {
    stop_arg(arg, paste0("must be TRUE or FALSE, not ", describe(x)), call)
  }
  invisible(x)
}

check_city <- function(city, call = sys.call(-1)) {
  if (!is.character(city) || length(city) != 1 || is.na(city) ||
      !city %in% city_codes()) {
    shown <- if (is.character(city) && length(city) == 1) {
      paste0("\"", city, "\"")
    } else {
      describe(city)
    }
    stop_arg("city", paste0("must be one of ",
                            paste0("\"", city_codes(), "\"", collapse = ", "),
                            ", not ", shown), call)
  }
  invisible(city)
}

# The one check of a database path, before the core opens it: the file
# exists (or, with `create`, its folder does). What the file holds is
# SQLite's to tell, under its locks: reading its header here would open a
# descriptor of the file, and closing that drops the locks of every other
# connection of this R session to it.
check_db <- function(path, call = sys.call(-1), create = FALSE) {
  check_string(path, "path", call)
  path <- path.expand(path)
  if (dir.exists(path)) {
    stop_arg("path", paste0("is a directory, not a database file: ", path), call)
  }
  if (file.exists(path)) return(invisible(path))
  if (!create) {
    stop_arg("path", paste0("names no database: ", path, " does not exist ",
                            "(create_db() or store_trips() create one)"), call)
  }
  if (!dir.exists(dirname(path))) {
    stop_arg("path", paste0("lies in a folder that does not exist: ",
                            dirname(path)), call)
  }
  invisible(path)
}

check_names <- function(x, arg, call = sys.call(-1)) {
  if (!is.character(x) || anyNA(x) || !all(nzchar(x))) {
    stop_arg(arg, paste0("must be a character vector without missing or ",
                         "empty elements, not ", describe(x)), call)
  }
  invisible(x)
}

# Lists at most five names, then how many more there are.
name_list <- function(x) {
  if (length(x) <= 5) return(paste(x, collapse = ", "))
  paste0(paste(x[1:5], collapse = ", "), " and ", length(x) - 5, " more")
}

# Existing regular files.
check_files <- function(files, arg = "files", call = sys.call(-1)) {
  check_names(files, arg, call)
  missing <- files[!file.exists(files)]
  if (length(missing) > 0) {
    stop_arg(arg, paste0("names ", if (length(missing) == 1) "a file that does" else
                         paste(length(missing), "files that do"),
                         " not exist: ", name_list(missing)), call)
  }
  dirs <- files[dir.exists(files)]
  if (length(dirs) > 0) {
    stop_arg(arg, paste0("must name files, not directories: ", name_list(dirs)),
             call)
  }
  invisible(files)
}

check_stations <- function(stations, call = sys.call(-1)) {
  if (!is.data.frame(stations)) {
    stop_arg("stations", paste0("must be a data frame with columns id, name, ",
                                "lon and lat, not ", describe(stations)), call)
  }
  missing <- setdiff(c("id", "name", "lon", "lat"), names(stations))
  if (length(missing) > 0) {
    stop_arg("stations", paste0("must have the columns id, name, lon and lat; ",
                                "missing: ", paste(missing, collapse = ", ")),
             call)
  }
  check_station_rows(stations, call)
}

# Seconds of waiting for a database another connection holds.
check_timeout <- function(timeout, call) {
  if (!is.numeric(timeout) || length(timeout) != 1 || is.na(timeout) ||
      timeout < 0) {
    stop_arg("timeout", paste0("must be one number of seconds, 0 or more, ",
                               "not ", describe(timeout)), call)
  }
  invisible(timeout)
}

# Downloading listed files into a folder. A file is written to a hidden
# temporary name beside its final one (".<name>.part") and renamed only once
# it is complete and verified, so a final name always holds a whole file and
# store_trips() on the folder never sees a part. A cut transfer is resumed
# from its part, by this call's retries or by a later call.

part_path <- function(dir, name) file.path(dir, paste0(".", name, ".part"))

# The ETag a part was begun with lies beside it, so that the part of a file
# since re-published is begun again rather than continued with other bytes.
part_etag_path <- function(part) paste0(part, "-etag")

part_etag <- function(part) {
  path <- part_etag_path(part)
  if (!file.exists(path)) return(NA_character_)
  readLines(path, warn = FALSE)[1]
}

discard_part <- function(part) unlink(c(part, part_etag_path(part)))

# A listed name that is a plain file name of `dir`: no directory part, no
# leading dot (hidden names are the temporary ones), no control character.
safe_file_name <- function(name) {
  !is.na(name) & nzchar(name) & !grepl("[/\\\\]|^\\.|[[:cntrl:]]", name)
}

is_md5 <- function(etag) !is.na(etag) & grepl("^[0-9a-fA-F]{32}$", etag)

# The files to fetch: the listing's (of `kind`, within the period) when
# `files` is NULL, the listed files of those names, or the rows of a data
# frame that trip_files() returned. Addresses (http, https, file) in `files`
# are taken as they are.
files_to_fetch <- function(city, files, from, to, kind, url, call) {
  if (is.data.frame(files)) {
    missing <- setdiff(c("name", "url"), names(files))
    if (length(missing) > 0) {
      stop_arg("files", paste0("must be a data frame of trip_files() or file ",
                               "names; it lacks the columns ",
                               paste(missing, collapse = ", ")), call)
    }
    for (column in c("size", "etag")) {
      if (is.null(files[[column]])) files[[column]] <- rep(NA, nrow(files))
    }
    return(files)
  }
  if (!is.null(files)) check_names(files, "files", call)
  addresses <- if (is.null(files)) character() else
    files[grepl("^(https?|file)://", files, ignore.case = TRUE)]
  names <- setdiff(files, addresses)
  listed <- if (is.null(files) || length(names) > 0) {
    city_files(city, from, to, if (is.null(files)) kind else kinds, url, call)
  }
  if (!is.null(files)) {
    unknown <- setdiff(names, listed$name)
    if (length(unknown) > 0) {
      stop_arg("files", paste0("names files the listing of \"", city,
                               "\" does not hold: ", name_list(unknown)), call)
    }
    listed <- listed[listed$name %in% names, , drop = FALSE]
  }
  direct <- data.frame(
    name = sub("^.*/", "", url_decode(sub("[?#].*$", "", addresses))),
    url = addresses, size = rep(NA_real_, length(addresses)),
    etag = rep(NA_character_, length(addresses)))
  if (is.null(listed)) return(direct)
  rbind(listed[, c("name", "url", "size", "etag")], direct)
}

check_dir <- function(dir, call) {
  dir <- path.expand(check_string(dir, "dir", call))
  if (file.exists(dir) && !dir.exists(dir)) {
    stop_arg("dir", paste0("is a file, not a folder: ", dir), call)
  }
  if (!dir.exists(dir) && !dir.create(dir, recursive = TRUE, showWarnings = FALSE)) {
    stop_arg("dir", paste0("cannot be created: ", dir), call)
  }
  dir
}

# Downloads `files` (a data frame of name, url, size, etag) into `dir` and
# returns what became of each.
fetch_files <- function(files, dir, quiet, call) {
  settings <- fetch_settings(call)
  n <- nrow(files)
  report <- data.frame(name = files$name, url = files$url,
                       file = file.path(dir, files$name),
                       size = as.numeric(files$size),
                       status = rep("failed", n), note = rep("", n))
  ledger <- read_download_ledger(dir)
  todo <- logical(n)
  for (i in seq_len(n)) {
    name <- files$name[i]
    if (!safe_file_name(name)) {
      report$note[i] <- "the listed name is not a plain file name"
    } else if (i > 1 && name %in% files$name[seq_len(i - 1)]) {
      report$note[i] <- "an earlier listed file has the same name"
    } else if (already_present(report$file[i], files$size[i], files$etag[i], ledger)) {
      report$status[i] <- "already present"
      report$size[i] <- file.size(report$file[i])
    } else {
      todo[i] <- TRUE
    }
  }
  progress <- byte_progress(files$size[todo], quiet)
  for (i in which(todo)) {
    outcome <- fetch_file(files$url[i], report$file[i], files$size[i],
                          files$etag[i], settings, progress)
    if (outcome$ok) {
      report$status[i] <- "downloaded"
      report$size[i] <- file.size(report$file[i])
      ledger <- note_download(ledger, dir, files$name[i], report$size[i],
                              files$etag[i])
    } else {
      report$note[i] <- paste0(files$url[i], ": ", outcome$cause)
    }
  }
  progress$done()
  report
}

# Files known from an earlier download: the folder's hidden ledger records
# the ETag each was downloaded with, so a file the listing now gives
# another ETag (re-published) is downloaded again, and a file of the right
# size is not read whole on every call. A file the ledger does not know is
# checked by its MD5 where the listing's ETag is one.
download_ledger_path <- function(dir) file.path(dir, ".cycledock-downloads")

read_download_ledger <- function(dir) {
  path <- download_ledger_path(dir)
  empty <- data.frame(name = character(), size = numeric(), etag = character())
  if (!file.exists(path)) return(empty)
  ledger <- tryCatch(utils::read.delim(path, colClasses = c("character", "numeric", "character"),
                                       quote = "", na.strings = "", encoding = "UTF-8"),
                     error = function(e) empty)
  if (!identical(names(ledger), names(empty))) empty else ledger
}

note_download <- function(ledger, dir, name, size, etag) {
  ledger <- ledger[ledger$name != name, , drop = FALSE]
  ledger <- rbind(ledger, data.frame(name = name, size = size, etag = etag))
  path <- download_ledger_path(dir)
  temporary <- paste0(path, ".new")
  utils::write.table(ledger, temporary, sep = "\t", quote = FALSE,
                     row.names = FALSE, na = "", fileEncoding = "UTF-8")
  file.rename(temporary, path)
  ledger
}

already_present <- function(file, size, etag, ledger) {
  if (!file.exists(file)) return(FALSE)
  on_disk <- file.size(file)
  if (!is.na(size) && on_disk != size) return(FALSE)
  if (is.na(etag)) return(TRUE)
  known <- ledger[ledger$name == basename(file), , drop = FALSE]
  if (nrow(known) == 1 && !is.na(known$etag) && known$size == on_disk) {
    return(identical(known$etag, etag))
  }
  !is_md5(etag) || identical(unname(tools::md5sum(file)), tolower(etag))
}

# One file, tried again on transient failures; on success it lies complete
# and verified under `file`.
fetch_file <- function(url, file, size, etag, settings, progress) {
  part <- part_path(dirname(file), basename(file))
  etag <- as.character(etag)
  if (file.exists(part) && !identical(part_etag(part), etag)) discard_part(part)
  if (!file.exists(part)) {
    unlink(part_etag_path(part))
    if (!is.na(etag)) writeLines(etag, part_etag_path(part))
  }
  outcome <- with_retries(function() {
    if (!is.na(size) && file.exists(part) && file.size(part) > size) unlink(part)
    got <- if (!is.na(size) && file.exists(part) && file.size(part) == size) {
      list(ok = TRUE)
    } else {
      transfer(url, part, etag, settings, progress)
    }
    if (!got$ok) return(got)
    verify_part(part, size, etag)
  }, settings)
  if (!outcome$ok) {
    if (isTRUE(outcome$discard) || !file.exists(part)) discard_part(part)
    if (outcome$tries > 1) outcome$cause <- paste0(outcome$cause, " (", outcome$tries, " tries)")
    return(outcome)
  }
  renamed <- file.rename(part, file)
  discard_part(part)
  if (!renamed) {
    return(list(ok = FALSE, cause = paste("cannot rename the download to", file)))
  }
  outcome
}

# A complete part is as large as the listing says, has the listing's MD5
# where the ETag is one, and, for a zip archive, a central directory that
# reads. A part shorter than listed is a cut transfer, resumed on retry.
verify_part <- function(part, size, etag) {
  got <- file.size(part)
  if (!is.na(size) && got < size) {
    return(list(ok = FALSE, transient = TRUE,
                cause = sprintf("the transfer ended after %.0f of %.0f bytes", got, size)))
  }
  if (!is.na(size) && got > size) {
    return(list(ok = FALSE, transient = FALSE, discard = TRUE,
                cause = sprintf("the file is %.0f bytes, the listing says %.0f", got, size)))
  }
  if (is_md5(etag) && !identical(unname(tools::md5sum(part)), tolower(etag))) {
    return(list(ok = FALSE, transient = FALSE, discard = TRUE,
                cause = "its MD5 checksum differs from the listing's ETag"))
  }
  if (grepl("\\.zip$", sub("\\.part$", "", part), ignore.case = TRUE)) {
    damaged <- tryCatch({
      rcpp_archive_members(part)
      NULL
    }, error = function(e) conditionMessage(e))
    if (!is.null(damaged)) {
      # The core's message names the temporary file; its cause is enough.
      cause <- sub("^.*\\((.*)\\)\\s*$", "\\1", damaged)
      return(list(ok = FALSE, transient = FALSE, discard = TRUE,
                  cause = paste0("the zip archive is damaged: ", cause)))
    }
  }
  list(ok = TRUE)
}

# One request for `url` into `part`: from where the part ends (a Range
# request, made conditional on the ETag so that a changed file comes whole)
# or from the start when the server sends the whole file.
transfer <- function(url, part, etag, settings, progress) {
  offset <- if (file.exists(part)) file.size(part) else 0
  handle <- fetch_handle(settings)
  if (offset > 0) {
    headers <- list(Range = sprintf("bytes=%.0f-", offset))
    if (!is.na(etag)) headers[["If-Range"]] <- paste0("\"", etag, "\"")
    do.call(curl::handle_setheaders, c(list(handle), headers))
  }
  state <- new.env(parent = emptyenv())
  state$out <- NULL
  state$refused <- FALSE
  on.exit(if (!is.null(state$out)) close(state$out))
  write <- function(data, final = FALSE) {
    if (length(data) == 0) return(invisible())
    if (is.null(state$out) && !state$refused) {
      status <- curl::handle_data(handle)$status_code
      if (status == 206 && offset > 0) {
        state$out <- file(part, "ab")
      } else if (status == 200 || status == 0) {
        progress$add(-offset)
        state$out <- file(part, "wb")
      } else {
        state$refused <- TRUE
      }
    }
    if (!is.null(state$out)) {
      writeBin(data, state$out)
      progress$add(length(data))
    }
  }
  pool <- curl::new_pool()
  curl::curl_fetch_multi(url, handle = handle, pool = pool, data = write,
                         done = function(response) state$status <- response$status_code,
                         fail = function(message) state$error <- message)
  curl::multi_run(pool = pool)
  if (!is.null(state$error)) {
    return(list(ok = FALSE, transient = transient_curl_error(state$error),
                cause = state$error))
  }
  status <- state$status
  if (status == 416 && offset > 0) {
    # The part already holds all there is; verification decides.
    return(list(ok = TRUE))
  }
  if (status >= 400) {
    return(list(ok = FALSE, transient = transient_status(status),
                discard = !transient_status(status), cause = http_cause(status)))
  }
  if (is.null(state$out)) {
    # An empty answer: the part is as it was, or empty.
    if (offset == 0) file.create(part)
  }
  list(ok = TRUE)
}

# A progress bar of the bytes received (size, rate, time left), through cli.
byte_progress <- function(sizes, quiet, envir = parent.frame()) {
  if (quiet || length(sizes) == 0) {
    return(list(add = function(n) invisible(), done = function() invisible()))
  }
  total <- if (anyNA(sizes)) NA else sum(sizes)
  format <- if (is.na(total)) {
    "Downloading {cli::pb_current_bytes} | {cli::pb_rate_bytes}"
  } else {
    paste("Downloading {cli::pb_bar} {cli::pb_current_bytes} of",
          "{cli::pb_total_bytes} | {cli::pb_rate_bytes} | {cli::pb_eta}")
  }
  bar <- cli::cli_progress_bar(total = total, format = format, .envir = envir)
  received <- 0
  list(add = function(n) {
    received <<- max(received + n, 0)
    cli::cli_progress_update(id = bar, set = received, .envir = envir)
  }, done = function() cli::cli_progress_done(id = bar, .envir = envir))
}

# The closing message and a warning that names every failed file.
report_fetch <- function(report, city, dir, kind, quiet, call) {
  if (nrow(report) == 0) {
    if (!quiet) message(sprintf("the listing of \"%s\" names no %s files to download",
                                city, if (kind == "trips") "trip" else "station list"))
    return(invisible())
  }
  got <- report$status == "downloaded"
  failed <- report$status == "failed"
  if (!quiet) {
    message(sprintf("downloaded %d %s of \"%s\" into %s (%s), %d already present, %d failed",
                    sum(got), if (sum(got) == 1) "file" else "files", city, dir,
                    format_bytes(sum(report$size[got])),
                    sum(report$status == "already present"), sum(failed)))
  }
  if (any(failed)) {
    warning(structure(class = c("cycledock_warning", "warning", "condition"), list(
      message = paste0("could not download ", sum(failed),
                       if (sum(failed) == 1) " file" else " files", ":\n",
                       paste0("  ", report$name[failed], ": ", report$note[failed],
                              collapse = "\n")),
      call = call)))
  }
}

format_bytes <- function(bytes) {
  units <- c("B", "kB", "MB", "GB", "TB")
  power <- if (bytes > 0) min(floor(log(bytes, 1000)), 4) else 0
  paste(format(round(bytes / 1000^power, 1), nsmall = 0), units[power + 1])
}

#' Download a city's trip files
#'
#' Downloads the trip files the city publishes (see [trip_files()]) that
#' `dir` does not hold yet. A file is there when a file of its name and the
#' listed size is in `dir` (and, where the listing's ETag is an MD5
#' checksum, that checksum; a file the listing now gives another ETag, a
#' re-published file, is downloaded again).
#'
#' Each file is written to a hidden temporary name in `dir` and given its
#' own name only when complete and verified: its size is the listed one,
#' its MD5 the ETag's where that is one, and a zip archive's central
#' directory reads. A transfer cut short is resumed from where it ended (an
#' HTTP `Range` request); time-outs, cut connections and server errors
#' (5xx) are tried again a few times, waiting longer each time (see the
#' settings of [trip_files()]). A file that still fails is reported and
#' named in a warning; the files already complete stay, and a part cut
#' short is resumed by the next call.
#'
#' @inheritParams trip_files
#' @param dir The folder of the downloaded files; created when missing.
#' @param files `NULL` for every trip file of the listing within `from` and
#'   `to`, or the names of listed files, or addresses of files, or rows of
#'   the data frame [trip_files()] returns.
#' @param quiet `FALSE` shows a progress bar (bytes, rate, time left) and a
#'   closing message; `TRUE` shows nothing.
#' @return Invisibly, a data frame with one row per file: `name`, `url`,
#'   `file` (its path in `dir`), `size` (bytes), `status` (`"downloaded"`,
#'   `"already present"` or `"failed"`) and `note` (for a failure, the url
#'   and the cause).
#' @export
#' @examples
#' \dontrun{
#' # Needs the network.
#' download_trips("ny", "~/bikes/ny", from = "2019-01", to = "2019-03")
#' }
download_trips <- function(city, dir, files = NULL, from = NULL, to = NULL,
                           url = NULL, quiet = FALSE) {
  call <- sys.call()
  download_kind(city, dir, files, from, to, "trips", url, quiet, call)
}

#' Download a city's station lists
#'
#' As [download_trips()], for the station lists the city's listing names
#' (kind `"stations"` of [trip_files()]), such as Chicago's
#' `Divvy_Stations_2017_Q1Q2.zip`. Where a city publishes its station list
#' elsewhere, as Washington DC does its station locations file (the list
#' [dc_station_list()] reads), give its address as `files`.
#'
#' @inheritParams download_trips
#' @return As [download_trips()].
#' @export
#' @examples
#' \dontrun{
#' # Needs the network.
#' download_stations("ch", "~/bikes/ch")
#' }
download_stations <- function(city, dir, files = NULL, from = NULL, to = NULL,
                              url = NULL, quiet = FALSE) {
  call <- sys.call()
  download_kind(city, dir, files, from, to, "stations", url, quiet, call)
}

download_kind <- function(city, dir, files, from, to, kind, url, quiet, call) {
  check_city(city, call)
  from <- period_bound(from, "from", FALSE, call)
  to <- period_bound(to, "to", TRUE, call)
  check_flag(quiet, "quiet", call)
  dir <- check_dir(dir, call)
  wanted <- files_to_fetch(city, files, from, to, kind, url, call)
  report <- fetch_files(wanted, dir, quiet, call)
  report_fetch(report, city, dir, kind, quiet, call)
  invisible(report)
}

#' Download a city's new trip files and store them
#'
#' [download_trips()] and then [store_trips()] of the downloaded files, in
#' one call: the database is kept up to date with what the city has
#' published. A second call downloads nothing and stores nothing. Only
#' complete, verified files reach the database: a file whose download
#' failed is named in a warning and not stored, and when no file could be
#' downloaded at all the database is not opened.
#'
#' @inheritParams download_trips
#' @inheritParams store_trips
#' @param db Path of the database file; created when it does not exist.
#' @param ... Further arguments of [store_trips()]: `index`, `timeout`,
#'   `threads`.
#' @return Invisibly, a list of `downloads` (the data frame of
#'   [download_trips()]) and `stored` (that of [store_trips()], `NULL` when
#'   there was nothing to store).
#' @export
#' @examples
#' \dontrun{
#' # Needs the network: New York's first quarter of 2019.
#' sync_trips("~/bikes/trips.sqlite", "ny", "~/bikes/ny",
#'            from = "2019-01", to = "2019-03")
#' }
sync_trips <- function(db, city, dir, from = NULL, to = NULL, files = NULL,
                       url = NULL, stations = NULL, quiet = FALSE, ...) {
  call <- sys.call()
  db <- path.expand(check_string(db, "db", call))
  downloads <- download_kind(city, dir, files, from, to, "trips", url, quiet, call)
  ready <- downloads[downloads$status != "failed", , drop = FALSE]
  ready <- ready[order(ready$name, method = "radix"), , drop = FALSE]
  stored <- if (nrow(ready) > 0) {
    store_trips(db, ready$file, city, stations = stations, quiet = quiet, ...)
  }
  invisible(list(downloads = downloads, stored = stored))
}

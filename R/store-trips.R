#' Store trip files of one city
#'
#' The whole job in one call: creates the database when `path` does not
#' exist (or holds no tables yet), imports the trip files of one city that it
#' does not hold yet, records them, and keeps the indexes.
#'
#' `files` is a character vector of trip files and `.zip` archives, or one
#' directory, whose `.csv` and `.zip` files, in it and in its subfolders,
#' are taken in the byte order of their paths (its other files and hidden
#' ones, whose name or a folder on the way starts with ".", are named in a
#' message and not read). Names are taken as the file system's bytes, and
#' shown and recorded in UTF-8 (names that are not UTF-8 read as
#' Windows-1252). The `.csv` members of an archive are read in place, in
#' name order, and so are those of archives inside it (a year archive of
#' monthly archives, each a folder of parts): nothing is unpacked to disk,
#' and an archive inside an archive is held in memory, at its compressed
#' size, while its members are read. `__MACOSX/` twins, hidden members,
#' symbolic links and other members are named in a message and not read.
#' Each member is checked against its archive's record of its size and CRC:
#' a damaged member, or a damaged inner archive, is an error naming the archive, the
#' inner archive and the member.
#'
#' Only regular files and archive members are read: a FIFO, a device or a
#' zero-byte file ("is empty: an interrupted download?") is an error. A
#' file's header is its first line that is not blank; a file that ends
#' inside its header is an error ("ends inside its header: is the file
#' complete?"). A file's line ends are LF, CRLF or CR, told from its first
#' line end; a CR or LF that is not part of them is an error naming the
#' file and line. A line equal to the header further down (files joined by
#' hand) is skipped and counted as `repeated_header`. A file whose last line
#' has no line end and fewer fields than its header, or a value that no
#' longer reads, is taken for a download cut short ("ends inside a line: is
#' the file complete?"). Each of these errors stores nothing of the call.
#'
#' Files are known by their name without directory (for archives, the names
#' of their members) and their content: a file stored before for `city`
#' under the same name and with the same bytes is skipped with a message, so
#' running the same call again imports nothing. A file of a stored name with
#' other content (a month published again, corrected) is an error naming
#' both, unless `replace = TRUE`.
#'
#' @section The file ledger:
#' Beside `datafiles`, the table `file_ledger` records each stored file:
#' `file_id` (its id in `datafiles`), `city`, `name`, `size` (bytes read; for
#' an archive member, its unpacked bytes), `checksum` (the XXH3-128 hash of
#' those bytes, 32 hex digits), `first_trip_id` and `last_trip_id` (a file's
#' trips are the `trips` rows with ids from the first to the last), `lines`,
#' `stored`, the lines skipped by reason (the report's columns) and
#' `stored_at` (UTC). A file that stored no trip, or more than half of whose
#' data lines name stations that the DC station list lacks, is not recorded
#' and keeps none of its trips: the report's `note` says why, and a later
#' call reads it again. [remove_files()] removes stored files with their
#' trips; `replace = TRUE` removes the stored files of the names in `files`
#' and stores them again, in the call's one transaction.
#'
#' A database made by an earlier version gains the ledger on its first
#' store. Its files recorded before (and files recorded by the single steps
#' [import_trips()] and [register_files()]) are known by name only: they are
#' skipped as already stored, and cannot be removed or replaced, since
#' nothing tells their trips apart.
#'
#' @section One transaction:
#' Everything of a call is written through one connection in one
#' transaction, committed once: the missing tables, the station list, the
#' trips, the stations they name, the records of the files in `datafiles`
#' and the indexes. When anything fails, or the call is interrupted, all of
#' it is rolled back before the call returns: nothing of the call is stored
#' or recorded, and running it again stores every file once.
#'
#' A database that another connection is writing is waited for, so that
#' two stores into one database run one after the other. `timeout` bounds
#' all the waiting of the store itself together (for the write lock at the
#' start, and for readers to finish when SQLite writes pages out or
#' commits): when it runs out, the call fails with "database <path> is busy:
#' another connection holds it (waited N s)" and stores nothing.
#'
#' An RSQLite connection of the same R session that holds the database
#' makes this call, and every other function of the package given the path,
#' stop before it opens the file, with "another connection in this R session
#' holds the database <path>: " and what to do: "commit or roll back its
#' transaction first" (after [DBI::dbBegin()] and a write), "commit or roll
#' back its transaction, or clear its result set (DBI::dbClearResult()),
#' first" (a read under way, or a result set of [DBI::dbSendQuery()] not yet
#' cleared), or "it keeps the database open in WAL mode: disconnect it
#' (DBI::dbDisconnect()) first". RSQLite carries its own copy of SQLite, and
#' the two copies do not see each other's locks: opening and closing the
#' file then would drop the connection's locks and let the file be
#' corrupted. An idle RSQLite connection in the default journal mode is no
#' hindrance. The check reads the process's locks from Linux's
#' `/proc/locks`; where that cannot be read, it is not made.
#'
#' A database that a killed store left (its journal beside it) is rolled
#' back by SQLite when the next call opens it, and that call stores every
#' file once. What a file is, SQLite tells: a file that is not a database
#' gives "`path` is not an SQLite database file: <path>", and is left as it
#' is.
#'
#' @section Interrupts:
#' An interrupt (Ctrl-C, Esc) stops the call and rolls everything back,
#' until the commit begins. It is seen within a fraction of a second in
#' every phase: while a file is read, while stations and file records are
#' written, in every index build (whose sort works in small pieces so that
#' it can stop between them) and in every wait for another connection. The
#' rollback then truncates the file to its size before the call and syncs
#' it, which on a busy disk may take a second or more of its own.
#'
#' The commit point is the start of the commit: from there the call
#' completes, whatever comes, and returns its report, carrying the attribute
#' `interrupted = TRUE`, with a message that says that everything the call
#' stored is kept. The commit writes the last pages out and syncs the file;
#' the call returns as soon as it is done.
#'
#' @section Washington DC:
#' Washington DC trip files before the `ride_id` layout (2020) are stored
#' only between stations of the DC station list (see [dc_station_list()]).
#' For `"dc"`, `stations` is imported first; when it is `NULL`, the database
#' holds no DC stations yet and a new file is of an older layout, the call
#' stops before it imports anything. A file more than half of whose data
#' lines name stations the database's list lacks is not stored nor recorded
#' (see the file ledger); the report counts such lines in
#' `not_in_the_dc_station_list` either way.
#'
#' @section Indexes:
#' With `index = TRUE` the indexes on `trips` `start_station_id`,
#' `end_station_id`, `start_time` and `city`, and the one on `city`,
#' `start_station_id`, `end_station_id` and `start_time` together that
#' [trip_counts()] reads, are created when they are missing. Indexes that
#' exist are kept current as the rows go in, so adding a month to a large
#' database rebuilds none of them over its history (each row costs a search
#' of every index, dearer as the history grows: a month of 3 million trips
#' into 20 million takes about five times its store into an empty database);
#' into an empty `trips` table, or for new files
#' large beside the table (about a third of its rows or more), these five
#' are built after the rows instead, which is faster. See
#' [create_indexes()] to rebuild indexes.
#'
#' While rows go into indexes kept current, SQLite's page cache of the store
#' may grow to `getOption("cycledock.cache_mb", 1024)` MB, taken only as
#' pages are touched: the index on city, stations and start time takes each
#' month's rows all over, and a cache that holds its pages spares reading
#' and writing them again and again (about 1.3 GB at 20 million trips).
#' `0` keeps SQLite's default (2 MB). An index build after the rows sorts
#' in small pieces (a 512 KiB cache), which sort no slower and let an
#' interrupt stop the build at once, and for the index on city, stations
#' and start time uses up to four of SQLite's sorter threads.
#'
#' @inheritParams import_trips
#' @param path Path of the database file; created when it does not exist.
#' @param files Trip files and `.zip` archives, or one directory.
#' @param stations `NULL` or a station list to import first (a data frame
#'   with columns `id`, `name`, `lon` and `lat`, see [import_stations()]);
#'   needed for the first import of older `"dc"` files.
#' @param index `TRUE` creates the missing indexes.
#' @param timeout Seconds to wait for a database that another connection
#'   holds.
#' @param quiet `FALSE` reports the progress of each file and a one-line
#'   summary through [message()]; `TRUE` prints nothing.
#' @param threads `1` reads, normalises and writes the rows on R's thread;
#'   `2` or more read and normalise the files on a thread of their own, ahead
#'   of the writing (the rows and their order are the same). SQLite writes
#'   on one thread, so more than 2 gains nothing.
#' @param replace `TRUE` stores the files of names stored before again: the
#'   stored files and their trips are removed first, in the same transaction.
#'   `FALSE` skips a stored name of the same content and refuses one of other
#'   content.
#' @return Invisibly, a data frame with one row per file: `file` (the name
#'   recorded), and as numbers (doubles: a file may hold more than
#'   `.Machine$integer.max` lines) `lines` (data lines read), `stored`
#'   (trips stored), the lines
#'   skipped by reason (`unreadable`, `too_few_fields`, `no_time`,
#'   `no_station`, `not_in_the_dc_station_list`, `repeated_header`), a
#'   `note`, such as "already stored", why a file was not read or not
#'   recorded, or that its durations were read in another unit than its
#'   layout's because they agree with its times (the summary prints it), and
#'   its `status`: "stored", "already stored" (not read),
#'   "named earlier" (a name that comes earlier in `files`: not read), "not
#'   recorded" (read, but none of its trips kept; see the file ledger) or
#'   "not read" (a file of a layout that holds no trips, such as London's
#'   Logical Terminal files).
#' @export
#' @examples
#' db <- tempfile(fileext = ".sqlite")
#' store_trips(db, example_files("lo"), "lo")
#' store_trips(db, example_files("lo"), "lo") # nothing new
#'
#' example <- system.file("extdata", "example-stations-dc.csv",
#'                        package = "cycledock")
#' report <- store_trips(db, example_files("dc"), "dc",
#'                       stations = dc_station_list(example))
#' report[, c("file", "lines", "stored")]
#' db_summary(db)
#' unlink(db)
store_trips <- function(path, files, city, stations = NULL, index = TRUE,
                        timeout = 60, quiet = FALSE, threads = 2,
                        replace = FALSE) {
  call <- sys.call()
  path <- check_db(path, call, create = TRUE)
  check_city(city, call)
  if (!is.null(stations)) check_stations(stations, call)
  check_flag(index, "index", call)
  check_timeout(timeout, call)
  check_flag(quiet, "quiet", call)
  check_threads(threads, call)
  check_flag(replace, "replace", call)
  cache_mb <- store_cache_mb(call)
  say <- if (quiet) function(...) invisible() else message
  on.exit(close_progress(), add = TRUE)  # a bar an error left open
  inputs <- trip_inputs(files, call, say)

  # An interrupt stops the call until its commit begins; from then on the
  # call completes, and the report is returned.
  suspendInterrupts({
    result <- allowInterrupts(native(rcpp_store_trips(
      path, city, inputs$source, member_names(inputs), inputs$name,
      member_names(inputs, "shown"), stations, index, timeout, quiet,
      as.integer(threads), replace, cache_mb)))
    report <- as.data.frame(result$files, stringsAsFactors = FALSE)
    same <- report$status == "already stored"
    if (any(same)) {
      n <- sum(same)
      say(sprintf("skipping %d %s already stored for \"%s\": %s", n,
                  if (n == 1) "file" else "files", city,
                  name_list(report$file[same])))
    }
    twin <- report$status == "named earlier"
    if (any(twin)) {
      say("skipping files whose names come earlier in `files`: ",
          name_list(report$file[twin]))
    }
    if (length(result$replaced) > 0) {
      n <- length(result$replaced)
      say(sprintf("replaced %d stored %s of \"%s\" with %s trips: %s", n,
                  if (n == 1) "file" else "files", city,
                  if (n == 1) "its" else "their", name_list(result$replaced)))
    }
    read <- !same & !twin
    report_outcome(report[read, , drop = FALSE], city, say)
    if (result$interrupted) {
      attr(report, "interrupted") <- TRUE
      message("interrupted once the commit had begun: the call completed and ",
              "everything it stored is kept")
    }
  })
  invisible(report)
}

# The page cache of a store into indexes kept current, in MB: the option
# cycledock.cache_mb, 0 for SQLite's default.
store_cache_mb <- function(call) {
  mb <- getOption("cycledock.cache_mb", 1024)
  if (!is.numeric(mb) || length(mb) != 1 || is.na(mb) || mb < 0 ||
      mb > 65536 || mb != round(mb)) {
    stop_arg("cycledock.cache_mb", paste0(
      "(an option) must be one whole number of MB from 0 to 65536, not ",
      describe(mb)), call)
  }
  as.integer(mb)
}

check_threads <- function(threads, call) {
  if (!is.numeric(threads) || length(threads) != 1 || is.na(threads) ||
      threads < 1 || threads > 1024 || threads != round(threads)) {
    stop_arg("threads", paste0("must be one whole number, 1 or more, not ",
                               describe(threads)), call)
  }
  invisible(threads)
}

# The summary line, and the files that stored nothing and why.
report_outcome <- function(report, city, say) {
  if (nrow(report) == 0) {
    say(sprintf("nothing new to store for \"%s\"", city))
    return(invisible())
  }
  empty <- report$stored == 0
  # A note of a file that stored trips says how it was read.
  for (i in which(!empty & nzchar(report$note))) {
    say(sprintf("%s: %s", report$file[i], report$note[i]))
  }
  for (i in which(empty)) {
    row <- report[i, , drop = FALSE]
    why <- c(if (row$lines > 0 || !nzchar(row$note)) skip_summary(row),
             if (nzchar(row$note)) row$note)
    say(sprintf("stored no trip from %s: %s", row$file,
                paste(why, collapse = "; ")))
  }
  say(sprintf("stored %s of \"%s\" from %s; %s",
              counted(sum(report$stored), "trip"), city,
              counted(sum(report$stored > 0), "new file", "new files"),
              skipped_lines(report)))
}

# "1 trip", "2 trips", "1,250 trips".
counted <- function(n, one, many = paste0(one, "s")) {
  paste(format(n, big.mark = ",", scientific = FALSE, trim = TRUE),
        if (n == 1) one else many)
}

skip_reasons <- function(report) {
  setdiff(names(report), c("file", "lines", "stored", "note", "status"))
}

# "no lines skipped" or "12 lines skipped: 10 no station, 2 no time", over
# the rows of a report.
skipped_lines <- function(report) {
  counts <- vapply(skip_reasons(report), function(r) sum(report[[r]]), 0)
  counts <- counts[counts > 0]
  if (length(counts) == 0) return("no lines skipped")
  paste0(counted(sum(counts), "line"), " skipped: ",
         paste(format(counts, big.mark = ",", scientific = FALSE, trim = TRUE),
               gsub("_", " ", names(counts)), collapse = ", "))
}

# "no data lines" or "12 lines skipped: 10 no station, 2 no time" from one
# report row.
skip_summary <- function(row) {
  if (row$lines == 0) return("no data lines")
  skipped_lines(row)
}

is_zip <- function(x) grepl("\\.zip$", x, ignore.case = TRUE)

# The trip files that `files` stands for, in import order: a data frame of
# source (file or archive, its bytes as given), member (within an archive,
# else NA), name (without directory, UTF-8) and shown (the member's name in
# UTF-8, else NA).
trip_inputs <- function(files, call, say = message) {
  files <- path.expand(check_names(files, "files", call))
  if (length(files) == 0) stop_arg("files", "names no file", call)
  dirs <- dir.exists(files)
  if (length(files) == 1 && dirs) {
    files <- folder_trip_files(files, call, say)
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
                        name = shown_names(base_name(file)),
                        shown = NA_character_))
    }
    members <- archive_members(file, call, say)
    data.frame(source = rep(file, nrow(members)), member = members$member,
               name = members$name, shown = members$shown)
  })
  do.call(rbind, parts)
}

# The name after the last "/", taken from the bytes: names need not be
# valid in the session's encoding.
base_name <- function(path) sub("^.*/", "", path, useBytes = TRUE)

# The .csv and .zip files of `folder` and its subfolders, in the byte order
# of their paths; other files and hidden ones (a name, or a folder on the
# way, starting with ".") are named through `say` and not read.
folder_trip_files <- function(folder, call, say) {
  folder <- sub("/+$", "", folder)
  relative <- list.files(folder, recursive = TRUE, all.files = TRUE,
                         no.. = TRUE)
  bytes <- relative
  Encoding(bytes) <- "bytes"
  relative <- relative[order(bytes, method = "radix")]
  hidden <- grepl("(^|/)[.]", relative, useBytes = TRUE)
  taken <- !hidden & grepl("[.](csv|zip)$", relative, ignore.case = TRUE,
                           useBytes = TRUE)
  # download_trips() keeps its record of the folder's files in one.
  noted <- hidden & !grepl("(^|/)[.]cycledock-downloads$", relative, useBytes = TRUE)
  if (any(noted)) {
    say("not reading hidden files in ", shown_names(folder), ": ",
        name_list(shown_names(relative[noted])))
  }
  if (any(!taken & !hidden)) {
    say("not reading files that are neither .csv nor .zip in ",
        shown_names(folder), ": ",
        name_list(shown_names(relative[!taken & !hidden])))
  }
  if (!any(taken)) {
    stop_arg("files", paste0("is a directory without .csv or .zip files: ",
                             shown_names(folder)), call)
  }
  path_of(folder, relative[taken])
}

# `folder`/`relative` joined as bytes, so that no name is translated: the
# paths that are valid UTF-8 are marked so, the others "bytes".
path_of <- function(folder, relative) {
  Encoding(folder) <- "bytes"
  Encoding(relative) <- "bytes"
  paths <- paste0(folder, "/", relative)
  valid <- validUTF8(paths)
  Encoding(paths[valid]) <- "UTF-8"
  paths
}

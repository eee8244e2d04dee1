# What the cities publish: each city's listing (an S3 bucket listing or an
# HTML page of links) read into one data frame of files, what each file is
# and the period its name gives.

# Settings, each an option: `cycledock.listing_url.<city>` (a mirror, a proxy
# or a local copy of the listing), `cycledock.connect_timeout` and
# `cycledock.stall_timeout` (seconds), `cycledock.retries` (further tries of
# a transient failure) and `cycledock.retry_wait` (seconds before the first
# retry, doubled for each next one).
fetch_setting <- function(name, default, call) {
  value <- getOption(paste0("cycledock.", name), default)
  if (!is.numeric(value) || length(value) != 1 || is.na(value) || value < 0) {
    stop_arg(paste0("options(cycledock.", name, ")"),
             paste0("must be one number, 0 or more, not ", describe(value)),
             call)
  }
  value
}

fetch_settings <- function(call) {
  list(connect_timeout = fetch_setting("connect_timeout", 30, call),
       stall_timeout = fetch_setting("stall_timeout", 60, call),
       retries = fetch_setting("retries", 3, call),
       retry_wait = fetch_setting("retry_wait", 1, call))
}

user_agent <- function() {
  paste0("cycledock/", utils::packageVersion("cycledock"), " (R package)")
}

# A handle that gives up on a server that connects or answers no byte in
# time; a slow but moving transfer of a large file is let run.
fetch_handle <- function(settings) {
  handle <- curl::new_handle()
  curl::handle_setopt(handle, useragent = user_agent(),
                      connecttimeout = max(settings$connect_timeout, 0.001),
                      low_speed_limit = 1,
                      low_speed_time = max(ceiling(settings$stall_timeout), 1),
                      followlocation = TRUE)
  handle
}

# The listing address of `city`: the `url` argument, else the option, else
# the city table's default.
listing_address <- function(city, url, call) {
  if (!is.null(url)) return(check_string(url, "url", call))
  option <- paste0("cycledock.listing_url.", city)
  value <- getOption(option)
  if (!is.null(value)) return(check_string(value, paste0("options(", option, ")"), call))
  table <- city_table()
  table$listing_url[table$code == city]
}

# Failures a later try may not meet: time-outs, cut or refused connections
# and a server's own trouble (5xx, 408, 429). Unknown hosts, bad addresses
# and refusals (other 4xx) are final.
transient_status <- function(status) status >= 500 || status %in% c(408, 429)
transient_curl_error <- function(message) {
  !grepl(paste0("resolve host|resolve proxy|certificate|SSL|unsupported ",
                "protocol|URL using bad|malformed|read a file|open file"),
         message, ignore.case = TRUE)
}

http_cause <- function(status) {
  reason <- switch(as.character(status), "400" = "Bad Request",
                   "401" = "Unauthorized", "403" = "Forbidden",
                   "404" = "Not Found", "408" = "Request Timeout",
                   "410" = "Gone", "416" = "Range Not Satisfiable",
                   "429" = "Too Many Requests",
                   "500" = "Internal Server Error", "502" = "Bad Gateway",
                   "503" = "Service Unavailable", "504" = "Gateway Timeout", "")
  paste0("HTTP ", status, if (nzchar(reason)) paste0(" (", reason, ")"))
}

# Runs `attempt()` (a list of ok, transient and cause) until it succeeds, it
# fails for good or the retries run out, waiting longer before each retry.
with_retries <- function(attempt, settings) {
  tries <- 0
  repeat {
    outcome <- attempt()
    if (outcome$ok || !outcome$transient || tries >= settings$retries) {
      outcome$tries <- tries + 1
      return(outcome)
    }
    Sys.sleep(settings$retry_wait * 2^tries)
    tries <- tries + 1
  }
}

# One page of a listing in memory: its body, type and final address.
fetch_page <- function(url, settings, call) {
  outcome <- with_retries(function() {
    # Through a pool, where an interrupt stays an interrupt (a single fetch
    # turns it into an error that would be retried).
    state <- new.env(parent = emptyenv())
    pool <- curl::new_pool()
    curl::curl_fetch_multi(url, handle = fetch_handle(settings), pool = pool,
                           done = function(response) state$response <- response,
                           fail = function(message) state$error <- message)
    curl::multi_run(pool = pool)
    if (!is.null(state$error)) {
      return(list(ok = FALSE, transient = transient_curl_error(state$error),
                  cause = state$error))
    }
    response <- state$response
    status <- response$status_code
    # file:// addresses answer 0.
    if (status >= 400) {
      return(list(ok = FALSE, transient = transient_status(status),
                  cause = http_cause(status)))
    }
    list(ok = TRUE, response = response)
  }, settings)
  if (!outcome$ok) {
    tries <- if (outcome$tries > 1) paste0(" (", outcome$tries, " tries)") else ""
    stop(cycledock_condition(paste0("cannot read the listing ", url, ": ",
                                    outcome$cause, tries), call))
  }
  outcome$response
}

# The listed files of one address, following an S3 listing's further pages:
# a data frame of key, url, size, modified and etag.
read_listing <- function(url, settings, call) {
  response <- fetch_page(url, settings, call)
  doc <- parse_listing_page(response, url, call)
  if (!inherits(doc, "xml_document") || xml2::xml_name(doc) == "html") {
    return(html_links(doc, if (nzchar(response$url)) response$url else url, url))
  }
  pages <- list()
  seen <- character()
  page_url <- url
  repeat {
    page <- s3_page(doc, page_url, call)
    pages[[length(pages) + 1]] <- page$files
    if (is.null(page$next_query)) break
    step <- paste(names(page$next_query), page$next_query, collapse = "&")
    if (step %in% seen) {
      stop(cycledock_condition(paste0("cannot read the listing ", page_url,
                                      ": its next page is one already read"),
                               call))
    }
    seen <- c(seen, step)
    page_url <- with_query(url, page$next_query)
    doc <- parse_listing_page(fetch_page(page_url, settings, call), page_url, call)
    if (xml2::xml_name(doc) != "ListBucketResult") {
      stop(cycledock_condition(paste0("cannot read the listing ", page_url,
                                      ": a further page is not a bucket listing"),
                               call))
    }
  }
  files <- do.call(rbind, pages)
  files <- files[!grepl("/$", files$key), , drop = FALSE]  # folders
  files$url <- object_url(url, files$key)
  files
}

# XML (namespace dropped) or HTML, by what the body is.
parse_listing_page <- function(response, url, call) {
  body <- response$content
  fail <- function(cause) {
    stop(cycledock_condition(paste0("cannot read the listing ", url, ": ",
                                    cause), call))
  }
  if (length(body) == 0) fail("the answer is empty")
  type <- tolower(response$type %||% "")
  start <- tolower(rawToChar(utils::head(body[body != as.raw(0)], 512)))
  start <- iconv(start, "UTF-8", "UTF-8", sub = "")
  looks_html <- grepl("html", type) || grepl("<!doctype html|<html", start)
  looks_xml <- grepl("xml", type) || grepl("^\\s*(\ufeff)?\\s*<(\\?xml|listbucketresult)", start)
  if (looks_xml && !looks_html) {
    doc <- tryCatch(xml2::read_xml(body), error = function(e) {
      fail(paste0("it is not complete XML (cut short?): ",
                  trimws(conditionMessage(e))))
    })
    doc <- xml2::xml_ns_strip(doc)
    if (!xml2::xml_name(doc) %in% c("ListBucketResult", "html")) {
      fail(paste0("it is XML but not a bucket listing (its root is <",
                  xml2::xml_name(doc), ">)"))
    }
    return(doc)
  }
  if (looks_html) {
    return(tryCatch(xml2::read_html(body), error = function(e) {
      fail(paste0("it is not a readable HTML page: ", trimws(conditionMessage(e))))
    }))
  }
  fail(paste0("it is neither a bucket listing nor an HTML page (",
              if (nzchar(type)) paste("content type", type) else "no content type",
              ")"))
}

# Percent-escapes decoded; a malformed one is kept as it stands.
url_decode <- function(x) {
  vapply(x, function(one) {
    tryCatch(utils::URLdecode(one), error = function(e) one)
  }, character(1), USE.NAMES = FALSE)
}

`%||%` <- function(x, y) if (is.null(x)) y else x

# The files of one page of a bucket listing, and the query of the next page
# (NULL on the last): a version 2 listing gives a continuation token, a
# version 1 listing a next marker, or else its last key is the marker.
s3_page <- function(doc, url, call) {
  contents <- xml2::xml_find_all(doc, "./Contents")
  field <- function(name) {
    xml2::xml_text(xml2::xml_find_first(contents, paste0("./", name)))
  }
  key <- field("Key")
  files <- data.frame(key = key,
                      size = suppressWarnings(as.numeric(field("Size"))),
                      modified = as.POSIXct(field("LastModified"),
                                            format = "%Y-%m-%dT%H:%M:%OS",
                                            tz = "UTC"),
                      etag = gsub("\"", "", field("ETag"), fixed = TRUE))
  truncated <- tolower(xml2::xml_text(xml2::xml_find_first(doc, "./IsTruncated")))
  if (!identical(truncated, "true")) return(list(files = files, next_query = NULL))
  text <- function(name) {
    node <- xml2::xml_find_first(doc, paste0("./", name))
    if (inherits(node, "xml_missing")) NA_character_ else xml2::xml_text(node)
  }
  token <- text("NextContinuationToken")
  marker <- text("NextMarker")
  if (!is.na(token) && nzchar(token)) {
    next_query <- c("list-type" = "2", "continuation-token" = token)
  } else if (!is.na(marker) && nzchar(marker)) {
    next_query <- c(marker = marker)
  } else if (length(key) > 0) {
    next_query <- c(marker = key[length(key)])
  } else {
    stop(cycledock_condition(paste0(
      "cannot read the listing ", url, ": a page says more follow but names ",
      "neither a next page nor any file"), call))
  }
  list(files = files, next_query = next_query)
}

# `url` with the pagination parameters of `query` in place of its own.
with_query <- function(url, query) {
  base <- sub("\\?.*$", "", url)
  kept <- if (grepl("?", url, fixed = TRUE)) {
    parts <- strsplit(sub("^[^?]*\\?", "", url), "&", fixed = TRUE)[[1]]
    parts[!sub("=.*$", "", parts) %in% c("marker", "continuation-token",
                                         "list-type", "start-after", "")]
  } else character()
  added <- paste0(names(query), "=", curl::curl_escape(query))
  paste0(base, "?", paste(c(kept, added), collapse = "&"))
}

# A key's address within the bucket, each part of the key escaped.
object_url <- function(listing, keys) {
  if (length(keys) == 0) return(character())
  base <- sub("[?#].*$", "", listing)
  # A local copy is a folder of the listing file and the files it names.
  base <- if (grepl("^file:", base, ignore.case = TRUE)) sub("[^/]*$", "", base) else
    sub("/*$", "/", base)
  escaped <- vapply(strsplit(keys, "/", fixed = TRUE), function(parts) {
    paste(curl::curl_escape(parts), collapse = "/")
  }, character(1))
  paste0(base, escaped, ifelse(grepl("/$", keys), "/", ""))
}

# The .csv and .zip links of an HTML page, made absolute against the page's
# address. Only web addresses are taken (and file addresses from a local
# copy of the page), so that a page cannot point the download at other
# files of this machine.
html_links <- function(doc, base, listing) {
  href <- xml2::xml_attr(xml2::xml_find_all(doc, "//a[@href]"), "href")
  href <- trimws(href)
  url <- unique(xml2::url_absolute(href, base))
  schemes <- if (grepl("^file:", listing, ignore.case = TRUE)) "^(https?|file)://" else "^https?://"
  url <- url[grepl(schemes, url, ignore.case = TRUE)]
  path <- sub("[?#].*$", "", url)
  key <- url_decode(sub("^[a-zA-Z]+://[^/]*", "", path))
  key <- sub("^/", "", key)
  take <- grepl("\\.(csv|zip)$", key, ignore.case = TRUE)
  data.frame(key = key[take], size = rep(NA_real_, sum(take)),
             modified = as.POSIXct(rep(NA_real_, sum(take)), tz = "UTC"),
             etag = rep(NA_character_, sum(take)), url = url[take])
}

# What a listed key is, by the rule of each city's names: "trips" (the
# city's own trip files), "stations" (a station list) or "other" (anything
# else: pages, other systems' files such as Jersey City's beside New York's).
trip_key_patterns <- c(
  ny = "citibike[-_ ]?tripdata",
  bo = "(hubway|bluebikes)[-_ ]?trip",
  ch = "divvy[-_ ]?(stations[-_ ])?trips?",
  dc = "capitalbikeshare[-_ ]?tripdata",
  lo = "^usage-stats/",
  la = "trip",
  ph = "trip"
)
key_kind <- function(city, key) {
  name <- sub("^.*/", "", key)
  data <- grepl("\\.(csv|zip)$", name, ignore.case = TRUE) & !grepl("/$", key)
  foreign <- city == "ny" & grepl("^JC-", name)
  subject <- if (city == "lo") key else name
  trips <- grepl(trip_key_patterns[[city]], subject, ignore.case = TRUE)
  stations <- grepl("station", name, ignore.case = TRUE)
  ifelse(!data | foreign, "other",
         ifelse(trips, "trips", ifelse(stations, "stations", "other")))
}

# The days a file's name says it covers (NA when it says none), by the first
# of these forms it holds: a range of two days ("30Dec2020-05Jan2021",
# "01Jan-05Jan13"), a month ("201907", "2021-04"), quarters ("2019_Q1",
# "Q3Q4", "q1_2017"), years ("2011_2016") or a year ("2014").
key_period <- function(key) {
  name <- sub("^.*/", "", key)
  periods <- lapply(name, name_period)
  data.frame(start = as.Date(vapply(periods, `[[`, numeric(1), 1), origin = "1970-01-01"),
             end = as.Date(vapply(periods, `[[`, numeric(1), 2), origin = "1970-01-01"))
}

month_names <- c("jan", "feb", "mar", "apr", "may", "jun", "jul", "aug",
                 "sep", "oct", "nov", "dec")

month_end <- function(year, month) {
  next_month <- if (month == 12) c(year + 1, 1) else c(year, month + 1)
  as.Date(sprintf("%04d-%02d-01", next_month[1], next_month[2])) - 1
}

name_period <- function(name) {
  day <- function(y, m, d) as.numeric(as.Date(sprintf("%04d-%02d-%02d", y, m, d)))
  months <- function(y, m1, m2) {
    c(day(y, m1, 1), as.numeric(month_end(y, m2)))
  }
  find <- function(pattern) {
    found <- regmatches(name, regexec(pattern, name, perl = TRUE, ignore.case = TRUE))[[1]]
    if (length(found) == 0) NULL else found[-1]
  }
  month <- paste0("(", paste(month_names, collapse = "|"), ")[a-z]*")
  range <- find(paste0("(?<!\\d)(\\d{1,2})\\s*", month, "\\s*(\\d{2,4})?\\s*-\\s*",
                        "(\\d{1,2})\\s*", month, "\\s*(\\d{2,4})(?!\\d)"))
  if (!is.null(range)) {
    year <- function(y) { y <- as.integer(y); if (y < 100) y + 2000L else y }
    m1 <- match(tolower(range[2]), month_names)
    m2 <- match(tolower(range[5]), month_names)
    y2 <- year(range[6])
    y1 <- if (nzchar(range[3])) year(range[3]) else if (m1 > m2) y2 - 1L else y2
    span <- c(day(y1, m1, as.integer(range[1])), day(y2, m2, as.integer(range[4])))
    if (!anyNA(span)) return(span)
  }
  ym <- find("(?<!\\d)(20\\d\\d)[-_ ]?(0[1-9]|1[0-2])(?![\\d]|[-_ ]?q)")
  if (!is.null(ym)) return(months(as.integer(ym[1]), as.integer(ym[2]), as.integer(ym[2])))
  quarter <- find("(?<!\\d)(20\\d\\d)[-_ ]?((?:q[1-4])+)(?!\\d)")
  if (is.null(quarter)) {
    swapped <- find("(?<![a-z])((?:q[1-4])+)[-_ ]?(20\\d\\d)(?!\\d)")
    if (!is.null(swapped)) quarter <- swapped[2:1]
  }
  if (!is.null(quarter)) {
    q <- as.integer(strsplit(gsub("[^1-4]", "", quarter[2]), "")[[1]])
    return(months(as.integer(quarter[1]), 3 * min(q) - 2, 3 * max(q)))
  }
  years <- find("(?<!\\d)(20\\d\\d)[-_ ](20\\d\\d)(?!\\d)")
  if (!is.null(years)) {
    return(c(day(as.integer(years[1]), 1, 1), as.numeric(month_end(as.integer(years[2]), 12))))
  }
  year <- find("(?<!\\d)(20\\d\\d)(?!\\d)")
  if (!is.null(year)) return(months(as.integer(year[1]), 1, 12))
  c(NA_real_, NA_real_)
}

# `from` and `to` as days: "2019", "2019-03", "2019-03-15" or a Date; a
# month or year as `to` runs to its last day.
period_bound <- function(x, arg, end, call) {
  if (is.null(x)) return(NULL)
  if (inherits(x, "Date") && length(x) == 1 && !is.na(x)) return(x)
  if (inherits(x, "POSIXt") && length(x) == 1 && !is.na(x)) return(as.Date(x))
  bad <- function() {
    stop_arg(arg, paste0("must be NULL, a Date or one string \"YYYY\", ",
                         "\"YYYY-MM\" or \"YYYY-MM-DD\", not ",
                         if (is.character(x) && length(x) == 1) paste0("\"", x, "\"")
                         else describe(x)), call)
  }
  if (!is.character(x) || length(x) != 1 || is.na(x)) bad()
  parts <- regmatches(x, regexec("^(\\d{4})(?:-(\\d{2}))?(?:-(\\d{2}))?$", x))[[1]]
  if (length(parts) == 0) bad()
  y <- as.integer(parts[2])
  m <- if (nzchar(parts[3])) as.integer(parts[3]) else NA
  d <- if (nzchar(parts[4])) as.integer(parts[4]) else NA
  if (!is.na(m) && (m < 1 || m > 12)) bad()
  if (!is.na(d)) {
    day <- as.Date(sprintf("%04d-%02d-%02d", y, m, d), optional = TRUE)
    if (is.na(day)) bad()
    return(day)
  }
  if (is.na(m)) return(if (end) month_end(y, 12) else as.Date(sprintf("%04d-01-01", y)))
  if (end) month_end(y, m) else as.Date(sprintf("%04d-%02d-01", y, m))
}

kinds <- c("trips", "stations", "other")

# The listing of `city` as the data frame trip_files() returns, of the
# kinds asked and within the period.
city_files <- function(city, from, to, kind, url, call) {
  settings <- fetch_settings(call)
  address <- listing_address(city, url, call)
  listed <- read_listing(address, settings, call)
  name <- sub("^.*/", "", listed$key)
  period <- key_period(listed$key)
  files <- data.frame(name = name, url = listed$url, size = listed$size,
                      modified = listed$modified, etag = listed$etag,
                      kind = key_kind(city, listed$key),
                      period_start = period$start, period_end = period$end)
  files <- files[files$kind %in% kind, , drop = FALSE]
  if (!is.null(from)) files <- files[!is.na(files$period_end) & files$period_end >= from, , drop = FALSE]
  if (!is.null(to)) files <- files[!is.na(files$period_start) & files$period_start <= to, , drop = FALSE]
  files <- files[order(files$name, method = "radix"), , drop = FALSE]
  rownames(files) <- NULL
  files
}

check_kind <- function(kind, call) {
  if (!is.character(kind) || length(kind) == 0 || anyNA(kind) ||
      !all(kind %in% kinds)) {
    stop_arg("kind", paste0("must be one or more of \"trips\", \"stations\" ",
                            "and \"other\", not ", describe(kind)), call)
  }
  invisible(kind)
}

#' List the files a city publishes
#'
#' Reads the city's listing: for New York, Boston, Chicago and Washington DC
#' their S3 buckets, for London its S3-style listing (trip files lie under
#' `usage-stats/`), for Los Angeles and Philadelphia their data pages, whose
#' links to `.csv` and `.zip` files are taken. An S3 listing of more files
#' than one page holds is followed page by page. Nothing is downloaded.
#'
#' What a file is comes from its name: `"trips"` are the city's own trip
#' files (New York's bucket also holds Jersey City's, a system of its own,
#' which are `"other"`), `"stations"` are station lists and `"other"` is
#' everything else. The period is read from the name too: a month
#' (`201907-citibike-tripdata.zip`), a quarter (`Divvy_Trips_2019_Q1.zip`),
#' half a year (`Q3Q4`), a year (`2014-citibike-tripdata.zip`) or London's
#' week (`30Dec2020-05Jan2021`). A file matches `from` and `to` when its
#' period overlaps them; a file whose name gives no period matches only when
#' neither is given.
#'
#' @section Settings:
#' Each city's listing address is a row of the city table; the option
#' `cycledock.listing_url.<city>` (for example
#' `options(cycledock.listing_url.ny = "https://mirror.example/tripdata/")`)
#' or the `url` argument replaces it, for a mirror or a local copy (`file://`
#' addresses work). Further options: `cycledock.connect_timeout` (seconds to
#' connect, 30), `cycledock.stall_timeout` (seconds without a byte before a
#' transfer is given up, 60), `cycledock.retries` (further tries of a
#' time-out, a cut connection or a server error, 3) and
#' `cycledock.retry_wait` (seconds before the first retry, 1, doubled each
#' time). The user agent names the package and its version; proxies are
#' taken from the usual `https_proxy` and `http_proxy` variables.
#'
#' @param city One of `"ny"`, `"bo"`, `"ch"`, `"dc"`, `"lo"`, `"la"`, `"ph"`.
#' @param from,to `NULL` or the first and last day of the period wanted: a
#'   Date, or `"YYYY"`, `"YYYY-MM"` or `"YYYY-MM-DD"` (a month or a year as
#'   `to` runs to its end).
#' @param kind What to list: one or more of `"trips"`, `"stations"` and
#'   `"other"`.
#' @param url `NULL` or the address of the listing to read instead of the
#'   city's.
#' @return A data frame with one row per file, in name order: `name` (the
#'   file name), `url`, `size` (bytes; `NA` where a page does not say),
#'   `modified` (UTC), `etag` (`NA` where the listing gives none), `kind`,
#'   `period_start` and `period_end` (Dates).
#' @export
#' @examples
#' \dontrun{
#' # Needs the network: the files New York published for 2019.
#' trip_files("ny", from = "2019-01", to = "2019-12")
#' }
trip_files <- function(city, from = NULL, to = NULL, kind = "trips", url = NULL) {
  call <- sys.call()
  check_city(city, call)
  from <- period_bound(from, "from", FALSE, call)
  to <- period_bound(to, "to", TRUE, call)
  check_kind(kind, call)
  city_files(city, from, to, kind, url, call)
}

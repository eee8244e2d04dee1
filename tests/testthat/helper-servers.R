# Local web servers that imitate the cities' listings and file hosts, each
# a webfakes app in a child process on a free port of the loopback, stopped
# when the test ends.
#
# fake_bucket() serves an S3 bucket at /bucket/: its root answers the
# ListBucketResult listing of `objects` (a data frame of key and body, a
# list of raw vectors; or key and size for keys listed only), `page` keys
# at a time, paginated by markers ("marker") or continuation tokens
# ("token"), filtered by `prefix=`. Objects are served with Range requests.
# `modes` gives some keys a behaviour: "cut" (the first answer stops
# halfway), "flaky" (500 twice, then the file), "slow" (answers after ten
# seconds), "longer" (sends more bytes than listed), "missing" (404).
# `html` adds pages at /page/<name>: a named list of HTML texts, in which
# "{host}" stands for the server's address, or of lists of body, type and
# status. Every request is counted by path, at /counts.
fake_bucket <- function(objects, page = 1000, style = "marker", modes = list(),
                        html = list(), env = parent.frame()) {
  if (is.null(objects$body)) objects$body <- lapply(objects$size, function(n) raw(0))
  if (is.null(objects$size)) objects$size <- lengths(objects$body)
  objects$etag <- vapply(seq_len(nrow(objects)), function(i) {
    if (length(objects$body[[i]]) == 0) return(sprintf("%032x", i))
    file <- tempfile()
    on.exit(unlink(file))
    writeBin(objects$body[[i]], file)
    unname(tools::md5sum(file))
  }, character(1))
  app <- make_bucket_app(objects, page, style, modes, html)
  server <- webfakes::local_app_process(app, .local_envir = env)
  server
}

# How many requests each path had (as the server saw them).
request_counts <- function(server) {
  lines <- readLines(server$url("/counts"), warn = FALSE)
  if (length(lines) == 0) return(integer())
  parts <- strsplit(lines, "\t", fixed = TRUE)
  stats::setNames(as.integer(vapply(parts, `[`, "", 2)), vapply(parts, `[`, "", 1))
}

make_bucket_app <- function(objects, page, style, modes, html) {
  # Built in an environment of its own: the app is sent to the child.
  maker <- function(objects, page, style, modes, html) {
    seen <- new.env()
    count <- function(path) {
      seen[[path]] <- (if (is.null(seen[[path]])) 0 else seen[[path]]) + 1
      seen[[path]]
    }
    escape <- function(x) {
      x <- gsub("&", "&amp;", x, fixed = TRUE)
      x <- gsub("<", "&lt;", x, fixed = TRUE)
      gsub(">", "&gt;", x, fixed = TRUE)
    }
    listing <- function(req, res) {
      query <- req$query
      keys <- objects$key
      prefix <- query$prefix
      chosen <- if (is.null(prefix)) seq_along(keys) else which(startsWith(keys, prefix))
      after <- if (!is.null(query[["continuation-token"]])) {
        as.integer(query[["continuation-token"]])
      } else if (!is.null(query$marker)) {
        match(query$marker, keys[chosen], nomatch = 0L)
      } else 0L
      shown <- chosen[seq_along(chosen) > after][seq_len(min(page, max(length(chosen) - after, 0)))]
      shown <- shown[!is.na(shown)]
      more <- after + length(shown) < length(chosen)
      entries <- vapply(shown, function(i) sprintf(
        "<Contents><Key>%s</Key><LastModified>2023-02-0%dT10:20:30.000Z</LastModified><ETag>&quot;%s&quot;</ETag><Size>%.0f</Size><StorageClass>STANDARD</StorageClass></Contents>",
        escape(objects$key[i]), 1 + i %% 9, objects$etag[i], objects$size[i]), "")
      tail <- if (!more) "" else if (style == "token") {
        sprintf("<NextContinuationToken>%d</NextContinuationToken>", after + length(shown))
      } else ""
      res$set_type("application/xml")
      res$send(paste0(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
        "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">",
        "<Name>bucket</Name><MaxKeys>", page, "</MaxKeys><IsTruncated>",
        if (more) "true" else "false", "</IsTruncated>", tail,
        paste(entries, collapse = ""), "</ListBucketResult>"))
    }
    object <- function(req, res, key) {
      i <- match(key, objects$key)
      if (is.na(i)) return(res$set_status(404L)$send("no such key"))
      mode <- if (is.null(modes[[key]])) "" else modes[[key]]
      n <- count(key)
      body <- objects$body[[i]]
      if (mode == "missing") return(res$set_status(404L)$send("Not Found"))
      if (mode == "flaky" && n <= 2) return(res$set_status(500L)$send("try later"))
      if (mode == "slow") Sys.sleep(10)
      if (mode == "longer") body <- c(body, charToRaw("and more"))
      range <- req$get_header("Range")
      if_range <- req$get_header("If-Range")
      start <- 0
      if (!is.null(range) && (is.null(if_range) || identical(gsub("\"", "", if_range), objects$etag[i]))) {
        start <- as.numeric(sub("^bytes=(\\d+)-.*$", "\\1", range))
      }
      res$set_type("application/octet-stream")
      if (start > 0) {
        res$set_status(206L)
        res$set_header("Content-Range", sprintf("bytes %.0f-%.0f/%.0f", start,
                                                length(body) - 1, length(body)))
        body <- body[-seq_len(start)]
      }
      if (mode == "cut" && n == 1) {
        # Promises the whole file and closes the connection halfway.
        res$set_header("Content-Length", as.character(length(body)))
        return(res$send(body[seq_len(length(body) %/% 2)]))
      }
      res$send(body)
    }
    app <- webfakes::new_app()
    app$get("/counts", function(req, res) {
      paths <- ls(seen)
      res$set_type("text/plain")
      res$send(paste0(paths, "\t", vapply(paths, function(p) seen[[p]], 0), "\n", collapse = ""))
    })
    app$get(webfakes::new_regexp("^/bucket/(?<key>.*)$"), function(req, res) {
      key <- utils::URLdecode(req$params$key)
      if (key == "") {
        count(paste0("agent ", req$get_header("User-Agent")))
        count(paste0("listing ", req$query_string))
        return(listing(req, res))
      }
      object(req, res, key)
    })
    app$get(webfakes::new_regexp("^/page/(?<page>.*)$"), function(req, res) {
      page <- html[[req$params$page]]
      if (is.null(page)) return(res$set_status(404L)$send("Not Found"))
      if (is.character(page)) page <- list(body = page)
      host <- paste0("http://", req$get_header("Host"))
      res$set_status(if (is.null(page$status)) 200L else page$status)
      res$set_type(if (is.null(page$type)) "text/html" else page$type)
      res$send(gsub("{host}", host, page$body, fixed = TRUE))
    })
    app
  }
  environment(maker) <- new.env(parent = baseenv())
  maker(objects, page, style, modes, html)
}

bucket_url <- function(server) server$url("/bucket/")

# Fast retries and short time-outs for tests, reset when the test ends.
local_fetch_options <- function(..., env = parent.frame()) {
  withr::local_options(list(cycledock.retry_wait = 0.01,
                            cycledock.stall_timeout = 10, ...), .local_envir = env)
}

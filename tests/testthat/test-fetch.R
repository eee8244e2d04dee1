# Listing, downloading and storing the cities' files, against local servers
# that imitate the cities' listings and file hosts (helper-servers.R).

skip_if_not_installed("webfakes")

listed_only <- function(keys) data.frame(key = sort(keys, method = "radix"), size = 100)

test_that("an S3 listing is read page by page, in both pagination styles", {
  keys <- sprintf("k%04d-citibike-tripdata.zip", 1:2500)
  for (style in c("marker", "token")) {
    server <- fake_bucket(listed_only(keys), page = 1000, style = style)
    files <- trip_files("ny", url = bucket_url(server))
    expect_equal(files$name, keys)
    expect_equal(files$url, paste0(bucket_url(server), keys))
    expect_equal(files$size, rep(100, 2500))
    expect_match(files$etag, "^[0-9a-f]{32}$")
    expect_s3_class(files$modified, "POSIXct")
    expect_false(anyNA(files$modified))
    counts <- request_counts(server)
    pages <- names(counts)[startsWith(names(counts), "listing")]
    expect_length(pages, 3)
    expect_true(all(counts[pages] == 1))
    if (style == "token") expect_match(pages[-1], "list-type=2&continuation-token=")
    if (style == "marker") expect_match(pages[-1], "^listing marker=k")
  }
  # The user agent names the package and its version.
  agent <- names(counts)[startsWith(names(counts), "agent")]
  expect_equal(agent, paste0("agent cycledock/", packageVersion("cycledock"),
                             " (R package)"))
})

test_that("a prefix listing keeps its prefix on every page, and names with spaces are escaped", {
  keys <- c(sprintf("usage-stats/%dJourneyDataExtract0%dJan2020-0%dJan2020.csv", 1:5, 1:5, 2:6),
            "usage-stats/1. Journey Data Extract 01Jan-05Jan13.csv", "other/x.csv")
  server <- fake_bucket(listed_only(keys), page = 2)
  files <- trip_files("lo", url = paste0(bucket_url(server), "?prefix=usage-stats/"))
  expect_equal(nrow(files), 6)
  expect_true("1. Journey Data Extract 01Jan-05Jan13.csv" %in% files$name)
  expect_true(paste0(bucket_url(server), "usage-stats/1.%20Journey%20Data%20Extract%2001Jan-05Jan13.csv")
              %in% files$url)
  pages <- grep("^listing", names(request_counts(server)), value = TRUE)
  expect_length(pages, 3)
  expect_match(pages, "^listing prefix=usage-stats/")
})

test_that("what a listed file is and its period come from its name", {
  cases <- read.csv(text = "
city,key,kind,start,end
ny,201907-citibike-tripdata.zip,trips,2019-07-01,2019-07-31
ny,2014-citibike-tripdata.zip,trips,2014-01-01,2014-12-31
ny,202401-citibike-tripdata.csv.zip,trips,2024-01-01,2024-01-31
ny,JC-202101-citibike-tripdata.csv.zip,other,2021-01-01,2021-01-31
ny,index.html,other,,
bo,202301-bluebikes-tripdata.zip,trips,2023-01-01,2023-01-31
bo,201801_hubway_tripdata.zip,trips,2018-01-01,2018-01-31
bo,hubway_Trips_2011.csv,trips,2011-01-01,2011-12-31
bo,Hubway_Stations_2011_2016.csv,stations,2011-01-01,2016-12-31
ch,Divvy_Trips_2019_Q1.zip,trips,2019-01-01,2019-03-31
ch,Divvy_Trips_2016_Q3Q4.zip,trips,2016-07-01,2016-12-31
ch,202301-divvy-tripdata.zip,trips,2023-01-01,2023-01-31
ch,Divvy_Stations_2017_Q1Q2.zip,stations,2017-01-01,2017-06-30
ch,Divvy_Stations_Trips_2013.zip,trips,2013-01-01,2013-12-31
dc,202301-capitalbikeshare-tripdata.zip,trips,2023-01-01,2023-01-31
dc,2011-capitalbikeshare-tripdata.zip,trips,2011-01-01,2011-12-31
lo,usage-stats/246JourneyDataExtract30Dec2020-05Jan2021.csv,trips,2020-12-30,2021-01-05
lo,usage-stats/01aJourneyDataExtract10Jan16-23Jan16.csv,trips,2016-01-10,2016-01-23
lo,usage-stats/1. Journey Data Extract 28Dec-05Jan13.csv,trips,2012-12-28,2013-01-05
lo,usage-stats/cyclehireusagestats-2014.zip,trips,2014-01-01,2014-12-31
lo,maps/202001-stations.csv,stations,2020-01-01,2020-01-31
", colClasses = "character")
  server <- fake_bucket(listed_only(c(cases$key, "usage-stats/")))
  for (city in unique(cases$city)) {
    want <- cases[cases$city == city, ]
    files <- trip_files(city, kind = c("trips", "stations", "other"),
                        url = bucket_url(server))
    got <- files[match(sub("^.*/", "", want$key), files$name), ]
    expect_equal(got$kind, want$kind, label = paste(city, "kinds"))
    expect_equal(got$period_start, as.Date(ifelse(want$start == "", NA, want$start)),
                 label = paste(city, "starts"))
    expect_equal(got$period_end, as.Date(ifelse(want$end == "", NA, want$end)),
                 label = paste(city, "ends"))
    expect_true(all(trip_files(city, url = bucket_url(server))$kind == "trips"))
    expect_false("" %in% files$name)  # a folder is no file
  }

  # A period is matched by overlap; a name without one is left out.
  withr::local_options(cycledock.listing_url.lo = bucket_url(server))
  expect_equal(trip_files("lo", from = "2021-01", to = "2021-01")$name,
               "246JourneyDataExtract30Dec2020-05Jan2021.csv")
  expect_equal(trip_files("lo", to = as.Date("2013-01-01"))$name,
               "1. Journey Data Extract 28Dec-05Jan13.csv")
  expect_equal(trip_files("lo", from = "2014")$name,
               c("01aJourneyDataExtract10Jan16-23Jan16.csv",
                 "246JourneyDataExtract30Dec2020-05Jan2021.csv",
                 "cyclehireusagestats-2014.zip"))
})

test_that("HTML pages' relative and absolute links are resolved", {
  page <- paste0(
    "<html><body><a href='files/metro-trips-2021-q1.zip'>Q1</a>",
    "<a href='/data/metro-bike-share-trips-2021-q2.zip?version=3'>Q2</a>",
    "<a href='{host}/bucket/metro-trips-2020-q4.zip'>Q4</a>",
    "<a href='../up/metro-bike-share-stations-2021-04-01.csv'>stations</a>",
    "<a href='about.html'>about</a><a href='mailto:data@example.org'>mail</a>",
    "<a href='file:///etc/passwd.csv'>local</a>",
    "<a href=' https://example.org/la_metro_trips_Q3_2019.zip '>Q3</a></body></html>")
  zip <- readBin(example_files("ny")[grepl("zip$", example_files("ny"))], "raw", 1e6)
  ph <- paste0(
    "<html><head><title>Data</title></head><body><ul>",
    "<li><a href=\"../wp-content/uploads/2021/07/indego-trips-2021-q2.zip\">Q2</a></li>",
    "<li><a href=\"//cdn.example.org/uploads/Indego_Trips_2015Q3.zip\">2015 Q3</a></li>",
    "<li><a href=\"https://example.org/indego-stations-2021-07-01.csv\">stations</a></li>",
    "<li><a href=\"#top\">top</a></li></ul></body></html>")
  server <- fake_bucket(data.frame(key = "metro-trips-2020-q4.zip", body = I(list(zip))),
                        html = list("la/data/" = page, "ph/about/data/" = ph))
  host <- sub("/$", "", server$url("/"))
  files <- trip_files("ph", kind = c("trips", "stations", "other"),
                      url = server$url("/page/ph/about/data/"))
  expect_equal(files$url, c("http://cdn.example.org/uploads/Indego_Trips_2015Q3.zip",
                            "https://example.org/indego-stations-2021-07-01.csv",
                            paste0(host, "/page/ph/about/wp-content/uploads/2021/07/indego-trips-2021-q2.zip")))
  expect_equal(files$kind, c("trips", "stations", "trips"))
  expect_equal(files$period_end, as.Date(c("2015-09-30", "2021-07-31", "2021-06-30")))

  url <- server$url("/page/la/data/")
  files <- trip_files("la", kind = c("trips", "stations", "other"), url = url)
  expect_equal(files$url, c("https://example.org/la_metro_trips_Q3_2019.zip",
                            paste0(host, "/page/la/up/metro-bike-share-stations-2021-04-01.csv"),
                            paste0(host, "/data/metro-bike-share-trips-2021-q2.zip?version=3"),
                            paste0(host, "/bucket/metro-trips-2020-q4.zip"),
                            paste0(host, "/page/la/data/files/metro-trips-2021-q1.zip")))
  expect_equal(files$kind, c("trips", "stations", "trips", "trips", "trips"))
  expect_equal(files$period_start, as.Date(c("2019-07-01", "2021-04-01", "2021-04-01",
                                             "2020-10-01", "2021-01-01")))
  expect_true(all(is.na(files$size)))

  # Files of a page have no listed size: they are taken as they come.
  dir <- withr::local_tempdir()
  got <- download_trips("la", dir, files = "metro-trips-2020-q4.zip", url = url, quiet = TRUE)
  expect_equal(got$status, "downloaded")
  expect_identical(readBin(file.path(dir, "metro-trips-2020-q4.zip"), "raw", 1e6), zip)
})

test_that("a listing that cannot be read is an error naming its url and the cause", {
  local_fetch_options(cycledock.retries = 0)
  cut <- "<?xml version=\"1.0\"?><ListBucketResult><IsTruncated>false</IsTruncated><Contents><Key>2019"
  server <- fake_bucket(listed_only("x.zip"), html = list(
    forbidden = list(status = 403L, type = "application/xml",
                     body = "<Error><Code>AccessDenied</Code></Error>"),
    text = list(type = "text/plain", body = "hello"),
    cut = list(type = "application/xml", body = cut),
    other = list(type = "application/xml", body = "<?xml version=\"1.0\"?><feed/>"),
    endless = list(type = "application/xml", body = paste0(
      "<?xml version=\"1.0\"?><ListBucketResult><IsTruncated>true</IsTruncated>",
      "</ListBucketResult>"))))
  closed <- webfakes::local_app_process(webfakes::new_app())
  refused <- closed$url("/")
  closed$stop()
  cases <- list(
    list(server$url("/page/absent"), "HTTP 404 \\(Not Found\\)"),
    list(server$url("/page/forbidden"), "HTTP 403 \\(Forbidden\\)"),
    list(server$url("/page/text"), "neither a bucket listing nor an HTML page \\(content type text/plain"),
    list(server$url("/page/cut"), "not complete XML \\(cut short\\?\\)"),
    list(server$url("/page/other"), "not a bucket listing \\(its root is <feed>\\)"),
    list(server$url("/page/endless"), "more follow but names neither a next page"),
    list(refused, "cannot read the listing .*: .*([Cc]onnect|refused)"))
  for (case in cases) {
    err <- expect_error(trip_files("ny", url = case[[1]]), class = "cycledock_error")
    expect_match(conditionMessage(err), paste0("cannot read the listing ", case[[1]], ": "),
                 fixed = TRUE)
    expect_match(conditionMessage(err), case[[2]])
  }
})

# Archives of the package's examples and distinct bytes, for downloads.
example_zip <- function() {
  readBin(example_files("ny")[grepl("zip$", example_files("ny"))], "raw", 1e6)
}
some_bytes <- function(n, seed) {
  withr::with_seed(seed, as.raw(sample(0:255, n, replace = TRUE)))
}
on_disk <- function(dir) sort(list.files(dir, all.files = TRUE, no.. = TRUE))

test_that("downloads resume a cut transfer, retry server errors and report every failure", {
  local_fetch_options()
  damaged <- example_zip()
  damaged[length(damaged) - 10:30] <- as.raw(0)  # into the central directory
  objects <- data.frame(key = c("201901-citibike-tripdata.zip", "201902-citibike-tripdata.csv",
                                "201903-citibike-tripdata.csv", "201904-citibike-tripdata.csv",
                                "201905-citibike-tripdata.csv", "201906-citibike-tripdata.zip"))
  objects$body <- list(example_zip(), some_bytes(200000, 1), some_bytes(3000, 2),
                       some_bytes(3000, 3), some_bytes(3000, 4), damaged)
  modes <- list("201901-citibike-tripdata.zip" = "cut", "201902-citibike-tripdata.csv" = "flaky",
                "201904-citibike-tripdata.csv" = "longer", "201905-citibike-tripdata.csv" = "missing")
  server <- fake_bucket(objects, modes = modes)
  dir <- file.path(withr::local_tempdir(), "new", "ny")

  expect_warning(
    got <- download_trips("ny", dir, url = bucket_url(server), quiet = TRUE),
    "could not download 3 files", class = "cycledock_warning")
  expect_equal(got$status, c("downloaded", "downloaded", "downloaded", "failed", "failed", "failed"))
  expect_equal(got$file, file.path(dir, objects$key))
  failed <- got$status == "failed"
  expect_match(got$note[failed], paste0("^", bucket_url(server), ".*: "))
  expect_match(got$note[4], "the file is 3008 bytes, the listing says 3000")
  expect_match(got$note[5], "HTTP 404 \\(Not Found\\)$")
  expect_match(got$note[6], "the zip archive is damaged")

  # Complete and byte-identical; the cut file was asked twice (the second a
  # Range request), the failing one three times; nothing of a failure stays.
  for (i in 1:3) {
    expect_identical(readBin(got$file[i], "raw", 1e6), objects$body[[i]])
  }
  counts <- request_counts(server)
  expect_equal(unname(counts[objects$key[1:2]]), c(2, 3))
  expect_equal(on_disk(dir), sort(c(".cycledock-downloads", objects$key[1:3])))

  # A second call finds the complete files and fails the same way.
  expect_warning(
    again <- download_trips("ny", dir, url = bucket_url(server), quiet = TRUE),
    "could not download 3 files")
  expect_equal(again$status[1:3], rep("already present", 3))
  expect_equal(unname(request_counts(server)[objects$key[1:3]]), c(2, 3, 1))
})

test_that("a server that stalls past the time-out fails its file, and a later call resumes a part", {
  local_fetch_options(cycledock.stall_timeout = 1, cycledock.retries = 0)
  body <- some_bytes(50000, 5)
  key <- "201902-citibike-tripdata.csv"
  slow <- fake_bucket(data.frame(key = key, body = I(list(body))), modes = stats::setNames(list("slow"), key))
  dir <- withr::local_tempdir()
  started <- Sys.time()
  expect_warning(got <- download_trips("ny", dir, url = bucket_url(slow), quiet = TRUE),
                 "could not download 1 file")
  expect_lt(as.numeric(difftime(Sys.time(), started, units = "secs")), 8)
  expect_match(got$note, "(too slow|[Tt]imeout)")
  expect_equal(on_disk(dir), character())

  cut <- fake_bucket(data.frame(key = key, body = I(list(body))), modes = stats::setNames(list("cut"), key))
  expect_warning(got <- download_trips("ny", dir, url = bucket_url(cut), quiet = TRUE),
                 "could not download 1 file")
  expect_match(got$note, "transfer closed")
  # The first half waits under a hidden name, not the file's own, beside the
  # ETag it was begun with.
  expect_equal(on_disk(dir), paste0(".", key, c(".part", ".part-etag")))
  expect_equal(file.size(file.path(dir, paste0(".", key, ".part"))), 25000)

  got <- download_trips("ny", dir, url = bucket_url(cut), quiet = TRUE)
  expect_equal(got$status, "downloaded")
  expect_identical(readBin(got$file, "raw", 1e6), body)
  expect_equal(on_disk(dir), c(".cycledock-downloads", key))
})

test_that("an interrupted download leaves no file under its own name", {
  body <- some_bytes(50000, 6)
  key <- "201902-citibike-tripdata.csv"
  slow <- fake_bucket(data.frame(key = key, body = I(list(body))),
                      modes = stats::setNames(list("slow"), key))
  dir <- withr::local_tempdir()
  ended <- interrupt_r_call(sprintf(
    "message('fetching'); download_trips('ny', %s, url = %s, quiet = TRUE)",
    deparse(dir), deparse(bucket_url(slow))), "fetching")
  expect_equal(ended$outcome, "interrupted")
  expect_false(file.exists(file.path(dir, key)))
})

test_that("a part of a file since re-published is begun again, not continued", {
  local_fetch_options(cycledock.retries = 0)
  key <- "201901-citibike-tripdata.csv"
  before <- fake_bucket(data.frame(key = key, body = I(list(some_bytes(20000, 1)))),
                        modes = stats::setNames(list("cut"), key))
  dir <- withr::local_tempdir()
  expect_warning(download_trips("ny", dir, url = bucket_url(before), quiet = TRUE))
  expect_true(file.exists(file.path(dir, paste0(".", key, ".part"))))
  after <- fake_bucket(data.frame(key = key, body = I(list(some_bytes(20000, 2)))))
  got <- download_trips("ny", dir, url = bucket_url(after), quiet = TRUE)
  expect_equal(got$status, "downloaded")
  expect_identical(readBin(got$file, "raw", 1e6), some_bytes(20000, 2))
  expect_equal(on_disk(dir), c(".cycledock-downloads", key))
})

test_that("a local copy of a listing is read from its folder", {
  local_fetch_options()
  copy <- withr::local_tempdir()
  body <- some_bytes(5000, 7)
  writeBin(body, file.path(copy, "201901-citibike-tripdata.csv"))
  writeLines(c("<?xml version=\"1.0\"?><ListBucketResult><IsTruncated>false</IsTruncated>",
               "<Contents><Key>201901-citibike-tripdata.csv</Key><Size>5000</Size>",
               sprintf("<ETag>\"%s\"</ETag></Contents></ListBucketResult>",
                       tools::md5sum(file.path(copy, "201901-citibike-tripdata.csv")))),
             file.path(copy, "listing.xml"))
  withr::local_options(cycledock.listing_url.ny = paste0("file://", copy, "/listing.xml"))
  dir <- withr::local_tempdir()
  got <- download_trips("ny", dir, quiet = TRUE)
  expect_equal(got$status, "downloaded")
  expect_identical(readBin(got$file, "raw", 1e6), body)
})

test_that("a re-published file is downloaded again; a changed file of the same size too", {
  local_fetch_options()
  key <- "201901-citibike-tripdata.csv"
  first <- fake_bucket(data.frame(key = key, body = I(list(some_bytes(1000, 1)))))
  dir <- withr::local_tempdir()
  download_trips("ny", dir, url = bucket_url(first), quiet = TRUE)
  second <- fake_bucket(data.frame(key = key, body = I(list(some_bytes(1000, 2)))))
  got <- download_trips("ny", dir, url = bucket_url(second), quiet = TRUE)
  expect_equal(got$status, "downloaded")
  expect_identical(readBin(got$file, "raw", 1e6), some_bytes(1000, 2))
  expect_equal(download_trips("ny", dir, url = bucket_url(second), quiet = TRUE)$status,
               "already present")

  # A file put there by hand is checked against the listing's MD5.
  other <- withr::local_tempdir()
  writeBin(some_bytes(1000, 3), file.path(other, key))
  expect_equal(download_trips("ny", other, url = bucket_url(second), quiet = TRUE)$status,
               "downloaded")
  writeBin(some_bytes(1000, 2), file.path(other, key))
  unlink(file.path(other, ".cycledock-downloads"))
  expect_equal(download_trips("ny", other, url = bucket_url(second), quiet = TRUE)$status,
               "already present")
})

test_that("download_stations() takes the listed station lists, and addresses as given", {
  local_fetch_options()
  objects <- data.frame(key = c("Divvy_Stations_2017_Q1Q2.zip", "Divvy_Trips_2017_Q1Q2.zip",
                                "Capital_Bike_Share_Locations.csv"))
  objects$body <- list(example_zip(), example_zip(), charToRaw("TERMINAL_NUMBER\n"))
  server <- fake_bucket(objects)
  dir <- withr::local_tempdir()
  got <- download_stations("ch", dir, url = bucket_url(server), quiet = TRUE)
  expect_equal(got$name, "Divvy_Stations_2017_Q1Q2.zip")
  got <- download_stations("dc", dir, quiet = TRUE,
                           files = paste0(bucket_url(server), "Capital_Bike_Share_Locations.csv"))
  expect_equal(got$status, "downloaded")
  expect_equal(on_disk(dir), c(".cycledock-downloads", "Capital_Bike_Share_Locations.csv",
                               "Divvy_Stations_2017_Q1Q2.zip"))
})

test_that("sync_trips() stores what it downloads, and a second call does nothing", {
  local_fetch_options()
  examples <- example_files("ny")[c(1, 3)]
  objects <- data.frame(key = c("201307-citibike-tripdata.csv", "201510-citibike-tripdata.csv",
                                "201601-citibike-tripdata.csv"))
  objects$body <- c(lapply(examples, readBin, what = "raw", n = 1e7), list(raw(10)))
  server <- fake_bucket(objects, modes = list("201601-citibike-tripdata.csv" = "missing"))
  dir <- withr::local_tempdir()
  db <- withr::local_tempfile(fileext = ".sqlite")

  # Nothing that fails reaches the database: with only the failing file,
  # no database is made.
  expect_warning(none <- sync_trips(db, "ny", dir, from = "2016", url = bucket_url(server),
                                    quiet = TRUE), "could not download 1 file")
  expect_null(none$stored)
  expect_false(file.exists(db))

  expect_warning(first <- sync_trips(db, "ny", dir, url = bucket_url(server), quiet = TRUE),
                 "could not download 1 file")
  expect_equal(first$downloads$status, c("downloaded", "downloaded", "failed"))
  expect_equal(first$stored$file, objects$key[1:2])
  expect_true(all(first$stored$stored > 0))
  trips <- function(path = db) {
    con <- DBI::dbConnect(RSQLite::SQLite(), path)
    on.exit(DBI::dbDisconnect(con))
    DBI::dbGetQuery(con, "SELECT count(*) AS n FROM trips")$n
  }
  stored <- trips()
  expect_equal(stored, sum(first$stored$stored))

  expect_warning(second <- sync_trips(db, "ny", dir, url = bucket_url(server), quiet = TRUE),
                 "could not download 1 file")
  expect_equal(second$downloads$status, c("already present", "already present", "failed"))
  expect_true(all(second$stored$stored == 0))
  expect_equal(trips(), stored)
  expect_equal(unname(request_counts(server)[objects$key[1:2]]), c(1, 1))

  # The folder itself stores the same, without a word of the download record.
  other <- withr::local_tempfile(fileext = ".sqlite")
  said <- capture_messages(store_trips(other, dir, "ny"))
  expect_no_match(said, "cycledock-downloads")
  expect_equal(trips(other), stored)

  # Not quiet: the closing messages say what was done.
  expect_message(download_trips("ny", dir, url = bucket_url(server), from = "2020"),
                 "the listing of \"ny\" names no trip files to download")
  said <- capture_messages(suppressWarnings(sync_trips(db, "ny", dir, url = bucket_url(server))))
  expect_match(said, "downloaded 0 files of \"ny\" into .*, 2 already present, 1 failed",
               all = FALSE)
  expect_match(said, "nothing new to store for \"ny\"", all = FALSE)
})

test_that("arguments and settings are checked before anything is fetched", {
  dir <- withr::local_tempdir()
  writeLines("x", file.path(dir, "a-file"))
  cases <- list(
    list(quote(trip_files("xx")), "^`city` must be one of"),
    list(quote(trip_files("ny", from = "2019-13")), "^`from` must be NULL, a Date or one string"),
    list(quote(trip_files("ny", to = 2019)), "^`to` must be NULL"),
    list(quote(trip_files("ny", kind = "maps")), "^`kind` must be one or more"),
    list(quote(trip_files("ny", url = "")), "^`url` must be one non-empty"),
    list(quote(download_trips("ny", file.path(dir, "a-file"))), "^`dir` is a file, not a folder"),
    list(quote(download_trips("ny", dir, quiet = NA)), "^`quiet` must be TRUE or FALSE"),
    list(quote(sync_trips(NA, "ny", dir)), "^`db` must be one non-empty"))
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "cycledock_error")
  }
  withr::local_options(cycledock.retries = -1)
  expect_error(trip_files("ny"), "^`options\\(cycledock.retries\\)` must be one number",
               class = "cycledock_error")
})

test_that("files not in the listing are named", {
  local_fetch_options()
  server <- fake_bucket(listed_only("201901-citibike-tripdata.zip"))
  expect_error(download_trips("ny", withr::local_tempdir(), files = c("a.zip", "b.zip"),
                              url = bucket_url(server)),
               "`files` names files the listing of \"ny\" does not hold: a.zip, b.zip",
               class = "cycledock_error")
})

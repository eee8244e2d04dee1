# Stores every excerpt of published trip files under every city code, each
# into a fresh database, and prints one tab-separated line per try: file,
# city, outcome (stored, refused or error), rows stored, files recorded, a
# digest of the stored trips and the message. The excerpts are read where
# they lie and never copied.
#   Rscript bench/wrong-city.R [LIB] [REALDATA]
# LIB: the library holding the cycledock build to try (default: the usual
# library path); REALDATA: the folder of excerpts (default ../shared/realdata
# beside the repository, or $CYCLEDOCK_REALDATA). Without it, nothing runs.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1 && nzchar(args[1])) args[1] else NULL
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))))
realdata <- if (length(args) >= 2) {
  args[2]
} else {
  Sys.getenv("CYCLEDOCK_REALDATA", file.path(here, "..", "..", "shared", "realdata"))
}
if (!dir.exists(realdata)) {
  message("no excerpts at ", realdata, ": nothing to try")
  quit(status = 0)
}
suppressPackageStartupMessages(library(cycledock, lib.loc = lib))

files <- list.files(realdata, pattern = "\\.csv$", full.names = TRUE)
station_list <- grep("stations", files, value = TRUE)
files <- setdiff(files, station_list)
dc <- read.csv(station_list, colClasses = "character", fileEncoding = "UTF-8-BOM")
dc <- data.frame(id = dc$TERMINAL_NUMBER, name = dc$ADDRESS,
                 lon = dc$LONGITUDE, lat = dc$LATITUDE)

query <- function(db, sql) {
  con <- DBI::dbConnect(RSQLite::SQLite(), db)
  on.exit(DBI::dbDisconnect(con))
  DBI::dbGetQuery(con, sql)
}

cat("file\tcity\toutcome\trows\trecorded\tdigest\tmessage\n")
for (file in files) {
  for (city in cities()$code) {
    db <- tempfile(fileext = ".sqlite")
    create_db(db)
    if (city == "dc") import_stations(db, dc, "dc")
    message <- ""
    outcome <- tryCatch({
      suppressMessages(store_trips(db, file, city, index = FALSE, quiet = TRUE))
      "stored"
    }, error = function(e) {
      message <<- gsub("[\t\n]", " ", conditionMessage(e))
      if (grepl("trip file, not a", message, fixed = TRUE)) "refused" else "error"
    })
    trips <- query(db, "SELECT * FROM trips ORDER BY id")
    recorded <- query(db, "SELECT COUNT(*) AS n FROM datafiles")$n
    digest <- if (nrow(trips) == 0) "-" else {
      out <- tempfile()
      write.table(trips, out, sep = "\t", row.names = FALSE, col.names = FALSE)
      unname(tools::md5sum(out))
    }
    cat(basename(file), city, outcome, nrow(trips), recorded, digest,
        substr(message, 1, 160), sep = "\t")
    cat("\n")
    unlink(db)
  }
}

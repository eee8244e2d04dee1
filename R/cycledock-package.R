#' cycledock: bike-share trip histories in one SQLite database
#'
#' cycledock reads the public trip files of seven bike-share systems and
#' stores them in one SQLite database with the tables `trips`, `stations` and
#' `datafiles`, and the analysis-ready views `trips_clean` and
#' `stations_clean` beside them. [store_trips()] does the whole job for one
#' city; [read_trips()] and [db_summary()] read the result back;
#' [dc_station_list()] reads the DC station list. The other functions are the
#' single steps that [store_trips()] is built from.
#'
#' The cities and their codes are the rows of [cities()].
#'
#' @keywords internal
#' @useDynLib cycledock, .registration = TRUE
#' @importFrom Rcpp sourceCpp
"_PACKAGE"

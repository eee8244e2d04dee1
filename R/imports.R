# DBI and RSQLite are called with `::`; utils for unzip().
#' @importFrom DBI dbConnect
#' @importFrom RSQLite SQLite
#' @importFrom utils unzip
NULL

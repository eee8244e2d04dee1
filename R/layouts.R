# The layout of each trip file, by the core's one rule: a name of the layout
# table, or an error of class "cycledock_error" for a file of another city.
file_layouts <- function(paths, city, call = sys.call(-1)) {
  tryCatch(rcpp_file_layouts(paths, city), error = function(e) {
    stop(structure(class = c("cycledock_error", "error", "condition"),
                   list(message = conditionMessage(e), call = call)))
  })
}

# The layout of each trip file, by the core's one rule: a name of the layout
# table. A file of another city's layout is refused (std::runtime_error)
# before anything is read further or written.
file_layouts <- function(paths, city) {
  rcpp_file_layouts(paths, city)
}

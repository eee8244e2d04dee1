# The layout of each trip file, by the core's one rule: a name of the layout
# table. A file of another city's layout is refused (std::runtime_error)
# before anything is read further or written.
file_layouts <- function(paths, city) {
  rcpp_file_layouts(paths, city)
}

# The layout of each input of trip_inputs(). An archive member's first line
# is copied, byte for byte, into a temporary file of the member's name, so
# that the core reads the header it would import.
input_layouts <- function(inputs, city) {
  paths <- inputs$source
  members <- which(!is.na(inputs$member))
  if (length(members) > 0) {
    folder <- tempfile("cycledock-headers-")
    on.exit(unlink(folder, recursive = TRUE), add = TRUE)
    for (i in members) {
      dir.create(file.path(folder, i), recursive = TRUE)
      paths[i] <- file.path(folder, i, inputs$name[i])
      writeBin(first_line_bytes(inputs$source[i], inputs$member[i]), paths[i])
    }
  }
  file_layouts(paths, city)
}

first_line_bytes <- function(archive, member) {
  con <- unz(archive, member, "rb")
  on.exit(close(con))
  bytes <- readBin(con, "raw", 1048576)
  end <- match(as.raw(10L), bytes)
  if (is.na(end)) bytes else bytes[seq_len(end)]
}

# The layout of each input of trip_inputs() (archive members read in place),
# by the core's one rule: a name of the layout table. A file of another
# city's layout is refused (std::runtime_error) before anything is read
# further or written.
input_layouts <- function(inputs, city) {
  rcpp_file_layouts(inputs$source, member_names(inputs),
                    member_names(inputs, "shown"), city)
}

# Each input's archive member (or its name for messages, `column` "shown")
# as the core takes it: "" for a plain file.
member_names <- function(inputs, column = "member") {
  member <- inputs[[column]]
  member[is.na(member)] <- ""
  member
}

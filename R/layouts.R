# Each input's archive member (or its name for messages, `column` "shown")
# as the core takes it: "" for a plain file.
member_names <- function(inputs, column = "member") {
  member <- inputs[[column]]
  member[is.na(member)] <- ""
  member
}

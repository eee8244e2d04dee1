# Zip archives read in place by the core: nothing is unpacked to disk.

# The trip files of `archive` in name order (archives inside it listed in
# place of their names; folders, `__MACOSX/` twins, hidden members,
# symbolic links and other files passed over and named through `say`), as a
# data frame:
# `member` is each name as the archive stores it, to be handed back to the
# core unchanged (marked "bytes" when it is not UTF-8, so that R never
# re-encodes it); `name` is its base name in UTF-8 (names that are not
# UTF-8 read as CP437, the zip default), for records, and `shown` the
# whole name in UTF-8, for messages.
archive_members <- function(archive, call = sys.call(-1), say = message) {
  listing <- tryCatch(rcpp_archive_members(archive), error = function(e) {
    stop_arg("files", paste0("names an archive that cannot be read: ",
                             conditionMessage(e)), call)
  })
  if (length(listing$passed_over) > 0) {
    say("not reading archive members that are not trip files in ",
        shown_names(archive), ": ", name_list(listing$passed_over))
  }
  if (length(listing$member) == 0) {
    stop_arg("files", paste0("names an archive without .csv files: ", archive),
             call)
  }
  data.frame(member = listing$member, name = listing$base_name,
             shown = listing$utf8_name)
}

# File names as UTF-8 for messages and records, whatever their bytes.
shown_names <- function(x) rcpp_utf8_names(x)

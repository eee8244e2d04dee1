# The city table as R sees it: one row per city, each with a zone R knows,
# example files of its own layouts and a positional reader for the rest.

test_that("every city has a zone, a layout of its own and a positional row", {
  table <- cities()
  expect_false(anyDuplicated(table$code) > 0)
  expect_true(all(table$time_zone %in% OlsonNames()))
  expect_true(all(table$seconds_per_unit > 0))
  core <- routine("rcpp_city_table")
  for (i in seq_len(nrow(core))) {
    city <- core$code[i]
    files <- grep("\\.csv$", example_files(city), value = TRUE)
    none <- rep("", length(files))
    layouts <- routine("rcpp_file_layouts", files, none, none, city)
    expect_true(any(layouts != core$positional_layout[i]), label = city)
    # (DC's positional reader takes its column order from "Start Station".)
    unknown <- local_trip_file(c("no such header,Start Station", "1,2"))
    expect_identical(routine("rcpp_file_layouts", unknown, "", "", city),
                     core$positional_layout[i])
  }
})

test_that("the README's city table is the city table", {
  readme <- file.path(testthat::test_path(), "..", "..", "README.md")
  skip_if_not(file.exists(readme), "no README beside the tests")
  lines <- readLines(readme)
  top <- grep("^\\| code \\| city \\|", lines)
  expect_length(top, 1)
  end <- which(!startsWith(lines, "|") & seq_along(lines) > top)[1]
  rows <- lines[(top + 2):(end - 1)]
  cells <- strsplit(sub("^\\| ", "", rows), " \\| ")
  expect_identical(gsub('[`"]', "", vapply(cells, `[`, "", 1)), cities()$code)
  expect_identical(vapply(cells, `[`, "", 2), cities()$name)
  expect_identical(gsub("`", "", vapply(cells, `[`, "", 3)), cities()$time_zone)
})

# Damaged input that once stored rows wrong without an error: line ends,
# blank lines before the header, a repeated header, files cut inside their
# header, for every layout of the example files and both thread settings.

test_that("line ends, blank lines and repeated headers store what the clean file stores", {
  for (sample in layout_samples()) {
    lines <- sample$lines
    header <- lines[1]
    data <- lines[-1]
    like <- list(
      "blank lines before the header" = joined(c("", "", header, data)),
      "CR line ends" = joined(lines, "\r"),
      "CRLF line ends" = joined(lines, "\r\n"),
      "a repeated header" = joined(c(header, data[1:2], header, data[-(1:2)])),
      "a repeated header with a BOM" = c(joined(c(header, data[1:2])),
                                         as.raw(c(0xef, 0xbb, 0xbf)),
                                         joined(c(header, data[-(1:2)])))
    )
    for (threads in 1:2) {
      reference <- store_quietly(write_bytes(joined(lines), environment()),
                                 sample$city, threads)
      for (case in names(like)) {
        label <- paste(sample$file, case, "threads", threads)
        got <- store_quietly(write_bytes(like[[case]], environment()),
                             sample$city, threads)
        expect_identical(got$trips, reference$trips, label = label)
        expect_identical(got$report$stored, reference$report$stored,
                         label = label)
        expect_equal(got$report$repeated_header,
                     if (grepl("repeated", case)) 1 else 0, label = label)
      }
    }
  }
})

test_that("a London worked example is stored", {
  db <- import_lines(c(
    "Rental Id,Duration,Bike Id,End Date,EndStation Id,EndStation Name,Start Date,StartStation Id,StartStation Name",
    '40001,720,8123,05/01/2015 09:12,217,"Sample Road, North Side",05/01/2015 09:00,301,Sample Street'
  ), "lo")
  expect_identical(attr(db, "count"), 1L)
  expect_equal(nrow(stored_trips(db)), 1)
})

library(testthat)
library(cycledock)

test_check("cycledock")

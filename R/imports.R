# DBI and RSQLite are called with `::` only, so loading cycledock does not
# load them: a trip import from Rscript starts in R's own start-up time.
NULL

#!/usr/bin/env bash
# Developer loop: installs the package from this tree into build/rlib and runs
# the testthat files whose names match an optional filter (a regex).
#   tools/dev-check.sh            all R tests
#   tools/dev-check.sh import-lo  only test-import-lo.R
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lib="$root/build/rlib"
mkdir -p "$lib"
if ! R CMD INSTALL --preclean --no-docs --no-test-load -l "$lib" "$root" > "$root/build/install.log" 2>&1; then
  tail -n 40 "$root/build/install.log"
  exit 1
fi
grep -E "warning:" "$root/build/install.log" || true
filter=${1:-}
cd "$root/tests/testthat"
R_LIBS="$lib" Rscript -e "
  .libPaths(c('$lib', .libPaths()))
  f <- if (nzchar('$filter')) '$filter' else NULL
  r <- testthat::test_dir('.', filter = f, package = 'cycledock',
                          load_package = 'installed', stop_on_failure = FALSE,
                          reporter = 'summary')
  d <- as.data.frame(r)
  cat(sprintf('\n%d passed, %d failed, %d skipped\n', sum(d\$passed), sum(d\$failed) + sum(d\$error), sum(d\$skipped)))
  quit(status = as.integer(sum(d\$failed) + sum(d\$error) > 0))
"

#!/usr/bin/env bash
# Runs the R tests of the import, station and index paths under valgrind
# (R -d valgrind) and fails on a definite leak, an invalid read, write or
# free, or a jump on uninitialised memory whose stack passes through the
# package. R's own findings are listed in the log but do not fail the run;
# tools/valgrind.supp silences the ones known to be R's noise.
#   tools/valgrind-check.sh [filter-regex]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# test-store.R holds the index and data-file register tests, test-interface.R
# the exported functions that reach them.
filter=${1:-import|station|store|interface|hostile}
lib="$root/build/rlib-valgrind"
log="$root/build/valgrind.log"
mkdir -p "$lib"
rm -f "$log"

# Debug information and no inlining, so every finding names our frames.
export PKG_CXXFLAGS="-g -O1 -fno-omit-frame-pointer"
if ! R CMD INSTALL --no-docs --no-test-load -l "$lib" "$root" \
      > "$root/build/install-valgrind.log" 2>&1; then
  tail -n 40 "$root/build/install-valgrind.log"
  exit 1
fi

cd "$root/tests/testthat"
status=0
R_LIBS="$lib" R --vanilla --slave -d "valgrind --leak-check=full \
  --show-leak-kinds=definite --errors-for-leak-kinds=definite \
  --num-callers=40 --suppressions=$root/tools/valgrind.supp \
  --log-file=$log" -e "
  .libPaths(c('$lib', .libPaths()))
  r <- testthat::test_dir('.', filter = '$filter', package = 'cycledock',
                          load_package = 'installed', stop_on_failure = FALSE,
                          reporter = 'summary')
  d <- as.data.frame(r)
  cat(sprintf('\n%d passed, %d failed, %d skipped\n', sum(d\$passed),
              sum(d\$failed) + sum(d\$error), sum(d\$skipped)))
  quit(status = as.integer(sum(d\$failed) + sum(d\$error) > 0))
" || status=1

# One record per finding, from its headline to the blank line; a record
# counts when a frame is in the package, and is shown by its first lines.
findings=$(awk '
  /^==[0-9]+== (Invalid (read|write|free)|Mismatched free|Conditional jump|Use of uninitialised|Syscall param|Source and destination overlap|[0-9,]+ bytes in [0-9,]+ blocks are definitely lost)/ {
    record = $0; shown = $0; lines = 1; open = 1; next
  }
  open && /^==[0-9]+== *$/ {
    if (record ~ /cycledock/) print shown "\n";
    open = 0; next
  }
  open {
    record = record "\n" $0
    if (++lines <= 16) shown = shown "\n" $0
  }
' "$log")
summary=$(grep -E "ERROR SUMMARY|definitely lost:" "$log" | tail -n 2 | sed -E 's/^==[0-9]+== *//')
echo "valgrind (all of R): ${summary//$'\n'/; }"
if [[ -n "$findings" ]]; then
  echo "valgrind findings in cycledock's code:"
  echo "$findings"
  status=1
else
  echo "valgrind: no definite leak and no invalid access in cycledock's code"
fi
echo "full log: $log"
exit $status

#!/usr/bin/env bash
# Prints "N passed, N failed" over the R (testthat) and C++ (GoogleTest) runs.
build=${1:-build}
passed=0
failed=0

rout=$(ls "$build"/*.Rcheck/tests/testthat.Rout* 2>/dev/null | head -n 1)
if [[ -n "$rout" ]]; then
  line=$(grep -E '\[ FAIL [0-9]+ \| WARN [0-9]+ \| SKIP [0-9]+ \| PASS [0-9]+ \]' "$rout" | tail -n 1)
  r_fail=$(sed -E 's/.*FAIL ([0-9]+).*/\1/' <<<"$line")
  r_pass=$(sed -E 's/.*PASS ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + ${r_pass:-0}))
  failed=$((failed + ${r_fail:-0}))
  [[ -z "$line" ]] && failed=$((failed + 1))
else
  echo "R tests: no testthat output found" >&2
  failed=$((failed + 1))
fi
if grep -q 'Status:.*\(ERROR\|WARNING\)' "$build"/*.Rcheck/00check.log 2>/dev/null; then
  echo "R CMD check reported errors or warnings" >&2
  failed=$((failed + 1))
fi

log="$build/cpp-test.log"
if [[ -f "$log" ]]; then
  # --gtest_brief prints no "N tests, listed below" line, so failures are
  # what ran and neither passed nor was skipped.
  c_ran=$(sed -nE 's/^\[==========\] ([0-9]+) tests? from .* ran.*/\1/p' "$log" | tail -n 1)
  c_pass=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?.*/\1/p' "$log" | tail -n 1)
  c_skip=$(sed -nE 's/^\[  SKIPPED \] ([0-9]+) tests?.*/\1/p' "$log" | tail -n 1)
  if [[ -n "$c_ran" ]]; then
    passed=$((passed + ${c_pass:-0}))
    failed=$((failed + c_ran - ${c_pass:-0} - ${c_skip:-0}))
  else
    echo "C++ tests: the test binary did not finish" >&2
    failed=$((failed + 1))
  fi
else
  echo "C++ tests: no output found" >&2
  failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]

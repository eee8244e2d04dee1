#!/usr/bin/env bash
# Where an import's time goes: builds bench/profile_import.cpp with the R-free
# core (the flags R builds the package with) and profiles one import of a
# trip file, with perf where it works and callgrind otherwise.
#   bench/profile.sh FILE [CITY]     (e.g. a file the benchmark generated)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
file=$(realpath "$1")
city=${2:-ny}
out="$root/build/bench"
mkdir -p "$out"
sources=$("$root/tools/core-sources.sh" "$root/src")
(cd "$root/src" && g++ -std=gnu++17 -O2 -g -fno-omit-frame-pointer -DNDEBUG -I. \
  $sources "$root/bench/profile_import.cpp" -o "$out/profile_import" \
  $(pkg-config --libs sqlite3 2>/dev/null || echo -lsqlite3) \
  $(pkg-config --libs libzip 2>/dev/null || echo -lzip) \
  $(pkg-config --libs libxxhash 2>/dev/null || echo -lxxhash) -lcctz)
db="$out/profile.db"
rm -f "$db"
Rscript -e "library(cycledock, lib.loc = '$root/build/bench-lib');
  invisible(.Call('_cycledock_rcpp_create_sqlite3_db', '$db', PACKAGE = 'cycledock'))"
cp "$db" "$db.template"
set +o pipefail  # the reports below are cut short with head
if perf record -o "$out/perf.data" -g "$out/profile_import" "$db" "$city" "$file" > /dev/null 2>&1; then
  perf report -i "$out/perf.data" --no-children --sort dso --stdio -g none \
    > "$out/perf-dso.txt" 2>/dev/null
  perf report -i "$out/perf.data" --children --sort symbol --stdio -g none \
    > "$out/perf-symbol.txt" 2>/dev/null
  { grep '%' "$out/perf-dso.txt"; echo; grep '%' "$out/perf-symbol.txt" | head -60 |
    cut -c1-160; } > "$out/profile.txt"
else
  cp "$db.template" "$db"
  valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" \
    "$out/profile_import" "$db" "$city" "$file" > /dev/null
  callgrind_annotate --inclusive=yes "$out/callgrind.out" > "$out/callgrind.txt"
  head -80 "$out/callgrind.txt" | cut -c1-160 > "$out/profile.txt"
fi
rm -f "$db" "$db.template"
cat "$out/profile.txt"

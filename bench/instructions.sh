#!/usr/bin/env bash
# Instructions per line of each layout, with the core of git revision REF
# and with the working tree, counted by callgrind (repeatable on a busy
# machine, unlike wall time): one import of every trip file of DATA_DIR.
#   bench/instructions.sh REF DATA_DIR [DC_STATIONS]
# DATA_DIR as for bench/same-rows.sh; needs build/bench-lib (make bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ref=$1
data=$(realpath "$2")
stations=$(realpath "${3:-$data/stations-dc.csv}")
work="$root/build/bench/instructions"
rm -rf "$work"
mkdir -p "$work/ref"
git -C "$root" archive "$ref" src | tar -x -C "$work/ref"

build() {  # build SRC_DIR OUT
  local sources
  sources=$(bash "$root/tools/core-sources.sh" "$1")
  (cd "$1" && g++ -std=gnu++17 -O2 -DNDEBUG -I. $sources \
    "$root/bench/profile_import.cpp" -o "$2" -pthread \
    $(pkg-config --libs sqlite3 2>/dev/null || echo -lsqlite3) \
    $(pkg-config --libs libzip 2>/dev/null || echo -lzip) \
    $(pkg-config --libs libxxhash 2>/dev/null || echo -lxxhash) -lcctz)
}
build "$work/ref/src" "$work/import-ref"
build "$root/src" "$work/import-tree"

Rscript -e "library(cycledock, lib.loc = '$root/build/bench-lib')
  invisible(.Call('_cycledock_rcpp_create_sqlite3_db', '$work/empty.db', PACKAGE = 'cycledock'))
  invisible(file.copy('$work/empty.db', '$work/empty-dc.db'))
  l <- read.csv('$stations', colClasses = 'character', fileEncoding = 'UTF-8-BOM')
  invisible(.Call('_cycledock_rcpp_import_stn_df', '$work/empty-dc.db',
    data.frame(id = l\$TERMINAL_NUMBER, name = l\$ADDRESS, lon = l\$LONGITUDE,
               lat = l\$LATITUDE), 'dc', PACKAGE = 'cycledock'))"

count() {  # count SIDE CITY FILE: instructions of the whole import
  local template="$work/empty.db"
  [[ $2 == dc ]] && template="$work/empty-dc.db"
  cp "$template" "$work/run.db"
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    "$work/import-$1" "$work/run.db" "$2" "$3" > /dev/null 2>&1
  callgrind_annotate "$work/callgrind.out" 2>/dev/null |
    sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,
}

echo "| layout | lines | $ref instructions/line | tree instructions/line | change |"
echo "|---|---:|---:|---:|---:|"
for file in "$data"/*-[0-9]*.csv; do
  [[ $file -ef $stations ]] && continue
  name=$(basename "$file" .csv)
  city=${name:0:2}
  lines=$(($(wc -l < "$file") - 1))
  [[ $lines -gt 0 ]] || continue
  before=$(count ref "$city" "$file")
  after=$(count tree "$city" "$file")
  awk -v n="$name" -v l="$lines" -v b="$before" -v a="$after" 'BEGIN {
    printf "| %s | %d | %.0f | %.0f | %+.1f%% |\n", n, l, b / l, a / l,
      100 * (a - b) / b }'
done
rm -f "$work"/*.db "$work/callgrind.out"

#!/usr/bin/env bash
# Instructions per line of each layout, with the core of git revision REF
# and with the working tree, counted by callgrind (repeatable on a busy
# machine, unlike wall time): one import of every trip file of DATA_DIR.
#   [JOBS=N] [THREADS=N] bench/instructions.sh REF DATA_DIR [DC_STATIONS]
# DATA_DIR as for bench/same-rows.sh; needs build/bench-lib (make bench).
# Besides the whole import's, two parts of it are shown per line: the
# stations written once at the end of the store (a cost per station, not per
# line, so it falls with longer files) and the trip_details side rows.
# JOBS (default 4) files are counted at once. THREADS (default 1) is both
# sides' number of threads; with 2 the count is of both threads together.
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
    "$root/bench/profile_import.cpp" -o "$2" -DIMPORT_THREADS="${THREADS:-1}" \
    -pthread \
    $(pkg-config --libs sqlite3 2>/dev/null || echo -lsqlite3) \
    $(pkg-config --libs libzip 2>/dev/null || echo -lzip) \
    $(pkg-config --libs libxxhash 2>/dev/null || echo -lxxhash) -lcctz)
}
build "$work/ref/src" "$work/import-ref" &
build "$root/src" "$work/import-tree" &
wait %1 && wait %2

Rscript -e "library(cycledock, lib.loc = '$root/build/bench-lib')
  invisible(.Call('_cycledock_rcpp_create_sqlite3_db', '$work/empty.db', PACKAGE = 'cycledock'))
  invisible(file.copy('$work/empty.db', '$work/empty-dc.db'))
  l <- read.csv('$stations', colClasses = 'character', fileEncoding = 'UTF-8-BOM')
  invisible(.Call('_cycledock_rcpp_import_stn_df', '$work/empty-dc.db',
    data.frame(id = l\$TERMINAL_NUMBER, name = l\$ADDRESS, lon = l\$LONGITUDE,
               lat = l\$LATITUDE), 'dc', PACKAGE = 'cycledock'))"

# count SIDE CITY FILE OUT: writes "total stations side-rows", the
# instructions of the whole import and of those two parts.
count() {
  local template="$work/empty.db" tag
  tag="$1-$(basename "$3" .csv)"
  [[ $2 == dc ]] && template="$work/empty-dc.db"
  cp "$template" "$work/$tag.db"
  valgrind --tool=callgrind --callgrind-out-file="$work/$tag.out" \
    "$work/import-$1" "$work/$tag.db" "$2" "$3" > /dev/null 2>&1
  callgrind_annotate --inclusive=yes --threshold=100 "$work/$tag.out" 2>/dev/null |
    awk '/PROGRAM TOTALS/ { gsub(",", "", $1); total = $1 }
      /:cycledock::import_to_station_table\(/ && !s { gsub(",", "", $1); s = $1 }
      /:cycledock::\(anonymous namespace\)::(step|write)_details\(/ {
        gsub(",", "", $1); if (!seen[$0]++) d += $1 }
      END { printf "%.0f %.0f %.0f\n", total, s, d }' > "$4"
  rm -f "$work/$tag.db" "$work/$tag.out"
}
export -f count
export work

files=()
for file in "$data"/*-[0-9]*.csv; do
  [[ $file -ef $stations ]] && continue
  [[ $(($(wc -l < "$file") - 1)) -gt 0 ]] || continue
  files+=("$file")
done
for file in "${files[@]}"; do
  name=$(basename "$file" .csv)
  for side in ref tree; do
    echo "$side ${name:0:2} $file $work/$side-$name.count"
  done
done | xargs -P "${JOBS:-4}" -L 1 bash -c 'count "$@"' _

echo "| layout | lines | $ref instructions/line | tree instructions/line | change | $ref: stations at the end/line | tree: stations at the end/line | tree: side rows/line | change less these |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
for file in "${files[@]}"; do
  name=$(basename "$file" .csv)
  lines=$(($(wc -l < "$file") - 1))
  read -r before before_stations before_details < "$work/ref-$name.count"
  read -r after after_stations after_details < "$work/tree-$name.count"
  awk -v n="$name" -v l="$lines" -v b="$before" -v a="$after" \
    -v bs="$before_stations" -v as="$after_stations" -v bd="$before_details" \
    -v ad="$after_details" 'BEGIN {
    rest_b = b - bs - bd; rest_a = a - as - ad
    printf "| %s | %d | %.0f | %.0f | %+.1f%% | %.0f | %.0f | %.0f | %+.1f%% |\n",
      n, l, b / l, a / l, 100 * (a - b) / b, bs / l, as / l, ad / l,
      100 * (rest_a - rest_b) / rest_b }'
done
rm -f "$work"/*.db "$work"/*.count

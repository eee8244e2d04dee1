#!/usr/bin/env bash
# Proves a faster per-line path stores the same bytes: imports every trip file
# of a benchmark data folder with the core of git revision REF and with the
# working tree, and compares the stored trips, stations, station names and
# trip details.
#   [THREADS=N] bench/same-rows.sh REF DATA_DIR [DC_STATIONS]
# DATA_DIR is a folder the benchmark filled ($TMPDIR/cycledock-bench/data-*):
# files named <layout>-<lines>.csv, whose first two letters are the city, and
# stations-dc.csv (or the DC station list DC_STATIONS, with the columns
# TERMINAL_NUMBER, ADDRESS, LONGITUDE and LATITUDE). A folder of published
# excerpts works as well. Needs build/bench-lib (make bench) to create the
# databases. THREADS (default 1) is the working tree's number of threads.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ref=$1
data=$(realpath "$2")
stations=$(realpath "${3:-$data/stations-dc.csv}")
work="$root/build/bench/same-rows"
rm -rf "$work"
mkdir -p "$work/ref"
git -C "$root" archive "$ref" src | tar -x -C "$work/ref"

build() {  # build SRC_DIR OUT [FLAGS]
  local sources
  # Each side's own list: a source may be new on one side only.
  sources=$(bash "$root/tools/core-sources.sh" "$1")
  (cd "$1" && g++ -std=gnu++17 -O2 -DNDEBUG -I. $sources \
    "$root/bench/profile_import.cpp" -o "$2" ${3:-} -pthread \
    $(pkg-config --libs sqlite3 2>/dev/null || echo -lsqlite3) \
    $(pkg-config --libs libzip 2>/dev/null || echo -lzip) \
    $(pkg-config --libs libxxhash 2>/dev/null || echo -lxxhash) -lcctz)
}
build "$work/ref/src" "$work/import-ref"
build "$root/src" "$work/import-tree" "-DIMPORT_THREADS=${THREADS:-1}"

Rscript -e "library(cycledock, lib.loc = '$root/build/bench-lib')
  invisible(.Call('_cycledock_rcpp_create_sqlite3_db', '$work/empty.db', PACKAGE = 'cycledock'))
  invisible(file.copy('$work/empty.db', '$work/empty-dc.db'))
  l <- read.csv('$stations', colClasses = 'character', fileEncoding = 'UTF-8-BOM')
  invisible(.Call('_cycledock_rcpp_import_stn_df', '$work/empty-dc.db',
    data.frame(id = l\$TERMINAL_NUMBER, name = l\$ADDRESS, lon = l\$LONGITUDE,
               lat = l\$LATITUDE), 'dc', PACKAGE = 'cycledock'))"

status=0
for file in "$data"/*-[0-9]*.csv; do
  [[ $file -ef $stations ]] && continue
  name=$(basename "$file" .csv)
  city=${name:0:2}
  template="$work/empty.db"
  [[ $city == dc ]] && template="$work/empty-dc.db"
  for side in ref tree; do
    cp "$template" "$work/$side.db"
    # A file both sides refuse is the same outcome: compare the messages.
    "$work/import-$side" "$work/$side.db" "$city" "$file" > "$work/$side.count" 2>&1 ||
      true
    sqlite3 "$work/$side.db" "SELECT *, typeof(trip_duration) FROM trips;
      SELECT * FROM stations; SELECT * FROM station_names ORDER BY city, stn_id, name;
      SELECT * FROM trip_details;" |
      md5sum >> "$work/$side.count"
  done
  if cmp -s "$work/ref.count" "$work/tree.count"; then
    echo "same       $name ($(head -1 "$work/tree.count") rows)"
  else
    echo "DIFFERENT  $name"
    status=1
  fi
done
rm -f "$work"/*.db
exit $status

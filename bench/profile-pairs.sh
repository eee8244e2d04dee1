#!/usr/bin/env bash
# Wall time of one store of FILE through the R-free core of git revision REF
# and of the working tree, one thread and with the reader thread, in
# interleaved pairs (the order turns each pair), so that a machine whose
# speed drifts shows in both sides alike:
#   [PAIRS=N] bench/profile-pairs.sh REF CITY FILE
# Needs build/bench-lib (make bench) to create the database. Run it alone
# on the machine (other timings take the same lock around it); each line
# gives wall, user and system seconds and the load average.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ref=$1
city=$2
file=$(realpath "$3")
work="$root/build/bench/pairs"
rm -rf "$work"
mkdir -p "$work/ref"
git -C "$root" archive "$ref" src | tar -x -C "$work/ref"

build() {  # build SRC_DIR OUT THREADS
  local sources
  sources=$(bash "$root/tools/core-sources.sh" "$1")
  (cd "$1" && g++ -std=gnu++17 -O2 -DNDEBUG -I. $sources \
    "$root/bench/profile_import.cpp" -o "$2" -DIMPORT_THREADS="$3" -pthread \
    $(pkg-config --libs sqlite3 2>/dev/null || echo -lsqlite3) \
    $(pkg-config --libs libzip 2>/dev/null || echo -lzip) \
    $(pkg-config --libs libxxhash 2>/dev/null || echo -lxxhash) -lcctz)
}
for threads in 1 2; do
  build "$work/ref/src" "$work/ref-$threads" "$threads" &
  build "$root/src" "$work/tree-$threads" "$threads" &
done
wait

Rscript -e "library(cycledock, lib.loc = '$root/build/bench-lib')
  invisible(.Call('_cycledock_rcpp_create_sqlite3_db', '$work/empty.db', PACKAGE = 'cycledock'))"

cat "$file" > /dev/null  # in the page cache for every run alike
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for pair in $(seq "${PAIRS:-5}"); do
  order="ref tree"
  [[ $((pair % 2)) == 0 ]] && order="tree ref"
  for threads in 1 2; do
    for side in $order; do
      cp "$work/empty.db" "$work/run.db"
      sync "$work/run.db"
      times=$( { /usr/bin/time -f "%e %U %S" "$work/$side-$threads" \
        "$work/run.db" "$city" "$file" > "$work/rows"; } 2>&1)
      echo "pair $pair threads $threads $side rows $(cat "$work/rows")" \
        "wall/user/sys $times load $(cut -d' ' -f1 /proc/loadavg)"
    done
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f "$work"/*.db

#!/usr/bin/env bash
# What each index of `trips` costs a row kept current: the rows of MONTH_DB
# inserted by the sqlite3 shell (one transaction, as a store does) into a
# copy of BASE_DB holding one index, or a set of them, against the same
# insert with none. Whole processes timed by /usr/bin/time.
#   [CACHE_MB=256] bench/index-cost.sh BASE_DB MONTH_DB [WORK_DIR]
# BASE_DB: a cycledock database whose trips have no index (a store with
# index = FALSE); MONTH_DB: the same for the rows added. Each case copies
# BASE_DB under WORK_DIR (default: beside BASE_DB) and builds its indexes
# there first (the build's seconds are printed too): room for two copies.
set -euo pipefail
base=$(realpath "$1")
month=$(realpath "$2")
work=${3:-$(dirname "$base")}
cache=${CACHE_MB:-256}
db="$work/index-cost.db"
cols="city, trip_duration, start_time, stop_time, start_station_id, end_station_id, bike_id, user_type, birth_year, gender"
rows=$(sqlite3 "$month" "SELECT COUNT(*) FROM trips")
trap 'rm -f "$db" "$db-journal"' EXIT

declare -a names sqls
add() { names+=("$1"); sqls+=("$2"); }
add "none" ""
add "start_station_id" "CREATE INDEX i1 ON trips(start_station_id);"
add "end_station_id" "CREATE INDEX i2 ON trips(end_station_id);"
add "start_time" "CREATE INDEX i3 ON trips(start_time);"
add "city" "CREATE INDEX i4 ON trips(city);"
add "city, start_station_id, end_station_id, start_time" \
  "CREATE INDEX i5 ON trips(city, start_station_id, end_station_id, start_time);"
add "the four single-column indexes" \
  "CREATE INDEX i1 ON trips(start_station_id); CREATE INDEX i2 ON trips(end_station_id); CREATE INDEX i3 ON trips(start_time); CREATE INDEX i4 ON trips(city);"

echo "$rows rows into $(sqlite3 "$base" "SELECT COUNT(*) FROM trips") trips, page cache $cache MB, load average $(cut -d' ' -f1 /proc/loadavg)"
echo
echo "| indexes | build s | insert wall s | user s | sys s | peak MB | user us a row above none |"
echo "| --- | --- | --- | --- | --- | --- | --- |"
none_user=""
for i in "${!names[@]}"; do
  rm -f "$db" "$db-journal"
  cp "$base" "$db"
  start=$(date +%s.%N)
  [[ -n ${sqls[$i]} ]] && sqlite3 "$db" "${sqls[$i]}"
  built=$(echo "$(date +%s.%N) - $start" | bc)
  sync
  read -r wall user sys kb < <(/usr/bin/time -f "%e %U %S %M" sqlite3 "$db" \
    "PRAGMA cache_size = -$((cache * 1024)); ATTACH '$month' AS m; BEGIN IMMEDIATE;
     INSERT INTO trips ($cols) SELECT $cols FROM m.trips ORDER BY id; COMMIT;" 2>&1 | tail -1)
  [[ -z $none_user ]] && none_user=$user
  awk -v n="${names[$i]}" -v b="$built" -v w="$wall" -v u="$user" -v s="$sys" \
    -v k="$kb" -v z="$none_user" -v r="$rows" 'BEGIN {
      printf "| %s | %.1f | %.2f | %.2f | %.2f | %.0f | %.2f |\n", n, b, w, u, s,
        k / 1024, (u - z) / r * 1e6 }'
done
echo
echo "load average at the end $(cut -d' ' -f1 /proc/loadavg)"

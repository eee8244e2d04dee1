#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time.
#   fuzz/run.sh [seconds-per-target]   (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build="$root/build/fuzz"
cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ > /dev/null
cmake --build "$build" -j 4 > /dev/null

# Seed corpora: the bundled example files, one line file per city layout.
seeds="$build/seeds"
rm -rf "$seeds"; mkdir -p "$seeds/readers" "$seeds/import" "$seeds/text_utils"
i=0
for f in "$root"/inst/extdata/*.csv "$root"/tests/testthat/fixtures/*.csv; do
  [[ -f "$f" ]] || continue
  for selector in 0 1 2 3 4 5 6 7 8 10 12; do
    { printf "\\x$(printf %02x $selector)"; head -c 4000 "$f"; } > "$seeds/readers/$i-$selector"
  done
  for city in 0 1 2 3 4 5 6; do
    { printf "\\x$(printf %02x $city)"; head -c 8000 "$f"; } > "$seeds/import/$i-$city"
  done
  { printf '\x00,'; head -c 2000 "$f"; } > "$seeds/text_utils/$i"
  i=$((i + 1))
done

status=0
for target in fuzz_readers fuzz_text_utils fuzz_import; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  seed_dir="$seeds/${target#fuzz_}"
  echo "== $target: ${seconds}s"
  if ! (cd "$build" && "./$target" -max_total_time="$seconds" -max_len=8192 \
        -timeout=10 -print_final_stats=1 "$corpus" "$seed_dir" 2>&1 | tail -n 12); then
    status=1
  fi
done
exit $status

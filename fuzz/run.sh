#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time, keeping a corpus
# per target in build/fuzz/corpus between runs.
#   fuzz/run.sh [seconds-per-target] [target...]   (default: 60, all targets)
# A finding stops that target and leaves its input as build/fuzz/crash-*,
# leak-* or timeout-*; the script then exits non-zero.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(fuzz_readers fuzz_text_utils fuzz_import fuzz_line_reader)
build="$root/build/fuzz"
cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j 4 > /dev/null

# Seed corpora from the synthetic example files in fuzz/seeds: each file
# under every reader selector, every city, and as splitting input.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/readers" "$seeds/import" "$seeds/text_utils" "$seeds/line_reader"
byte() { printf "\\x$(printf %02x "$1")"; }
i=0
for f in "$root"/fuzz/seeds/*.csv; do
  # Reader in the low four bits; 16, 32, 64: flags (see fuzz_readers.cpp).
  for selector in $(seq 0 15) 16 18 20 68 84 32 33 37 38 40 41 42 43 44 48; do
    { byte "$selector"; head -c 4000 "$f"; } > "$seeds/readers/$i-$selector"
  done
  for city in 0 1 2 3 4 5 6; do
    { byte "$city"; head -c 8000 "$f"; } > "$seeds/import/$i-$city"
  done
  { printf '\x00,'; head -c 2000 "$f"; } > "$seeds/text_utils/$i"
  { printf '\x01";"'; head -c 2000 "$f"; } > "$seeds/text_utils/$i-quoted"
  { byte 40; head -c 8000 "$f"; } > "$seeds/line_reader/$i"
  i=$((i + 1))
done

status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  seed_dir="$seeds/${target#fuzz_}"
  log="$build/$target.log"
  echo "== $target: ${seconds}s"
  # -rss_limit_mb and -malloc_limit_mb keep a runaway allocation a finding.
  if (cd "$build" && "./$target" -max_total_time="$seconds" -max_len=8192 \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -dict="$root/fuzz/trips.dict" \
        "$corpus" "$seed_dir" > "$log" 2>&1); then
    execs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log")
    cov=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | sed -nE 's/.*cov: ([0-9]+) ft: ([0-9]+).*/cov \1, ft \2/p')
    echo "   no finding in ${execs:-?} executions (${cov:-coverage n/a})"
  else
    status=1
    grep -E 'ERROR|SUMMARY|Test unit written|deadly signal' "$log" | head -n 8 || true
    echo "   see $log"
  fi
done
exit $status

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the Google Benchmark suite, then times the whole program, and prints a
# short summary table. Usage: scripts/bench.sh [BUILD_DIR]
#   BUILD_DIR   a build configured with -DAG_BUILD_BENCH=ON (default build-bench)
#   RUNS=N      whole-process runs to take the median and best of (default 5)
#   BENCH_FILTER=REGEX   only these Google benchmarks (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
runs=${RUNS:-5}
render=$build/afterglow-render
bench=$build/afterglow-bench
for exe in "$render" "$bench"; do
  [[ -x $exe ]] || { echo "bench: $exe is missing (make bench builds it)" >&2; exit 1; }
done
json=$(mktemp /tmp/afterglow-bench.XXXXXX.json)
trap 'rm -f "$json"' EXIT

echo "== Google Benchmark suite"
"$bench" --benchmark_out="$json" --benchmark_out_format=json \
  ${BENCH_FILTER:+--benchmark_filter="$BENCH_FILTER"}

# Milliseconds of wall time of one command (its output discarded).
wall_ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000 ))e-3
}
# median and minimum of numbers on stdin
stats() { sort -g | awk '{v[NR]=$1} END {m = (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2;
                                            printf "%10.1f %10.1f", m, v[1]}'; }

echo
echo "== Whole process ($runs runs each)"
show=() startup=() process0=()
for ((i = 0; i < runs; ++i)); do
  # The full show headless, 60 frames per second of show, no output files.
  show+=("$(wall_ms "$render" --frames-per-tick 2 --sound none --no-progress)")
  # Start-up as the program measures it: from main() to the first frame shown.
  startup+=("$("$render" --until 0 --sound none --no-progress --timing 2>&1 |
                sed -n 's/^timing: start-up \([0-9.]*\) ms.*/\1/p')")
  # The same from outside: process start to exit after one frame.
  process0+=("$(wall_ms "$render" --until 0 --sound none --no-progress)")
done

# From the suite: the slowest phase frame and the memory baseline.
read -r heavy_phase heavy_us < <(awk '
  /"name": "BM_PhaseFrame\/phase:[0-9]+"/ { split($0, a, "phase:"); p = a[2] + 0 }
  /"run_type": "aggregate"/ { p = 0 }
  /"real_time":/ && p { gsub(/[,]/, "", $2); if ($2 + 0 > best) { best = $2 + 0; bp = p }; p = 0 }
  END { if (bp) printf "%d %.1f\n", bp, best; else print "- -" }' "$json")
membw=$(awk '/"name": "BM_MemoryBaseline"/ { f = 1 }
             f && /"bytes_per_second":/ { gsub(/,/, "", $2); printf "%.2f", $2 / 1e9; exit }' "$json")
[[ -n $membw ]] || membw=-

echo
printf "%-58s %10s %10s\n" "measure" "median" "best"
printf "%-58s %s\n" "full show headless, --frames-per-tick 2 (ms)" "$(printf '%s\n' "${show[@]}" | stats)"
printf "%-58s %s\n" "start-up, main() to first frame, --timing (ms)" "$(printf '%s\n' "${startup[@]}" | stats)"
printf "%-58s %s\n" "whole process with one frame, --until 0 (ms)" "$(printf '%s\n' "${process0[@]}" | stats)"
printf "%-58s %10s\n" "heaviest phase frame: phase $heavy_phase (us)" "$heavy_us"
printf "%-58s %10s\n" "memory baseline, memcpy of 64 MB (GB/s)" "$membw"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One frame of every phase, natively and in WebAssembly (under node), from
# the same source (bench/web/phase_frames.cpp), side by side with the ratio.
# Usage: make web-bench (configures build-bench and build-emscripten, then
# runs this); scripts/web-bench.sh [CALLS] on trees already configured.
set -euo pipefail
cd "$(dirname "$0")/.."
calls="${1:-400}"
for tree in build-bench build-emscripten; do
  [[ -f $tree/CMakeCache.txt ]] || { echo "web-bench: $tree is not configured: run make web-bench" >&2; exit 1; }
done
cmake --build build-bench -j "$(nproc)" --target afterglow-phase-frames >/dev/null
cmake --build build-emscripten -j "$(nproc)" --target afterglow-phase-frames >/dev/null
# Three alternating runs of each; per phase the lowest median counts, so a
# run that shared the machine with other work does not decide the figure.
runs="${RUNS:-3}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for r in $(seq "$runs"); do
  build-bench/afterglow-phase-frames "$calls" | tail -n +2 >"$tmp/native.$r"
  node --no-experimental-fetch build-emscripten/afterglow-phase-frames.js "$calls" | tail -n +2 >"$tmp/web.$r"
done
best() { cat "$tmp/$1".* | awk '{ if (!($1 in m) || $3 < m[$1]) m[$1] = $3; t[$1] = $2 } END { for (p in m) print p, t[p], m[p] }' | sort -n; }
best native >"$tmp/native"
best web >"$tmp/web"
echo "| phase | tick | native (µs) | WebAssembly (µs) | ratio |"
echo "|---|---|---|---|---|"
paste "$tmp/native" "$tmp/web" | awk '{ printf "| %d | %d | %.1f | %.1f | %.2f |\n", $1, $2, $3, $6, $6 / $3 }'
paste "$tmp/native" "$tmp/web" | awk '{ r = $6 / $3; if (r > worst) { worst = r; p = $1 } }
  END { printf "\nworst ratio: %.2f (phase %d)\n", worst, p }'

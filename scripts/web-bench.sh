#!/usr/bin/env bash
# One frame of every phase, natively and in WebAssembly (under node), from
# the same source (bench/web/phase_frames.cpp), side by side with the ratio.
# Usage: scripts/web-bench.sh [CALLS]   (builds what it needs; make web-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
calls="${1:-200}"
export PATH=/usr/bin:$PATH NODE_PATH=/usr/share/nodejs
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DAG_BUILD_BENCH=ON -DAG_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target afterglow-phase-frames >/dev/null
mkdir -p build-emscripten
c++ -std=c++20 -O2 -o build-emscripten/ag-bin2cpp-host tools/bin2cpp.cpp
emcmake cmake -S . -B build-emscripten -DCMAKE_BUILD_TYPE=Release \
  -DAG_HOST_BIN2CPP="$PWD/build-emscripten/ag-bin2cpp-host" >/dev/null 2>&1
cmake --build build-emscripten -j "$(nproc)" --target afterglow-phase-frames >/dev/null
native=$(mktemp) web=$(mktemp)
trap 'rm -f "$native" "$web"' EXIT
build-bench/afterglow-phase-frames "$calls" >"$native"
node --no-experimental-fetch build-emscripten/afterglow-phase-frames.js "$calls" >"$web"
echo "| phase | tick | native (µs) | WebAssembly (µs) | ratio |"
echo "|---|---|---|---|---|"
paste "$native" "$web" | tail -n +2 | awk '{ printf "| %d | %d | %.1f | %.1f | %.2f |\n", $1, $2, $3, $6, $6 / $3 }'
paste "$native" "$web" | tail -n +2 | awk '{ r = $6 / $3; if (r > worst) { worst = r; p = $1 } }
  END { printf "\nworst ratio: %.2f (phase %d)\n", worst, p }'

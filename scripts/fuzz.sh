#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target of a fuzz build for a bounded time, starting from the
# committed seeds (fuzz/corpus/<name>); inputs that reach new code are kept in
# BUILD/corpus/<name>, findings go to BUILD/findings/. fuzz/<name>.options, if
# present, holds extra libFuzzer flags for that target. Prints the executions
# of each target and how many per second, and fails when any target found
# something.
#   scripts/fuzz.sh BUILD SECONDS
set -uo pipefail
build=${1:?usage: scripts/fuzz.sh BUILD SECONDS}
seconds=${2:?usage: scripts/fuzz.sh BUILD SECONDS}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build/findings"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
summary=()
for target in "$build"/fuzz/fuzz_*; do
  [[ -x "$target" && -f "$target" ]] || continue
  name=$(basename "$target" | sed 's/^fuzz_//')
  seeds="$root/fuzz/corpus/$name"
  corpus="$build/corpus/$name"
  log="$build/fuzz_$name.log"
  mkdir -p "$corpus"
  dict=()
  [[ -f "$root/fuzz/$name.dict" ]] && dict=(-dict="$root/fuzz/$name.dict")
  options=()
  [[ -f "$root/fuzz/$name.options" ]] && read -r -a options < <(grep -v '^#' "$root/fuzz/$name.options" | tr '\n' ' ')
  echo "fuzz: $name for $seconds s"
  "$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name-" "${dict[@]}" "${options[@]}" "$corpus" "$seeds" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  found=$(ls "$build/findings" 2>/dev/null | grep -c "^$name-" || true)
  if [[ $rc -ne 0 ]]; then
    status=1
    echo "fuzz: $name FOUND A FAULT (exit $rc); the input is in $build/findings, the report:"
    grep -E "ERROR|runtime error|SUMMARY|^    #[0-9]" "$log" | head -40
  fi
  summary+=("$(printf '%-10s %10s executions in %s s, %7s per second, %s corpus inputs, %s findings' "$name" \
    "${runs:-?}" "$seconds" "${per_second:-?}" "$(ls "$corpus" | wc -l)" "$found")")
done
printf 'fuzz: %s\n' "${summary[@]}"
exit $status

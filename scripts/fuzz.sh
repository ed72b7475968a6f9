#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target of a fuzz build for a bounded time, starting from the
# committed seeds (fuzz/corpus/<name>); inputs that reach new code are kept in
# BUILD/corpus/<name>, findings go to BUILD/findings/. fuzz/<name>.options, if
# present, holds extra libFuzzer flags for that target (failing that,
# fuzz/<first word of name>.options: snapshot.options for the snapshot_*
# targets). Prints each target's
# executions (in all and per second), its coverage at the end (libFuzzer's
# edge counter "cov" and feature count "ft"), its corpus and its findings, and
# fails when any target found something.
#
# With --keep (make fuzz-long KEEP_CORPUS=1), what a target grew is merged
# into its seeds with libFuzzer's -merge=1: only inputs that add coverage, of
# at most 64 KB, the smallest first, and only as many as keep the seeds cheap
# for CI's short runs (libFuzzer runs every seed before its time limit
# starts to count): replaying a target's seeds takes at most SEED_SECONDS
# (default 2) and fuzz/corpus stays within 2 MB in all; what is left out is
# said. A target whose seeds are another's (fuzz/corpus/loader is module) is
# merged through that one.
# FUZZ_TARGETS (names without fuzz_, separated by spaces) runs only those:
# make fuzz-long FUZZ_TARGETS="snapshot_sb snapshot_sbpro".
#   scripts/fuzz.sh BUILD SECONDS [--keep]
set -uo pipefail
build=${1:?usage: scripts/fuzz.sh BUILD SECONDS [--keep]}
seconds=${2:?usage: scripts/fuzz.sh BUILD SECONDS [--keep]}
keep=${3:-}
root=$(cd "$(dirname "$0")/.." && pwd)
corpus_limit=$((2 * 1024 * 1024))
seed_seconds=${SEED_SECONDS:-2}
mkdir -p "$build/findings"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Bytes in fuzz/corpus, each file once (loader's seeds are module's).
corpus_bytes() { find -L "$root/fuzz/corpus" -type f -printf '%i %s\n' | sort -u | awk '{s += $2} END {print s + 0}'; }

# Milliseconds that a target takes to run every input of a directory once,
# less its start (the snapshot targets run the whole show before their first
# input): the time of a run over no input is taken off.
run_ms() {  # target dir options...
  local target=$1 dir=$2
  shift 2
  local start
  start=$(date +%s%N)
  "$target" -runs=0 -rss_limit_mb=2048 "$@" "$dir" >/dev/null 2>&1
  echo $((($(date +%s%N) - start) / 1000000))
}
start_ms() {  # target options...
  local empty ms
  empty=$(mktemp -d)
  ms=$(run_ms "$1" "$empty" "${@:2}")
  rm -rf "$empty"
  echo "$ms"
}
replay_ms() {  # target dir options...
  local ms
  ms=$(run_ms "$@")
  (( ms > start_time_ms )) && echo $((ms - start_time_ms)) || echo 0
}

# Do the seeds and the k smallest new inputs (in $trial, named in $added)
# stay within both limits? Leaves them in $candidates. The snapshot targets'
# made seeds (phaseNN, from make fuzz-seeds: the show's own snapshots, a run
# across every phase) are not counted against the time: they are remade, not
# merged, and what the merge may add is measured on its own.
fits() {  # k target options...
  local k=$1 target=$2 bytes=0 i
  shift 2
  rm -rf "$candidates" && mkdir -p "$candidates"
  find "$seeds" -maxdepth 1 -type f ! -name 'phase[0-9][0-9]' -exec cp {} "$candidates/" \;
  for ((i = 0; i < k; i++)); do
    cp "$trial/${added[i]}" "$candidates/"
    bytes=$((bytes + $(stat -c %s "$trial/${added[i]}")))
  done
  (( $(corpus_bytes) + bytes <= corpus_limit )) && (( $(replay_ms "$target" "$candidates" "$@") <= seed_seconds * 1000 ))
}

merge_into_seeds() {  # target name seeds corpus options...
  local target=$1 name=$2
  seeds=$3
  local corpus=$4
  shift 4
  if [[ -L $seeds ]]; then
    echo "fuzz: $name: its seeds are $(basename "$(readlink "$seeds")")'s; merged through that target"
    return
  fi
  start_time_ms=$(start_ms "$target" "$@")
  candidates=$(mktemp -d) trial=$(mktemp -d)
  find "$corpus" -maxdepth 1 -type f -size -65537c -exec cp {} "$candidates/" \;
  cp "$seeds"/* "$trial/"
  "$target" -merge=1 -rss_limit_mb=2048 "$@" "$trial" "$candidates" >"$build/fuzz_${name}_merge.log" 2>&1
  # The new inputs, smallest first; keep the most that fit both limits.
  added=()
  local f
  while read -r f; do added+=("$f"); done < <(comm -13 <(ls "$seeds" | sort) <(ls "$trial" | sort) |
    while read -r f; do echo "$(stat -c %s "$trial/$f") $f"; done | sort -n | cut -d' ' -f2)
  local lo=0 hi=${#added[@]} mid
  if fits "$hi" "$target" "$@"; then
    lo=$hi
  else
    hi=$((hi - 1))
    while (( lo < hi )); do
      mid=$(((lo + hi + 1) / 2))
      if fits "$mid" "$target" "$@"; then lo=$mid; else hi=$((mid - 1)); fi
    done
  fi
  local bytes=0 i
  for ((i = 0; i < lo; i++)); do
    cp "$trial/${added[i]}" "$seeds/"
    bytes=$((bytes + $(stat -c %s "$trial/${added[i]}")))
  done
  echo "fuzz: $name: merged $lo of ${#added[@]} new inputs ($bytes bytes) into fuzz/corpus/$name;" \
    "its seeds run in $(replay_ms "$target" "$seeds" "$@") ms (at most $seed_seconds s, made phaseNN seeds not counted)"
  rm -rf "$candidates" "$trial"
}

status=0
summary=()
for target in "$build"/fuzz/fuzz_*; do
  [[ -x "$target" && -f "$target" ]] || continue
  name=$(basename "$target" | sed 's/^fuzz_//')
  [[ -z ${FUZZ_TARGETS:-} || " $FUZZ_TARGETS " == *" $name "* ]] || continue
  seeds="$root/fuzz/corpus/$name"
  corpus="$build/corpus/$name"
  log="$build/fuzz_$name.log"
  mkdir -p "$corpus"
  dict=()
  [[ -f "$root/fuzz/$name.dict" ]] && dict=(-dict="$root/fuzz/$name.dict")
  options=()
  options_file="$root/fuzz/$name.options"
  [[ -f $options_file ]] || options_file="$root/fuzz/${name%%_*}.options"
  [[ -f $options_file ]] && read -r -a options < <(grep -v '^#' "$options_file" | tr '\n' ' ')
  echo "fuzz: $name for $seconds s"
  "$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name-" "${dict[@]}" "${options[@]}" "$corpus" "$seeds" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  found=$(ls "$build/findings" 2>/dev/null | grep -c "^$name-" || true)
  if [[ $rc -ne 0 ]]; then
    status=1
    echo "fuzz: $name FOUND A FAULT (exit $rc); the input is in $build/findings, the report:"
    grep -E "ERROR|runtime error|invariant broken|SUMMARY|^    #[0-9]" "$log" | head -40
  elif [[ $keep == --keep ]]; then
    merge_into_seeds "$target" "$name" "$seeds" "$corpus" "${options[@]}"
  fi
  summary+=("$(printf '%-10s %10s executions in %s s, %7s per second, cov %s, ft %s, %s corpus inputs, %s findings' \
    "$name" "${runs:-?}" "$seconds" "${per_second:-?}" "${cov:-?}" "${ft:-?}" "$(ls "$corpus" | wc -l)" "$found")")
done
printf 'fuzz: %s\n' "${summary[@]}"
[[ $keep == --keep ]] && echo "fuzz: fuzz/corpus is $(corpus_bytes) bytes (at most $corpus_limit)"
exit $status

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the real program (afterglow --console: the text in the terminal, here a
# log file) in a window several times in a row, with
# each sound choice, and fails on any sanitizer finding or leak (build it with
# -DAG_SANITIZE=ON for that). Without a display it runs itself under Xvfb; the
# audio goes to SDL's dummy driver unless SDL_AUDIODRIVER says otherwise.
#   scripts/soak.sh PROGRAM [SECONDS [PASSES]]
# SECONDS is how long each run's show plays before SIGUSR1 ends it as Esc
# would (default 0: the whole show, to its end), PASSES how many times the
# set of sound choices is run (default 2).
set -euo pipefail
prog=${1:?usage: scripts/soak.sh PROGRAM [SECONDS [PASSES]]}
seconds=${2:-0}
passes=${3:-2}
here=$(cd "$(dirname "$0")" && pwd)

if [[ -z "${DISPLAY:-}" ]]; then
  command -v xvfb-run >/dev/null || { echo "soak: needs a display or xvfb-run" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export ASAN_OPTIONS="detect_leaks=1:exitcode=99"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
unset ULTRASND

status=0
one_run() {  # label, keys for the dialogue ("" = ULTRASND), then the run
  local label=$1 keys=$2 log rc=0
  log=$(mktemp)
  local start=$SECONDS
  local pid
  if [[ -z "$keys" ]]; then
    ULTRASND=240,1,1,11 "$prog" --console </dev/null >"$log" 2>&1 &
  else
    printf '%s' "$keys" | "$prog" --console >"$log" 2>&1 &
  fi
  pid=$!
  if (( seconds > 0 )); then
    # Once the start-up has printed its last progress line the signal
    # handlers are in place; let the show play, then end it like Esc.
    until grep -q "Decrunching" "$log" 2>/dev/null || ! kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
    sleep "$seconds"
    kill -USR1 "$pid" 2>/dev/null || true
  fi
  wait "$pid" || rc=$?
  if [[ $rc -ne 0 ]] || ! grep -q "vuox" "$log"; then
    echo "soak: $label: FAILED (exit status $rc)"
    cat "$log"
    status=1
  else
    echo "soak: $label: ok ($((SECONDS - start)) s)"
  fi
  rm -f "$log"
}

for ((pass = 1; pass <= passes; ++pass)); do
  one_run "pass $pass, Gravis Ultrasound (ULTRASND)" ""
  one_run "pass $pass, Sound Blaster" "142"
  one_run "pass $pass, Sound Blaster Pro" "366"
  one_run "pass $pass, no sound" "q"
done
exit $status

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the real program (afterglow --console: the text screen in the terminal,
# here a pipe) in a window, waits until the show is on
# screen, focuses the window and taps Esc through the X server (xdotool with
# no delay: the press and its release back to back, shorter than any frame,
# so one event pump sees both).
# Passes when the program ends by itself with exit status 0, the closing
# banner and the eight-digit code. Without a display it runs itself under Xvfb.
#   scripts/tap_esc.sh PROGRAM
set -euo pipefail
prog=${1:?usage: scripts/tap_esc.sh PROGRAM}

if [[ -z "${DISPLAY:-}" ]]; then
  command -v xvfb-run >/dev/null || { echo "tap_esc: needs a display or xvfb-run" >&2; exit 77; }
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
# 77: skipped (ctest's SKIP_RETURN_CODE), as there is no way to press a key.
command -v xdotool >/dev/null || { echo "tap_esc: needs xdotool (scripts/setup.sh installs it)" >&2; exit 77; }
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
unset ULTRASND

log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf 'q' | "$prog" --console >"$log" 2>&1 &
pid=$!

# The window opens once the start-up is done; give the show a second to run.
# The search goes by the process, as other windows of the same name may be
# open (the test suite runs in parallel on one X server).
win=$(timeout 60 xdotool search --sync --all --pid "$pid" --name "Afterglow" 2>/dev/null | head -n 1) || true
if [[ -z "$win" ]]; then
  kill "$pid" 2>/dev/null || true
  echo "tap_esc: the window never appeared"; cat "$log"; exit 1
fi
sleep 1
# Focus without a window manager: set the input focus directly. The key then
# goes through the XTEST extension like a real key (an event sent with
# --window is marked as synthetic, and SDL ignores those). One tap, once the
# focus is seen on the window.
for attempt in 1 2 3 4 5; do
  xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win" 2>/dev/null || true
  [[ "$(xdotool getwindowfocus 2>/dev/null || true)" == "$win" ]] && break
  sleep 0.5
done
xdotool key --delay 0 Escape

# The show must end by itself now, long before its 130 seconds are up.
rc=0
for _ in $(seq 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill -USR1 "$pid" 2>/dev/null || true
  wait "$pid" || true
  echo "tap_esc: FAILED: the show went on after the tap of Esc"; cat "$log"; exit 1
fi
wait "$pid" || rc=$?
text=$(tr -d '\r' <"$log")
if [[ $rc -ne 0 ]]; then
  echo "tap_esc: FAILED: exit status $rc"; cat "$log"; exit 1
fi
if ! grep -q "vuox" <<<"$text"; then
  echo "tap_esc: FAILED: no closing banner"; cat "$log"; exit 1
fi
if ! grep -Eq '[0-9A-F]{8}$' <<<"$text"; then
  echo "tap_esc: FAILED: no eight-digit code"; cat "$log"; exit 1
fi
echo "tap_esc: ok: the tap of Esc ended the show, exit status 0, banner and code"

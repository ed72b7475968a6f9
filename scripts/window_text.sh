#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The desktop program as a viewer starts it from a menu or a file manager:
# no terminal, standard input at its end. The greeting and the sound menu
# must appear in the window and take their answers from keys typed there
# (1 = Sound Blaster, 4 = IRQ 7, 2 = port 220h, through the X server); the
# show runs; Esc ends it; the banner and the code appear in the window, which
# stays until a key. Nothing goes to standard output; the exit status is 0.
# The window's text screen is read through AFTERGLOW_TEXT_SCREEN_FILE.
#   scripts/window_text.sh PROGRAM
set -euo pipefail
prog=${1:?usage: scripts/window_text.sh PROGRAM}

if [[ -z "${DISPLAY:-}" ]]; then
  command -v xvfb-run >/dev/null || { echo "window_text: needs a display or xvfb-run" >&2; exit 77; }
  exec xvfb-run -a -s "-screen 0 1366x768x24" "$0" "$@"
fi
command -v xdotool >/dev/null || { echo "window_text: needs xdotool (scripts/setup.sh installs it)" >&2; exit 77; }
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
unset ULTRASND

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export AFTERGLOW_TEXT_SCREEN_FILE=$dir/screen.txt
"$prog" </dev/null >"$dir/out" 2>"$dir/err" &
pid=$!

fail() {
  kill "$pid" 2>/dev/null || true
  echo "window_text: FAILED: $1"
  echo "--- text screen:"; cat "$dir/screen.txt" 2>/dev/null || true
  echo "--- stderr:"; cat "$dir/err"
  exit 1
}
wait_for_text() {  # TEXT SECONDS
  for _ in $(seq $(( $2 * 10 ))); do
    grep -q "$1" "$dir/screen.txt" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
focus_and_type() {  # KEY
  for _ in 1 2 3 4 5; do
    xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win" 2>/dev/null || true
    [[ "$(xdotool getwindowfocus 2>/dev/null || true)" == "$win" ]] && break
    sleep 0.3
  done
  xdotool key --delay 0 "$1"
}

win=$(timeout 30 xdotool search --sync --all --pid "$pid" --name "Afterglow" 2>/dev/null | head -n 1) || true
[[ -n "$win" ]] || fail "the window never appeared"
wait_for_text "What soundcard do you have" 10 || fail "no sound menu in the window"
# The icon is set just after the window is created: look for it for a while.
if command -v xprop >/dev/null; then
  icon=0
  for _ in $(seq 50); do
    if xprop -id "$win" _NET_WM_ICON 2>/dev/null | grep -q 'Icon (64 x 64)'; then icon=1; break; fi
    sleep 0.1
  done
  (( icon )) || fail "the window has no icon"
fi
grep -q "Tahtoisin olla väkivaltainen nakkipaketti" "$dir/screen.txt" || fail "no greeting in the window"
focus_and_type 1
wait_for_text "Choose IRQ" 5 || fail "the key 1 typed into the window did not choose a card"
focus_and_type 4
wait_for_text "Choose I/O port" 5 || fail "no port question"
focus_and_type 2
wait_for_text "Ikuisuus odottaa takanasi" 30 || fail "no progress lines in the window"
# The show runs: a second of it, then Esc.
sleep 2
kill -0 "$pid" 2>/dev/null || fail "the program ended before Esc"
focus_and_type Escape
wait_for_text "Thank you for watching" 10 || fail "no closing banner in the window"
wait_for_text "[0-9A-F]\{8\}" 5 || fail "no eight-digit code in the window"
# The window stays with the banner until a key.
sleep 1.5
kill -0 "$pid" 2>/dev/null || fail "the window did not wait for a key after the banner"
focus_and_type space
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "a key after the banner did not end the program"
rc=0
wait "$pid" || rc=$?
[[ $rc -eq 0 ]] || fail "exit status $rc"
[[ ! -s "$dir/out" ]] || fail "text went to standard output: $(head -c 200 "$dir/out")"
echo "window_text: ok: menu, answers, banner and code in the window; it waited for a key; exit 0"

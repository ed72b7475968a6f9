#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window program in real time against the renderer, for each sound card:
# the sound the audio device takes (SDL's disk audio driver writes it to a
# file, 16-bit stereo at 44100 Hz, as the program opens the device) equals
# `afterglow-render --sound CARD --wav` at one offset once the counted silence
# is taken out, the frame presented belongs to the sound being heard, and the
# frames drawn are the renderer's at the reference pace (tools/sync_check.cpp
# does the numbers). About SECONDS of show per card (default 17); the show is
# ended by SIGUSR1 and the window by a key after the banner.
# Exit 77 (skipped) without a display or Xvfb, or without SDL's disk driver.
#   scripts/desktop_sync.sh AFTERGLOW AFTERGLOW-RENDER AG-SYNC-CHECK [SECONDS] [CARD...]
set -euo pipefail
prog=${1:?usage: scripts/desktop_sync.sh AFTERGLOW AFTERGLOW-RENDER AG-SYNC-CHECK [SECONDS] [CARD...]}
render=${2:?}
check=${3:?}
seconds=${4:-17}
shift $(( $# < 4 ? $# : 4 ))
cards=("$@")
[[ ${#cards[@]} -gt 0 ]] || cards=(sb sbpro gus)

if [[ -z "${DISPLAY:-}" ]]; then
  command -v xvfb-run >/dev/null || { echo "desktop_sync: skipped: no display and no xvfb-run" >&2; exit 77; }
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$prog" "$render" "$check" "$seconds" "${cards[@]}"
fi
unset ULTRASND

dir=$(mktemp -d)
pid=
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  # AG_SYNC_KEEP=DIR keeps the captures, logs and renders for a closer look.
  [[ -n "${AG_SYNC_KEEP:-}" ]] && mkdir -p "$AG_SYNC_KEEP" && cp "$dir"/* "$AG_SYNC_KEEP"/ 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

# The renderer's sound and frames for a little more than the run.
until_tick=$(( (seconds + 20) * 30 ))

# Whether the show has run long enough, from the last full line of the
# present log: SECONDS of sound heard, and a second more for each underrun
# (up to 15), as the check leaves out the windows a counted underrun touched.
long_enough() {  # LOG
  awk -v s="$seconds" 'NF >= 7 { t = $3; u = $7 } END { exit !(t + 0 >= s + (u > 15 ? 15 : u)) }' "$1" 2>/dev/null
}

run_card() {  # CARD
  local card=$1 raw=$dir/$1.raw log=$dir/$1.present hashes=$dir/$1.hashes
  local screen=$dir/$1.screen
  # The renderer's card is at 220h, IRQ 7. The window at 320x240: the virtual
  # X server scales and copies every frame in software, and a large window
  # costs a loaded machine most of a core.
  "$render" --no-progress --until "$until_tick" --sound "$card" --wav "$dir/$card.wav" \
    --frame-hashes "$dir/$card.render-hashes" >/dev/null
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$raw AFTERGLOW_PRESENT_LOG=$log AFTERGLOW_FRAME_HASHES=$hashes \
    AFTERGLOW_TEXT_SCREEN_FILE=$screen \
    "$prog" --scale 1 --sound "$card" --irq 7 --port 220 </dev/null >"$dir/$card.out" 2>"$dir/$card.err" &
  pid=$!
  # Start-up (the precomputes) then the show: wait for SECONDS of machine
  # time, or give up after a generous wall-clock limit.
  local waited=0
  while ! long_enough "$log"; do
    # Without the disk driver the program opens no device, says so on its
    # text screen and runs silently.
    if grep -q "No audio device" "$screen" 2>/dev/null; then
      local why
      why=$(grep -o "No audio device.*" "$screen" | head -n 1)
      if grep -q "'disk' not available" <<<"$why"; then
        echo "desktop_sync: skipped: SDL's disk audio driver is not available ($why)" >&2
        exit 77
      fi
      echo "desktop_sync: FAILED: $card: $why"; exit 1
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" || true
      pid=
      echo "desktop_sync: FAILED: $card: the program ended early"; cat "$dir/$card.err"; exit 1
    fi
    (( waited++ < 1200 )) || { echo "desktop_sync: FAILED: $card: $seconds s of show not reached in 120 s"; exit 1; }
    sleep 0.1
  done
  kill -USR1 "$pid"
  # The banner, then a key ends the program (closing the window would too).
  local win
  win=$(timeout 10 xdotool search --sync --all --pid "$pid" --name "Afterglow" 2>/dev/null | head -n 1) || true
  for _ in $(seq 100); do
    grep -q "Thank you for watching" "$screen" 2>/dev/null && break
    sleep 0.1
  done
  for _ in $(seq 40); do
    kill -0 "$pid" 2>/dev/null || break
    if [[ -n "$win" ]] && command -v xdotool >/dev/null; then
      xdotool windowfocus "$win" 2>/dev/null || true
      xdotool key --delay 0 space 2>/dev/null || true
    fi
    sleep 0.25
  done
  if kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid" 2>/dev/null || true; fi
  local rc=0
  wait "$pid" || rc=$?
  pid=
  [[ $rc -eq 0 ]] || echo "desktop_sync: note: $card: exit status $rc (the window was not closed by a key)"
  "$check" --name "$card" --render "$dir/$card.wav" --capture "$raw" --present "$log" \
    --hashes "$hashes" --render-hashes "$dir/$card.render-hashes"
}

failed=0
for card in "${cards[@]}"; do
  run_card "$card" || failed=1
done
if (( failed )); then echo "desktop_sync: FAILED"; exit 1; fi
echo "desktop_sync: ok: ${cards[*]}: the sound heard equals the render, in step with the picture"

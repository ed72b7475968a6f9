#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window program short of CPU while its sound device keeps a real clock.
# A PulseAudio server of its own (Debian's pulseaudio, started here on a
# private socket) plays into a null sink, whose clock is the system's; the
# sink's monitor is recorded (ag-pulse-capture, beside the program, with the
# time each frame was heard), so what was heard, and when, is known whatever
# the program does: scripts/pulse_sync.py lines it up with the renderer's
# WAV (afterglow-render beside the program) and gives picture minus sound. The program and BUSY busy loops (`yes`) share one core
# (taskset), so its main thread gets about 1/(BUSY+1) of it, while its audio
# thread, which sleeps between callbacks, is woken on time as the scheduler
# favours sleepers. Reports, from the present log (its 8th field is the wall
# clock, then the counts of frames drawn, presents dropped and frames
# skipped): ticks a second of wall clock, the seconds of sound heard a second,
# underruns after the first second of sound, and frames drawn, presented,
# presents dropped and frames skipped a second.
# With AG_SLOW_MAIN_ONLY=1 only the program's main thread is put on that core,
# once the show has started (the threads started before it, SDL's audio
# thread and the delay's, stay free): the main thread short of CPU alone, as
# on a desktop where the audio thread runs at a higher priority. Otherwise the
# whole program is, and at some 24 busy loops SDL's own audio thread is woken
# too late to hand the server its buffers in time (gaps in the recording
# that the program cannot count).
#   scripts/desktop_slow_host.sh AFTERGLOW [SECONDS] [BUSY] [CARD] [CORE]
# SECONDS of wall clock after the show starts (default 20), BUSY loops
# (default 3), CARD (default sb), CORE (default 1). AG_SLOW_KEEP=DIR keeps
# the files. Exit 77 when pulseaudio, parec or Xvfb is missing.
set -euo pipefail
prog=$(realpath "${1:?usage: scripts/desktop_slow_host.sh AFTERGLOW [SECONDS] [BUSY] [CARD] [CORE]}")
seconds=${2:-20}
busy=${3:-3}
card=${4:-sb}
core=${5:-1}

bin=$(dirname "$prog")
for tool in pulseaudio pactl taskset python3 "$bin/ag-pulse-capture" "$bin/afterglow-render"; do
  command -v "$tool" >/dev/null || { echo "desktop_slow_host: skipped: $tool missing (scripts/setup.sh test)" >&2; exit 77; }
done
if [[ -z "${DISPLAY:-}" ]]; then
  command -v xvfb-run >/dev/null || { echo "desktop_slow_host: skipped: no display and no xvfb-run" >&2; exit 77; }
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$prog" "$seconds" "$busy" "$card" "$core"
fi

dir=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  [[ -n "${AG_SLOW_KEEP:-}" ]] && mkdir -p "$AG_SLOW_KEEP" && cp "$dir"/*.log "$dir"/*.raw "$dir"/*.clock "$dir"/*.wav "$dir"/*.err "$AG_SLOW_KEEP"/ 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

# The sound server: no configuration files, one null sink at 44100 Hz.
export XDG_RUNTIME_DIR=$dir HOME=$dir PULSE_SERVER=unix:$dir/native
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=file:"$dir/pulse.err" \
  -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
  -L "module-null-sink sink_name=ag rate=44100 channels=2" &
pids+=($!)
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "desktop_slow_host: FAILED: the sound server did not start"; cat "$dir/pulse.err"; exit 1; }
"$bin/ag-pulse-capture" ag.monitor "$dir/monitor.raw" "$dir/monitor.clock" 2>"$dir/capture.err" &
pids+=($!)

for _ in $(seq "$busy"); do
  taskset -c "$core" yes >/dev/null &
  pids+=($!)
done
pin=(taskset -c "$core")
[[ "${AG_SLOW_MAIN_ONLY:-0}" == 1 ]] && pin=()
SDL_AUDIODRIVER=pulseaudio AFTERGLOW_PRESENT_LOG=$dir/present.log AFTERGLOW_TEXT_SCREEN_FILE=$dir/screen.log \
  "${pin[@]}" "$prog" --scale 1 --sound "$card" --irq 7 --port 220 </dev/null >"$dir/out.log" 2>"$dir/afterglow.err" &
prog_pid=$!
pids+=("$prog_pid")
# Until the first present, then SECONDS of wall clock.
for _ in $(seq 600); do [[ -s $dir/present.log ]] && break; sleep 0.1; done
[[ -s $dir/present.log ]] || { echo "desktop_slow_host: FAILED: no frame presented in 60 s"; cat "$dir/afterglow.err"; exit 1; }
# The main thread's id is the process's: taskset -p moves that thread alone.
[[ "${AG_SLOW_MAIN_ONLY:-0}" == 1 ]] && taskset -p -c "$core" "$prog_pid" >/dev/null
sleep "$seconds"
kill -USR1 "$prog_pid"
for _ in $(seq 100); do grep -q "Thank you for watching" "$dir/screen.log" 2>/dev/null && break; sleep 0.1; done
kill -TERM "$prog_pid" 2>/dev/null || true
wait "$prog_pid" 2>/dev/null || true
for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
pids=()
"$bin/afterglow-render" --no-progress --until $(( (seconds + 25) * 30 )) --sound "$card" --wav "$dir/render.wav" >/dev/null

# Present log: tick frame heard machine fed taken underruns queued wall
# drawn dropped skipped.
awk -v busy="$busy" -v card="$card" '
  NF >= 12 && $1 != "taken" {
    n++; tick[n] = $1; frame[n] = $2; heard[n] = $3; und[n] = $7; wall[n] = $9
    drawn[n] = $10; dropped[n] = $11; skipped[n] = $12
  }
  END {
    if (n < 2) { print "desktop_slow_host: FAILED: fewer than two presents"; exit 1 }
    # From the first present one second of sound in.
    a = 1; while (a < n && heard[a] < 1) a++
    dt = wall[n] - wall[a]
    if (dt <= 0) { print "desktop_slow_host: FAILED: no wall clock in the present log"; exit 1 }
    printf "desktop_slow_host: %s, %d busy loops beside it on its core: %.1f s of wall clock from 1 s of sound: %.2f ticks a second, %.3f s of sound heard a second, %d underruns; a second: %.1f frames drawn, %.1f presented, %.1f presents dropped, %.1f frames skipped\n",
      card, busy, dt, (tick[n] - tick[a]) / dt, (heard[n] - heard[a]) / dt, und[n] - und[a],
      (drawn[n] - drawn[a]) / dt, (n - a) / dt, (dropped[n] - dropped[a]) / dt, (skipped[n] - skipped[a]) / dt
  }' "$dir/present.log"
python3 "$(dirname "$0")/pulse_sync.py" "$dir/render.wav" "$dir/monitor.raw" "$dir/monitor.clock" "$dir/present.log"

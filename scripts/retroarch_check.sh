#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The libretro core in Debian's RetroArch, without a display: its null video
# and input drivers, every directory in a temporary folder, no shaders, vsync,
# threaded video or run-ahead. Checks, against afterglow-render (with the
# Sound Blaster):
#   - screenshots after N calls in four phases are the render's frame N-1;
#   - a lossless recording (FFV1, PCM) of the first 11 s is the render's
#     frames and sound, call for call;
#   - a state saved by RetroArch (its network command SAVE_STATE, to this
#     machine's loopback) and loaded while recording goes on from the saved
#     frame, pictures and sound identical to the render's.
#   scripts/retroarch_check.sh BUILD_DIR
# BUILD_DIR holds afterglow_libretro.so and .info, afterglow-render and
# ag-frames-rgb. Exits 77 (skipped) without retroarch or ffmpeg.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for tool in retroarch ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "retroarch: $tool not found, skipped"; exit 77; }
done
dir=$(mktemp -d "${TMPDIR:-/tmp}/afterglow-retroarch.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir -p "$dir"/{home,cores,states,saves,shots,system}
# RetroArch reads a core's .info (save states: savestate = "true") only for
# the cores in its core folder.
cp "$build/afterglow_libretro.so" "$build/afterglow_libretro.info" "$dir/cores/"
core=$dir/cores/afterglow_libretro.so
# A free UDP port for the network commands, so that two runs never meet.
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$dir/retroarch.cfg" <<EOF
video_driver = "null"
input_driver = "null"
menu_driver = "null"
audio_driver = "null"
video_vsync = "false"
video_threaded = "false"
video_shader_enable = "false"
video_gpu_screenshot = "false"
run_ahead_enabled = "false"
rewind_enable = "false"
core_info_cache_enable = "false"
config_save_on_exit = "false"
load_dummy_on_core_shutdown = "false"
savestate_file_compression = "false"
savestate_thumbnail_enable = "false"
libretro_directory = "$dir/cores"
libretro_info_path = "$dir/cores"
savestate_directory = "$dir/states"
savefile_directory = "$dir/saves"
screenshot_directory = "$dir/shots"
system_directory = "$dir/system"
network_cmd_enable = "true"
network_cmd_port = "$port"
EOF
# Real time for the runs that take a network command: SDL's dummy audio
# driver with audio sync paces the calls at 70 a second.
sed -e 's/^audio_driver = .*/audio_driver = "sdl2"/' "$dir/retroarch.cfg" >"$dir/realtime.cfg"
echo 'audio_sync = "true"' >>"$dir/realtime.cfg"
cat >"$dir/record.cfg" <<'EOF'
vcodec = "ffv1"
pix_fmt = "bgr0"
acodec = "pcm_s16le"
format = "matroska"
EOF
retroarch_run() {  # CONFIG ARGS...
  local cfg=$1
  shift
  (cd "$dir" && HOME=$dir/home SDL_AUDIODRIVER=dummy timeout 120 retroarch -c "$cfg" -L "$core" "$@" \
    >>"$dir/retroarch.log" 2>&1)
}
compare() { python3 "$here/retroarch_compare.py" "$@"; }
on_failure() { echo "retroarch: its log ends:"; tail -20 "$dir/retroarch.log"; }
trap 'on_failure; cleanup' ERR

# The render's sound, long enough for every run below (50 s of show).
"$build/afterglow-render" --no-progress --until 1500 --sound sb --wav "$dir/render.wav"
lead=2048

# Screenshots: phases 5, 15, 25 and 35 or so.
for n in 701 2801 4901 7701; do
  retroarch_run "$dir/retroarch.cfg" --max-frames=$n --max-frames-ss --max-frames-ss-path="$dir/shot-$n.png"
  compare shot "$dir/shot-$n.png" "$build/ag-frames-rgb" $n
done

# A lossless recording of the first 11 s.
retroarch_run "$dir/retroarch.cfg" --max-frames=770 --record="$dir/first.mkv" --recordconfig="$dir/record.cfg"
compare record "$dir/first.mkv" "$build/ag-frames-rgb" "$dir/render.wav" $lead

# A state saved by RetroArch about 2 s in, then loaded about 5 s into a
# recorded run of 10 s: the show jumps back by some 3 s there.
send() {  # one network command to RetroArch on this machine's loopback
  python3 -c 'import socket, sys; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(sys.argv[1].encode(), ("127.0.0.1", int(sys.argv[2])))' "$1" "$port"
}
retroarch_run "$dir/realtime.cfg" --max-frames=280 &
pids+=($!)
sleep 2.5
send SAVE_STATE
wait "${pids[-1]}"
state=$dir/states/Afterglow.state
[[ -s $state ]] || { echo "retroarch: no state was saved"; on_failure; exit 1; }
retroarch_run "$dir/realtime.cfg" --max-frames=700 --record="$dir/resumed.mkv" --recordconfig="$dir/record.cfg" &
pids+=($!)
sleep 5
send LOAD_STATE
wait "${pids[-1]}"
compare resumed "$dir/resumed.mkv" "$build/ag-frames-rgb" "$dir/render.wav" $lead "$state"
echo "retroarch: all checks passed"

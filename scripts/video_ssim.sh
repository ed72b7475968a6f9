#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How close a film made by `afterglow-render --video` is to the renderer's own
# frames: the SSIM (ffmpeg's ssim filter, in the film's YUV 4:2:0) of film
# frames against the PNG frames of the same ticks, brought to the film's size
# by area. The film must be at 2 frames per tick (the default), so the first
# frame drawn at or after tick T is film frame 2T.
#   scripts/video_ssim.sh FILM [RENDERER] [TICK...]
#   RENDERER  afterglow-render to take the frames from (default build/afterglow-render)
#   TICK      default 700 1700 2600 3300
set -euo pipefail
film=${1:?usage: video_ssim.sh FILM [RENDERER] [TICK...]}
render=${2:-build/afterglow-render}
shift $(( $# >= 2 ? 2 : $# ))
ticks=("$@")
[[ ${#ticks[@]} -gt 0 ]] || ticks=(700 1700 2600 3300)
work=$(mktemp -d /tmp/afterglow-ssim.XXXXXX)
trap 'rm -rf "$work"' EXIT

size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$film")
list=$(IFS=,; echo "${ticks[*]}")
"$render" --png-at "$list" --out "$work" --no-progress --until "${ticks[-1]}"
select=""
for i in "${!ticks[@]}"; do
  ln -s "$work/frame_$(printf %04d "${ticks[$i]}").png" "$work/ref_$i.png"
  select+="${select:++}eq(n\\,$(( 2 * ticks[i] )))"
done
ffmpeg -hide_banner -nostats -loglevel error -nostdin -i "$film" -framerate 60 -i "$work/ref_%d.png" -filter_complex \
  "[0:v]select='$select',setpts=N/(60*TB)[film];
   [1:v]scale=${size/x/:}:flags=area:out_color_matrix=bt709:out_range=tv,format=yuv420p,setpts=N/(60*TB)[ref];
   [film][ref]ssim=stats_file=$work/ssim.log" -f null -
awk -v ticks="${ticks[*]}" 'BEGIN { split(ticks, t, " ") }
  { for (i = 1; i <= NF; ++i) { split($i, kv, ":"); v[kv[1]] = kv[2] }
    printf "tick %4d  frame %4d  SSIM Y %.4f  All %.4f\n", t[NR], 2 * t[NR], v["Y"], v["All"]
    y += v["Y"]; a += v["All"] }
  END { printf "mean            SSIM Y %.4f  All %.4f\n", y / NR, a / NR }' "$work/ssim.log"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian/Ubuntu packages a task needs. Uses apt-get as root, sudo
# otherwise, or prints the exact command to run.
#
#   scripts/setup.sh [GROUP...]     (no group: test)
#
#   run      build and run the show: compiler, CMake, SDL2, libpng (make run)
#   video    the film export through ffmpeg (make video)
#   package  the Debian package (make package): dpkg-dev, help2man for the
#            manual pages, lintian and appstream to check it
#   web      the browser build: emscripten (make web)
#   libretro the libretro core: run's packages and the libretro API header
#            (make libretro)
#   test     everything the tests, fuzzing, benchmarks and the soak run need,
#            the browser tests' Chromium and npm and the core's RetroArch
#            among them, with run, video, package, web and libretro (make
#            test, fuzz, bench, soak)
#   assets   the asset generators (make assets)
set -euo pipefail

declare -A group=(
  [run]="build-essential cmake pkg-config libsdl2-dev libpng-dev"
  [video]="ffmpeg"
  [package]="dpkg-dev file help2man lintian appstream"
  [web]="build-essential cmake emscripten nodejs"
  [libretro]="retroarch-dev"
  [test]="clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
          xvfb xauth xdotool openmpt123 xmp sox desktop-file-utils chromium npm retroarch
          pulseaudio pulseaudio-utils libpulse-dev"
  [assets]="python3 python3-numpy python3-scipy python3-pil python3-skimage fonts-dejavu-core"
)
# Groups that bring others with them.
declare -A includes=([test]="run video package web libretro" [libretro]="run")

wanted=("$@")
[[ ${#wanted[@]} -eq 0 ]] && wanted=(test)
packages=()
add_group() {
  local g=$1
  if [[ -z ${group[$g]+set} ]]; then
    echo "setup: unknown group '$g' (groups: run video package web libretro test assets)" >&2
    exit 2
  fi
  local inner
  for inner in ${includes[$g]:-}; do add_group "$inner"; done
  # shellcheck disable=SC2206  # the lists are plain words
  packages+=(${group[$g]})
}
for g in "${wanted[@]}"; do add_group "$g"; done

# A package counts as present when it is installed or when an installed
# package provides it (a nodejs from another source that brings its own npm
# conflicts with Debian's npm package, so that one must not be installed).
declare -A present=()
while read -r status name provides; do
  [[ $status == ii ]] || continue
  present[$name]=1
  provides=${provides//,/ }
  for p in $provides; do
    [[ $p == \(* || $p == *\) || $p == '=' ]] && continue
    present[$p]=1
  done
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Provides}\n' 2>/dev/null || true)

missing=()
declare -A seen=()
for p in "${packages[@]}"; do
  [[ -n ${seen[$p]+set} ]] && continue
  seen[$p]=1
  [[ -n ${present[$p]+set} ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: please install the missing packages first:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

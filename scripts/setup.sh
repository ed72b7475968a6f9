#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages the build, the tests and the tools need.
# Uses apt-get as root, sudo otherwise, or prints the exact command to run.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libsdl2-dev libpng-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool
  openmpt123 xmp sox
  ffmpeg
  emscripten chromium
)
# Only `make assets` needs these (the asset generators).
if [[ "${1:-}" == "--assets" ]]; then
  packages+=(python3 python3-numpy python3-scipy python3-pil python3-skimage fonts-dejavu-core)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# npm comes with Node.js; Debian's own npm only where it did not.
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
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

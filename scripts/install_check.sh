#!/usr/bin/env bash
# Installs a build into a temporary DESTDIR (prefix /usr, as the Debian
# package does), checks that every installed file is there, and runs the
# installed programs from there. Usage: scripts/install_check.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: install_check.sh BUILD_DIR}" && pwd)
root=$(mktemp -d /tmp/afterglow-install.XXXXXX)
trap 'rm -rf "$root"' EXIT
fail() { echo "install_check: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr

for p in afterglow afterglow-render afterglow-play afterglow-inspect; do
  [[ -x $usr/bin/$p ]] || fail "bin/$p is missing or not executable"
  # Nothing may point back into the build tree.
  if readelf -d "$usr/bin/$p" | grep -E 'R(UN)?PATH' | grep -q "$build"; then
    fail "bin/$p has a run path into the build tree"
  fi
done
for f in share/applications/afterglow.desktop share/doc/afterglow/README.md \
         share/doc/afterglow/copyright share/doc/afterglow/assets.md; do
  [[ -s $usr/$f ]] || fail "$f is missing or empty"
done

# The desktop entry starts the show in a terminal (the sound dialogue needs one).
desktop=$usr/share/applications/afterglow.desktop
grep -qx 'Exec=afterglow' "$desktop" || fail "the desktop entry does not start afterglow"
grep -qx 'Terminal=true' "$desktop" || fail "the desktop entry does not ask for a terminal"
grep -qx 'Icon=afterglow' "$desktop" || fail "the desktop entry names no icon"
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the entry"
fi

# Each icon is a PNG of the size its folder names (width and height from IHDR).
for size in 32 48 64 128; do
  icon=$usr/share/icons/hicolor/${size}x${size}/apps/afterglow.png
  [[ -s $icon ]] || fail "the ${size}x${size} icon is missing"
  header=$(od -An -tx1 -j0 -N24 "$icon" | tr -d ' \n')
  [[ ${header:0:16} == 89504e470d0a1a0a ]] || fail "$icon is not a PNG"
  [[ $((16#${header:32:8})) -eq $size && $((16#${header:40:8})) -eq $size ]] ||
    fail "$icon is not ${size}x${size}"
done

# The installed programs run from there, and the renderer draws what the
# built one draws.
"$usr/bin/afterglow" --version >/dev/null || fail "installed afterglow --version failed"
"$usr/bin/afterglow-inspect" --help >/dev/null || fail "installed afterglow-inspect --help failed"
"$usr/bin/afterglow-play" --help >/dev/null || fail "installed afterglow-play --help failed"
mkdir "$root/installed" "$root/built"
(cd "$root" && "$usr/bin/afterglow-render" --until 150 --png-at 150 --out installed --no-progress) ||
  fail "the installed afterglow-render failed"
"$build/afterglow-render" --until 150 --png-at 150 --out "$root/built" --no-progress
[[ -s $root/installed/frame_0150.png ]] || fail "the installed afterglow-render wrote no frame"
cmp -s "$root/installed/frame_0150.png" "$root/built/frame_0150.png" ||
  fail "the installed afterglow-render draws another frame than the built one"
echo "install_check: $(find "$root/usr" -type f | wc -l) files installed and checked"

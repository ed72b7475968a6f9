#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a build into a temporary DESTDIR (prefix /usr, as the Debian
# package does), checks that every installed file is there, and runs the
# installed programs from there. Usage: scripts/install_check.sh BUILD_DIR
# With AG_EXPECT_MAN=1 (the build found help2man) the manual pages must be
# there too, each naming every option of its program's --help.
set -euo pipefail
build=$(cd "${1:?usage: install_check.sh BUILD_DIR}" && pwd)
root=$(mktemp -d /tmp/afterglow-install.XXXXXX)
trap 'rm -rf "$root"' EXIT
fail() { echo "install_check: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr

# The show's programs on PATH; the developer tool beside the package's data.
programs=(bin/afterglow bin/afterglow-render bin/afterglow-play lib/afterglow/afterglow-inspect)
for p in "${programs[@]}"; do
  [[ -x $usr/$p ]] || fail "$p is missing or not executable"
  # Nothing may point back into the build tree.
  if readelf -d "$usr/$p" | grep -E 'R(UN)?PATH' | grep -q "$build"; then
    fail "$p has a run path into the build tree"
  fi
done
[[ ! -e $usr/bin/afterglow-inspect ]] || fail "afterglow-inspect is installed on PATH"
for f in share/applications/afterglow.desktop share/doc/afterglow/README.md \
         share/doc/afterglow/copyright share/doc/afterglow/assets.md \
         share/doc/afterglow/changelog.Debian.gz; do
  [[ -s $usr/$f ]] || fail "$f is missing or empty"
done

# The libretro core (in builds that make it) where Debian's RetroArch finds
# cores and their descriptions: /usr/lib/<multiarch>/libretro and
# /usr/share/libretro/info; it exports the libretro API and no run path.
if [[ ${AG_EXPECT_LIBRETRO:-0} == 1 ]]; then
  shopt -s nullglob
  cores=("$usr"/lib/*/libretro/afterglow_libretro.so)
  shopt -u nullglob
  [[ ${#cores[@]} -eq 1 ]] || fail "the libretro core is not in lib/<multiarch>/libretro"
  nm -D --defined-only "${cores[0]}" | grep -q ' T retro_run$' || fail "the libretro core exports no retro_run"
  if readelf -d "${cores[0]}" | grep -E 'R(UN)?PATH' | grep -q "$build"; then
    fail "the libretro core has a run path into the build tree"
  fi
  info=$usr/share/libretro/info/afterglow_libretro.info
  [[ -s $info ]] || fail "share/libretro/info/afterglow_libretro.info is missing"
  for field in 'supports_no_game = "true"' 'savestate = "true"'; do
    grep -qx "$field" "$info" || fail "the core's .info lacks $field"
  done
fi

# Compressed documents as Debian wants them: gzip without a file name or a
# time stamp in the header (flags byte 0, modification time 0).
gzip_plain() {
  gzip -t "$1" || fail "$1 is not a valid gzip file"
  [[ $(od -An -tx1 -j3 -N5 "$1" | tr -d ' \n') == 0000000000 ]] ||
    fail "$1 carries a file name or a time stamp"
}
changelog=$usr/share/doc/afterglow/changelog.Debian.gz
gzip_plain "$changelog"
version=$("$usr/bin/afterglow" --version | awk '{print $2}')
zcat "$changelog" | head -1 | grep -q "^afterglow ($version-[0-9][^)]*) " ||
  fail "the changelog's first entry is not for version $version"

# The copyright file is machine-readable and names the licences.
copyright=$usr/share/doc/afterglow/copyright
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
for l in Expat CC-BY-4.0 bitstream-vera public-domain; do
  grep -qx "License: $l" "$copyright" || fail "the copyright file lacks the licence $l"
done

# A manual page for each program, made from its --help.
if [[ ${AG_EXPECT_MAN:-0} == 1 ]]; then
  for p in "${programs[@]}"; do
    name=${p##*/}
    page=$usr/share/man/man1/$name.1.gz
    [[ -s $page ]] || fail "the manual page of $name is missing"
    gzip_plain "$page"
    text=$(zcat "$page" | sed 's/\\-/-/g')
    grep -q "^$name - ." <<<"$text" || fail "the manual page of $name has no NAME line"
    for opt in $("$usr/$p" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
      grep -q -- "$opt" <<<"$text" || fail "the manual page of $name lacks $opt"
    done
  done
fi

# The desktop entry starts the show in its window, without a terminal (the
# sound dialogue is in the window), with one action per sound card.
desktop=$usr/share/applications/afterglow.desktop
grep -qx 'Exec=afterglow' "$desktop" || fail "the desktop entry does not start afterglow"
grep -qx 'Terminal=false' "$desktop" || fail "the desktop entry asks for a terminal"
for card in sb sbpro gus none; do
  grep -qx "Exec=afterglow --sound $card" "$desktop" || fail "the desktop entry has no action for --sound $card"
done
grep -qx 'Icon=afterglow' "$desktop" || fail "the desktop entry names no icon"
grep -q '^Comment=.*Photosensitivity warning' "$desktop" ||
  fail "the desktop entry does not warn about flashing"
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the entry"
fi

# AppStream metadata: one file, named after its component id, launching the
# installed desktop entry.
metainfo=("$usr"/share/metainfo/*.metainfo.xml)
[[ ${#metainfo[@]} -eq 1 && -s ${metainfo[0]} ]] || fail "there is not exactly one metainfo file"
id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "${metainfo[0]}")
[[ ${metainfo[0]##*/} == "$id.metainfo.xml" ]] || fail "${metainfo[0]##*/} is not named after its id $id"
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "${metainfo[0]}")
[[ -n $launchable && -s $usr/share/applications/$launchable ]] ||
  fail "the metainfo launches '$launchable', which is not installed"
if command -v appstreamcli >/dev/null 2>&1; then
  appstreamcli validate --no-net --pedantic "${metainfo[0]}" >/dev/null ||
    fail "appstreamcli rejects the metainfo: $(appstreamcli validate --no-net --pedantic "${metainfo[0]}")"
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
"$usr/lib/afterglow/afterglow-inspect" --help >/dev/null || fail "installed afterglow-inspect --help failed"
"$usr/bin/afterglow-play" --help >/dev/null || fail "installed afterglow-play --help failed"
mkdir "$root/installed" "$root/built"
(cd "$root" && "$usr/bin/afterglow-render" --until 150 --png-at 150 --out installed --no-progress) ||
  fail "the installed afterglow-render failed"
"$build/afterglow-render" --until 150 --png-at 150 --out "$root/built" --no-progress
[[ -s $root/installed/frame_0150.png ]] || fail "the installed afterglow-render wrote no frame"
cmp -s "$root/installed/frame_0150.png" "$root/built/frame_0150.png" ||
  fail "the installed afterglow-render draws another frame than the built one"
echo "install_check: $(find "$root/usr" -type f | wc -l) files installed and checked"

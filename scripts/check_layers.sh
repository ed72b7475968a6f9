#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The virtual PC's layers, read from the include lines of src/host:
#   machine/  (devices, with cpu.h at the bottom) includes only machine/;
#   cards/    includes machine/ and cards/;
#   platform/ and dos/ sit on top of them;
#   src/viewer sits on top of the show, which never includes it.
# No device or card names the front or a platform, or includes SDL or
# emscripten; the port bus includes no card. Prints every offending line;
# exits 1 when there is one.
set -u
cd "$(dirname "$0")/../src/host" || exit 2
bad=0
report() { echo "layers: $1"; bad=1; }
while IFS= read -r line; do
  report "$line (devices include only devices)"
done < <(grep -Hn '#include "' machine/*.h machine/*.cpp | grep -v '#include "host/machine/')
while IFS= read -r line; do
  report "$line (cards include only devices and cards)"
done < <(grep -Hn '#include "' cards/*.h cards/*.cpp | grep -v -E '#include "host/(machine|cards)/')
while IFS= read -r line; do
  report "$line (no platform header below the platforms)"
done < <(grep -Hn -E '#include <(SDL|emscripten|libretro)' machine/* cards/* dos/*)
while IFS= read -r line; do
  report "$line (no platform switch in devices or cards)"
done < <(grep -Hn -E '#if.*(AG_WITH_SDL|__EMSCRIPTEN__)' machine/* cards/*)
while IFS= read -r line; do
  report "$line (the bus knows no card)"
done < <(grep -Hn -E '#include "host/cards/' machine/ports.*)
# Each platform uses devices, cards and its own folder only.
for p in platform/*/; do
  name=$(basename "$p")
  while IFS= read -r line; do
    report "$line (a platform includes devices, cards and itself)"
  done < <(grep -Hn '#include "' "$p"* | grep -v -E "#include \"host/(machine|cards|platform/$name)/")
done
# The viewer (snapshots, seeks, the viewer's commands) sits on top of the
# show and serves the front ends: nothing below it names it.
while IFS= read -r line; do
  report "$line (the show and the machine know no viewer)"
done < <(grep -rHn '#include "viewer/' . ../runtime ../script ../render3d ../effects2d ../music)
exit $bad

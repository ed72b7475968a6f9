#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# afterglow-inspect on snapshot files: one taken at a tick is described and
# accepted; the same file from another version, damaged, cut short or of
# another kind is refused with its one line, and the exit status says so.
#   scripts/snapshot_file_check.sh AFTERGLOW-INSPECT
set -euo pipefail
inspect=${1:?usage: scripts/snapshot_file_check.sh AFTERGLOW-INSPECT}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "snapshot_file_check: $*" >&2; exit 1; }

"$inspect" snapshot --raw "$dir/good" --tick 600 --sound sbpro --seed 9
out=$("$inspect" snapshot_info --file "$dir/good") || fail "a fresh snapshot is refused: $out"
for want in "format: " "sound: the Sound Blaster Pro" "time: virtual, 7 frames per 3 ticks, seed 9" \
            "tick: 600 (20.0 s)" "accepted"; do
  grep -qF "$want" <<<"$out" || fail "the description lacks '$want': $out"
done

# One file per refusal: how it is made, then the line it must give.
python3 - "$dir" <<'PY'
import struct, sys
d = sys.argv[1]
good = open(f"{d}/good", "rb").read()
version = struct.unpack_from("<I", good, 8)[0]
older = bytearray(good); struct.pack_into("<I", older, 8, version - 1)
damaged = bytearray(good); damaged[len(good) // 2] ^= 0x10
open(f"{d}/older", "wb").write(older)
open(f"{d}/damaged", "wb").write(damaged)
open(f"{d}/cut", "wb").write(good[: len(good) - 100])
open(f"{d}/other", "wb").write(b"not a snapshot at all, but long enough to look at")
PY
check_refused() {  # file line
  local out
  if out=$("$inspect" snapshot_info --file "$dir/$1"); then fail "$1 is accepted: $out"; fi
  grep -qF "$2" <<<"$out" || fail "$1 does not say '$2': $out"
  [ "$(grep -c '^refused\|^snapshot refused' <<<"$out")" = 1 ] || fail "$1 gives other than one refusal line: $out"
}
check_refused older "made by another version of the program"
check_refused damaged "damaged (checksum does not match)"
check_refused cut "damaged (checksum does not match)"
check_refused other "not a snapshot"
echo "snapshot_file_check: the file was described and accepted; 4 kinds of bad file were refused"

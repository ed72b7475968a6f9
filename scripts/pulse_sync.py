#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Picture against sound as heard, from a recording of a PulseAudio null
# sink's monitor (tools/pulse_capture.cpp: the raw frames and, for every
# read, the monotonic time at which its last frame reached the monitor) and
# the window program's present log (its 9th field is the monotonic clock).
#
# Each 0.5 s window of the recording is found in `afterglow-render --sound
# CARD --wav` byte for byte (a gap in the server's stream, its own underrun,
# moves the offset; such changes are counted). For each present after the first
# second of sound: the render's frame being heard at that moment (recording
# frame at the present's time, from the clock) gives the sound's moment, and
# picture minus sound is the presented frame's tick less it. Also reported:
# the program's own moment heard (the log's 3rd field) less the true one.
#   scripts/pulse_sync.py RENDER.wav MONITOR.raw MONITOR.clock PRESENT.log
import sys

RATE = 44100
TICK = 39772.0 / 1193182.0


def median(v):
    v = sorted(v)
    return v[len(v) // 2] if v else float("nan")


def main():
    render_path, raw_path, clock_path, log_path = sys.argv[1:5]
    wav = open(render_path, "rb").read()
    if wav[:4] != b"RIFF" or wav[8:12] != b"WAVE":
        sys.exit("pulse_sync: not a WAV file: " + render_path)
    render = wav[44:]
    capture = open(raw_path, "rb").read()
    # Each 0.5 s window of the recording is found in the render byte for byte:
    # at the offset of the window before, else where its first sound is (a
    # gap in the server's stream, an underrun there, moves the offset).
    K = 32
    index = {}
    for r in range(0, len(render) // 4 - 8):
        index.setdefault(render[4 * r: 4 * r + K], r)
    w = RATE // 2
    windows = []  # (first recording frame, offset: recording frame - render frame)
    offset = None
    same = other = quiet = gaps = 0
    n = len(capture) // 4
    for i in range(0, n - w + 1, w):
        a = capture[4 * i: 4 * (i + w)]
        if a.count(0) == len(a):
            quiet += 1
            continue
        found = None
        candidates = [offset] if offset is not None else []
        for j in range(i, i + w - 8, 97):
            k = capture[4 * j: 4 * j + K]
            if k.count(0) != K and k in index:
                candidates.append(j - index[k])
                break
        for off in candidates:
            if 0 <= i - off and i - off + w <= len(render) // 4 and render[4 * (i - off): 4 * (i - off + w)] == a:
                found = off
                break
        if found is None:
            other += 1
            continue
        if offset is not None and found != offset:
            gaps += 1
        offset = found
        same += 1
        windows.append((i, found))
    if not windows:
        sys.exit("pulse_sync: FAILED: no window of the recording is the render's")

    # The recording's clock: frame = RATE * t + b, b the median over reads.
    points = []
    for line in open(clock_path):
        f = line.split()
        if len(f) == 2:
            points.append((int(f[0]), float(f[1])))
    if len(points) < 10:
        sys.exit("pulse_sync: FAILED: no clock")
    b = median([fr - RATE * t for fr, t in points])
    spread = sorted(abs(fr - RATE * t - b) for fr, t in points)
    jitter = spread[int(len(spread) * 0.9)] / RATE

    diffs, model = [], []
    # How long after its moment each frame was put on the screen: the true
    # moment heard at the present less the moment the frame became the one
    # to show, in the first 8 s of sound (while the snapshots ahead are made)
    # and after.
    late = ([], [])
    # The same by the program's own moment heard (which moves a device
    # buffer at a time): what the loop's responsiveness alone gives.
    late_own = ([], [])
    for line in open(log_path):
        f = line.split()
        if len(f) < 12:
            continue
        tick, index, heard, wall = int(f[0]), int(f[1]), float(f[2]), float(f[8])
        # The frame's moment to be shown: its tick less half a tick, and for
        # a later frame of the same tick its distance after the tick's first
        # (the window shows each frame at its own moment).
        first = -(-7 * tick // 3)
        due = tick * TICK - TICK / 2 + (index - first) * 3 * TICK / 7
        frame = RATE * wall + b
        # The offset of the window that holds this moment of the recording;
        # moments in windows not found are left out.
        at = [o for i, o in windows if i <= frame < i + RATE // 2]
        if not at:
            continue
        heard_true = (frame - at[0]) / RATE
        if heard_true < 1.0:
            continue
        diffs.append(tick * TICK - heard_true)
        model.append(heard - heard_true)
        late[0 if heard_true < 8 else 1].append(heard_true - due)
        late_own[0 if heard_true < 8 else 1].append(heard - due)
    print("pulse_sync: recording %.1f s; 0.5 s windows: %d identical to the render, %d not found in it, %d silent; "
          "%d changes of offset (gaps in the server's stream); offsets %s; clock jitter (90th percentile) %.1f ms"
          % (n / RATE, same, other, quiet, gaps, sorted(set(o for _, o in windows)), jitter * 1000))
    print("pulse_sync: picture minus sound heard: median %.1f ms over %d presents (10th to 90th percentile %.1f to %.1f ms); "
          "the program's moment heard less the true one: median %.1f ms"
          % (median(diffs) * 1000, len(diffs), sorted(diffs)[len(diffs) // 10] * 1000 if diffs else float("nan"),
             sorted(diffs)[len(diffs) * 9 // 10] * 1000 if diffs else float("nan"), median(model) * 1000))
    for what, series in (("heard", late), ("the program's moment heard", late_own)):
        for name, v in zip(("1 to 8 s", "after 8 s"), series):
            v = sorted(v)
            if v:
                print("pulse_sync: presents after their moment (%s), %s of sound: median %.1f ms, 90th percentile "
                      "%.1f ms, 99th %.1f ms, latest %.1f ms, over %d presents"
                      % (what, name, v[len(v) // 2] * 1000, v[len(v) * 9 // 10] * 1000, v[len(v) * 99 // 100] * 1000,
                         v[-1] * 1000, len(v)))


if __name__ == "__main__":
    main()

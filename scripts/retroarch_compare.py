#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Compares what RetroArch made with the libretro core against the renderer
# (scripts/retroarch_check.sh runs it):
#   shot PNG FRAMES_RGB N            the screenshot after N calls is frame N-1
#   record MKV FRAMES_RGB WAV LEAD   each recorded call's picture is the
#                                    renderer's frame of the same index and its
#                                    630 sound frames are the WAV's, LEAD frames late
#   resumed MKV FRAMES_RGB WAV LEAD STATE
#                                    the same, but at some call a state saved
#                                    earlier was loaded: from there on the calls
#                                    go on from the state's frame
# FRAMES_RGB is the path of ag-frames-rgb; pictures are compared as decoded
# RGB (ffmpeg decodes PNG and FFV1), never as file bytes.
import struct
import subprocess
import sys

W, H = 320, 200
FRAME = W * H * 3
CALL = 630  # sound frames a call at 70 calls a second


def fail(what):
    print("retroarch: " + what)
    sys.exit(1)


def decode_video(path):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-fps_mode", "passthrough",
                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], check=True, stdout=subprocess.PIPE).stdout
    if len(out) % FRAME:
        fail(f"{path}: the pictures are not 320x200")
    return [out[i:i + FRAME] for i in range(0, len(out), FRAME)]


def decode_sound(path):
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-acodec", "pcm_s16le",
                           "-"], check=True, stdout=subprocess.PIPE).stdout


def render_frames(tool, first, count):
    out = subprocess.run([tool, str(first), str(count), "sb"], check=True, stdout=subprocess.PIPE).stdout
    return [out[i:i + FRAME] for i in range(0, len(out), FRAME)]


def wav_with_lead(path, lead):
    data = open(path, "rb").read()[44:]
    return bytes(4 * lead) + data


def sound_state_frame(path):
    """The frame the core's state in a RetroArch state file resumes at."""
    data = open(path, "rb").read()
    if data[:7] == b"RASTATE":
        at = 8
        while at + 8 <= len(data):
            kind, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
            if kind == b"MEM ":
                data = data[at + 8:at + 8 + size]
                break
            at += 8 + ((size + 7) & ~7)
    if data[:8] != b"AGLRSTAT":
        fail(f"{path}: no state of the core in it")
    position = struct.unpack_from("<Q", data, 12)[0]
    return position // CALL


def check_calls(pictures, sound, frame_of_call, frames, stream):
    """Call c shows frame frame_of_call(c) and plays its 630 sound frames."""
    if len(sound) != len(pictures) * CALL * 4:
        fail(f"{len(pictures)} pictures but {len(sound) // 4} sound frames (not {CALL} a call)")
    for c, picture in enumerate(pictures):
        f = frame_of_call(c)
        if picture != frames[f]:
            fail(f"call {c}: the picture is not the renderer's frame {f}")
        want = stream[f * CALL * 4:(f + 1) * CALL * 4]
        if len(want) < CALL * 4:
            fail(f"call {c}: the WAV is too short to compare")
        if sound[c * CALL * 4:(c + 1) * CALL * 4] != want:
            fail(f"call {c}: the sound is not the WAV's at frame {f}")


def main():
    mode = sys.argv[1]
    if mode == "shot":
        png, tool, n = sys.argv[2], sys.argv[3], int(sys.argv[4])
        shot = decode_video(png)
        if len(shot) != 1 or shot[0] != render_frames(tool, n - 1, 1)[0]:
            fail(f"the screenshot after {n} calls is not the renderer's frame {n - 1}")
        print(f"retroarch: screenshot after {n} calls = frame {n - 1}")
    elif mode == "record":
        mkv, tool, wav, lead = sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
        pictures, sound = decode_video(mkv), decode_sound(mkv)
        frames = render_frames(tool, 0, len(pictures))
        check_calls(pictures, sound, lambda c: c, frames, wav_with_lead(wav, lead))
        print(f"retroarch: recording of {len(pictures)} calls ({len(pictures) / 70:.1f} s) = the render's "
              f"frames and sound")
    elif mode == "resumed":
        mkv, tool, wav, lead, state = sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), sys.argv[6]
        pictures, sound = decode_video(mkv), decode_sound(mkv)
        k = sound_state_frame(state)
        frames = render_frames(tool, 0, max(len(pictures), k + len(pictures)))
        # The call at which the state was loaded: the first whose picture is
        # not the next frame of the show from the start.
        j = next((c for c, p in enumerate(pictures) if p != frames[c]), None)
        if j is None or j + 10 > len(pictures):
            fail("the state was not loaded while recording (or too late to see what followed)")
        check_calls(pictures, sound, lambda c: c if c < j else k + (c - j), frames, wav_with_lead(wav, lead))
        print(f"retroarch: state saved at frame {k} loaded at call {j}: the {len(pictures) - j} calls after it "
              f"= the render's frames and sound from frame {k}")
    else:
        fail("unknown mode " + mode)


main()

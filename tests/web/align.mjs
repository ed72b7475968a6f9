// SPDX-License-Identifier: MIT
// Aligns captured sound with the renderer's WAV in 0.5 s windows: for every
// window louder than -60 dBFS, the offset (in frames) at which the render
// correlates best with it, and that correlation.
import { readFileSync } from 'node:fs';

// The left channel of a 16-bit stereo WAV (44-byte header) as floats.
export function wavLeft(path) {
  const data = readFileSync(path);
  const frames = (data.length - 44) / 4;
  const left = new Float32Array(frames);
  for (let i = 0; i < frames; ++i) left[i] = data.readInt16LE(44 + 4 * i) / 32768;
  return left;
}

function correlation(a, aStart, b, bStart, n) {
  let ab = 0, aa = 0, bb = 0;
  for (let i = 0; i < n; ++i) {
    const x = a[aStart + i], y = b[bStart + i];
    ab += x * y; aa += x * x; bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / Math.sqrt(aa * bb) : 0;
}

// captured: floats at 44100 Hz; reference: the render's left channel.
// The first loud window is searched over +-wide frames around `guess`, each
// later one over +-near frames around the offset before it, so a repeated or
// skipped stretch shows as a changed offset or a poor correlation.
export function alignWindows(captured, reference, { guess = 0, wide = 4096, near = 96, windowFrames = 22050 } = {}) {
  const windows = [];
  let previous = null;
  const quiet = Math.pow(10, -60 / 20);
  for (let start = 0; start + windowFrames <= captured.length; start += windowFrames) {
    let energy = 0;
    for (let i = 0; i < windowFrames; ++i) energy += captured[start + i] ** 2;
    if (Math.sqrt(energy / windowFrames) < quiet) continue;
    const centre = previous === null ? guess : previous;
    const span = previous === null ? wide : near;
    let best = -2, bestOffset = centre;
    for (let off = centre - span; off <= centre + span; ++off) {
      const r = start + off;
      if (r < 0 || r + windowFrames > reference.length) continue;
      const c = correlation(captured, start, reference, r, windowFrames);
      if (c > best) { best = c; bestOffset = off; }
    }
    windows.push({ start, offset: bestOffset, correlation: best });
    previous = bestOffset;
  }
  return windows;
}

export function median(values) {
  const v = [...values].sort((a, b) => a - b);
  return v.length ? v[Math.floor(v.length / 2)] : NaN;
}

// SPDX-License-Identifier: MIT
// What the real-time tests share: the sound the page hands its audio output,
// captured as it is posted, the renderer's sound and frame hashes to compare
// it with, and the check that the two are the same sound at one offset.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { runNative, scratch } from './harness.mjs';
import { wavLeft, alignWindows } from './align.mjs';

// Run in the page before its scripts: every block of samples posted to the
// worklet is copied (left channel), and every 50 ms the frame's tick, the
// sound's position, the underruns so far, whether the page is hidden, the
// machine's tick, the frames drawn, the animation frames so far and the
// presents and frames dropped are read.
function capture() {
  window.agCaptured = [];
  window.agSamples = [];
  const post = MessagePort.prototype.postMessage;
  MessagePort.prototype.postMessage = function (message, ...rest) {
    if (message && message.left instanceof Float32Array) window.agCaptured.push(message.left.slice());
    return post.call(this, message, ...rest);
  };
  setInterval(() => {
    if (!window.afterglowStats) return;
    const s = window.afterglowStats();
    window.agSamples.push({ at: performance.now(), shownTick: s.shownTick, played: s.playedFrames,
      latency: s.outputLatency, rate: s.sampleRate, underruns: s.underruns, hidden: document.hidden,
      tick: s.tick, frames: s.framesDrawn, paints: window.agPaints,
      presentsDropped: s.presentsDropped, framesSkipped: s.framesSkipped });
  }, 50);
  // The page's animation frames: each one is a chance to paint.
  window.agPaints = 0;
  const paint = () => { ++window.agPaints; requestAnimationFrame(paint); };
  requestAnimationFrame(paint);
}
export const withCapture = (page) => page.evaluateOnNewDocument(capture);

export const capturedFrames = (page) => page.evaluate(() => window.agCaptured.reduce((n, c) => n + c.length, 0));

export async function captured(page) {
  const b64 = await page.evaluate(() => {
    let n = 0;
    for (const c of window.agCaptured) n += c.length;
    const pcm = new Int16Array(n);
    let o = 0;
    for (const c of window.agCaptured) for (let i = 0; i < c.length; ++i) pcm[o++] = Math.round(c[i] * 32768);
    let s = '';
    const bytes = new Uint8Array(pcm.buffer);
    for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode(...bytes.subarray(i, i + 8192));
    return btoa(s);
  });
  const buf = Buffer.from(b64, 'base64');
  const out = new Float32Array(buf.length / 2);
  for (let i = 0; i < out.length; ++i) out[i] = buf.readInt16LE(2 * i) / 32768;
  return out;
}

// The renderer's sound and frame hashes for the first `untilTick` ticks.
const renders = new Map();
export function render(card, untilTick) {
  const key = `${card}-${untilTick}`;
  if (!renders.has(key)) {
    const hashes = join(scratch, `sync-${key}.hashes`);
    const args = ['--no-progress', '--until', String(untilTick), '--frame-hashes', hashes];
    let wav = null;
    if (card !== 'none') {
      wav = join(scratch, `sync-${key}.wav`);
      args.push('--sound', card, '--wav', wav);
    }
    runNative('afterglow-render', args);
    renders.set(key, {
      sound: wav && wavLeft(wav),
      frames: readFileSync(hashes, 'latin1').trim().split('\n').map((l) => l.split(' ')),
    });
  }
  return renders.get(key);
}

// The posted sound against the render: every loud 0.5 s window correlates
// >= 0.99 at one offset, over at least 15 s.
export function checkSound(sound, reference, what, expectedOffset = 0) {
  const windows = alignWindows(sound, reference, { guess: expectedOffset });
  const offsets = new Set(windows.map((w) => w.offset));
  const worst = Math.min(...windows.map((w) => w.correlation));
  console.log(`${what}: offset ${[...offsets].join(',')} frames, worst correlation ${worst.toFixed(4)}, ` +
    `${windows.length} windows`);
  assert.ok(windows.length >= 30, `${what}: ${windows.length} loud windows`);
  assert.equal(offsets.size, 1, `${what}: one offset: ${[...offsets].join(', ')}`);
  assert.equal([...offsets][0], expectedOffset,
    `${what}: the render's sample ${expectedOffset} is the first one posted`);
  assert.ok(worst >= 0.99, `${what}: worst correlation ${worst}`);
}


// Every frame drawn equals the renderer's frame of the same index; a frame
// the loop skipped shows as a gap in the indices, and `allowSkips` says
// whether there may be any. At least `minFrames` consecutive frames (10 s).
export function checkFrames(record, reference, what, { allowSkips = false, minFrames = 700 } = {}) {
  const skips = record.filter(([index], i) => i > 0 && index !== record[i - 1][0] + 1).length;
  let run = 0, longest = 0;
  record.forEach(([index], i) => {
    run = i > 0 && index === record[i - 1][0] + 1 ? run + 1 : 1;
    longest = Math.max(longest, run);
  });
  console.log(`${what}: ${record.length} frames recorded, ${skips} skips, longest run ${longest}`);
  if (!allowSkips) assert.equal(skips, 0, `${what}: frames skipped`);
  const mismatches = record.filter(([index, tick, hash]) =>
    !reference[index] || reference[index][1] !== String(tick) || reference[index][2] !== hash);
  assert.equal(mismatches.length, 0,
    `${what}: ${mismatches.length} of ${record.length} frames differ from the render, first ${JSON.stringify(mismatches[0])}`);
  assert.ok(longest >= minFrames, `${what}: longest run of frames ${longest}`);
}

// A least-squares line through (x, y) points: its slope.
export function slope(points) {
  const n = points.length;
  const mx = points.reduce((a, p) => a + p[0], 0) / n, my = points.reduce((a, p) => a + p[1], 0) / n;
  let sxy = 0, sxx = 0;
  for (const [x, y] of points) { sxy += (x - mx) * (y - my); sxx += (x - mx) ** 2; }
  return sxy / sxx;
}

// How the show kept its time in a viewing's readings, from its first second
// of sound on: the ticks on the screen a second (the slope of the shown tick
// over the page's clock, so a frame shown a little early or late does not
// count), the underruns, and the frames drawn, presents dropped, frames
// skipped and animation frames a second.
export function pace(samples, rate = 44100) {
  const from = samples.findIndex((s) => s.played >= rate);
  const run = samples.slice(from);
  const first = run[0], last = run[run.length - 1];
  const seconds = (last.at - first.at) / 1000;
  return {
    seconds,
    ticksPerSecond: 1000 * slope(run.map((s) => [s.at, s.shownTick])),
    // Seconds of sound played a second: below 1 the output itself ran slow.
    soundPace: 1000 * slope(run.map((s) => [s.at, s.played / s.rate])),
    underruns: last.underruns - first.underruns,
    framesPerSecond: (last.frames - first.frames) / seconds,
    presentsDroppedPerSecond: (last.presentsDropped - first.presentsDropped) / seconds,
    framesSkippedPerSecond: (last.framesSkipped - first.framesSkipped) / seconds,
    paintsPerSecond: (last.paints - first.paints) / seconds,
  };
}

export const describePace = (p) =>
  `${p.ticksPerSecond.toFixed(2)} ticks a second (the sound played at ${p.soundPace.toFixed(4)} of real time), ${p.underruns} underruns in ${p.seconds.toFixed(1)} s after the first ` +
  `second; a second: ${p.framesPerSecond.toFixed(1)} frames drawn, ${p.presentsDroppedPerSecond.toFixed(1)} presents ` +
  `dropped, ${p.framesSkippedPerSecond.toFixed(1)} frames skipped, ${p.paintsPerSecond.toFixed(1)} animation frames`;

// A viewing with `card` on a host `slowdown` times slower than this one
// (Chromium's CPU throttling, from before the click that starts the show),
// in a `viewport` ({ width, height, deviceScaleFactor }), until `seconds` of
// sound were played: the sound posted and the readings.
export async function viewSlowed(browser, { card = 'sb', slowdown, viewport, seconds }) {
  const page = await browser.open(`?card=${card}`, async (p) => {
    await p.setViewport(viewport);
    await withCapture(p);
  });
  await page.waitForFunction(() => document.body.dataset.waiting === 'start', { timeout: 60000, polling: 50 });
  const cdp = await page.createCDPSession();
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: slowdown });
  await page.click('#prompt');
  await page.waitForFunction(() => window.afterglowStats && window.afterglowStats().playedFrames > 0,
    { timeout: 60000, polling: 50 });
  await page.waitForFunction((want) => window.afterglowStats().playedFrames >= want * 44100,
    { timeout: 120000, polling: 100 }, seconds);
  const v = { samples: await page.evaluate(() => window.agSamples) };
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  v.sound = await captured(page);
  await page.close();
  return v;
}

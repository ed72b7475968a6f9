// SPDX-License-Identifier: MIT
// Real time on a host too slow for 70 frames a second (Chromium's CPU four
// times slower, as for a mid-range phone): the ticks keep their time and the
// sound goes on without underruns, the render's at one offset; fewer frames
// are drawn (a frame routine run less often draws other pictures, as the
// renderer's slower paces do, so they are not compared).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';
import { render, checkSound, viewSlowed, pace, describePace } from './realtime.mjs';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.close(); });

const seconds = 17;
// The posted sound runs a lead ahead of the sound played, and the page may
// answer late on a slow host: the render goes well past both.
const untilTick = (seconds + 10) * 30;

test('?card=sb with the CPU 4x slower: 30 ticks a second, no underruns, the render\'s sound', async () => {
  const reference = render('sb', untilTick);
  const v = await viewSlowed(browser, { card: 'sb', slowdown: 4, seconds,
    viewport: { width: 1280, height: 900, deviceScaleFactor: 1 } });
  const p = pace(v.samples);
  console.log(`sb at 4x: ${describePace(p)}`);
  assert.ok(Math.abs(p.ticksPerSecond - 30) <= 0.3, `${p.ticksPerSecond.toFixed(2)} ticks a second`);
  assert.equal(p.underruns, 0, 'underruns after the first second');
  checkSound(v.sound, reference.sound, 'sb at 4x');
});

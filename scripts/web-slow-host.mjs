// SPDX-License-Identifier: MIT
// The page on a host slower than this one: Chromium's CPU throttling at
// each SLOWDOWN (default 4 and 6) in two viewports (1280x900, and a phone's
// 390x844 at device scale 3), one viewing each of SECONDS (default 16) of
// sound with CARD (default sb): ticks a second, underruns after the first
// second, frames drawn, presents dropped, frames skipped and animation
// frames a second, and whether the sound posted is the render's at one
// offset. `node scripts/web-slow-host.mjs [card] [seconds] [slowdown...]`
// after `make web` and the desktop build (the renderer); `make web-slow-host`.
import { startBrowser } from '../tests/web/harness.mjs';
import { render, viewSlowed, pace, describePace } from '../tests/web/realtime.mjs';
import { alignWindows } from '../tests/web/align.mjs';

const card = process.argv[2] || 'sb';
const seconds = Number(process.argv[3] || 16);
const slowdowns = process.argv.length > 4 ? process.argv.slice(4).map(Number) : [4, 6];
const viewports = [
  ['1280x900', { width: 1280, height: 900, deviceScaleFactor: 1 }],
  ['390x844 at 3', { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true }],
];
const reference = render(card, (seconds + 10) * 30);
const browser = await startBrowser();
for (const slowdown of slowdowns) {
  for (const [name, viewport] of viewports) {
    const v = await viewSlowed(browser, { card, slowdown, viewport, seconds });
    const windows = alignWindows(v.sound, reference.sound);
    const offsets = [...new Set(windows.map((w) => w.offset))];
    const worst = Math.min(...windows.map((w) => w.correlation));
    console.log(`${card} at ${slowdown}x, ${name}: ${describePace(pace(v.samples))}; sound: offsets ${offsets.join(',')}, ` +
      `worst correlation ${worst.toFixed(4)} over ${windows.length} windows`);
  }
}
await browser.close();

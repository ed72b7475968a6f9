// SPDX-License-Identifier: MIT
// Times seeks in the page in headless Chromium, with the Ultrasound: once
// the snapshots made ahead reach the show's end, 30 targets spread at random
// over the whole show (the same on every run), each from the seek to its
// frame on the screen (the frame presented and the next animation frame
// painted), the sound queued again from there; the show paused meanwhile.
// Prints each seek, the time the snapshots ahead took to reach the end, the
// median and the worst.
// `node scripts/web-seek-timing.mjs [seconds]` after `make web`, from
// tests/web's node_modules (make web-seek-timing); the click comes SECONDS
// (default 0) after the prompt shows (the page makes snapshots ahead while
// it waits).
import { startBrowser, clickToStart, waitFor } from '../tests/web/harness.mjs';

const browser = await startBrowser();
const page = await browser.open('?card=gus');
await waitFor(page, () => document.body.dataset.waiting === 'start');
await new Promise((r) => setTimeout(r, Number(process.argv[2] || 0) * 1000));
await clickToStart(page);
const started = Date.now();
await waitFor(page, () => window.afterglowStats().seekAheadTick >= 3900, null, 300000);
const aheadSeconds = (Date.now() - started) / 1000;
// Paused, so that a seek near the end does not end the show before the next
// one (a seek lands on its frame even while paused).
await page.evaluate(() => Module._ag_web_viewer_command(1));
// A small linear congruential generator: the same targets on every run.
let seed = 2026;
const targets = Array.from({ length: 30 }, () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed % 3900;
});
const times = [];
for (const t of targets) {
  const ms = await page.evaluate(async (target) => {
    const start = performance.now();
    Module._ag_web_viewer_seek(target);
    for (;;) {
      await new Promise((r) => requestAnimationFrame(r));
      const shown = window.afterglowStats().shownTick;
      if (shown >= target && shown < target + 3) return performance.now() - start;
      if (performance.now() - start > 10000) return Infinity;
    }
  }, t);
  times.push(ms);
  console.log(`seek to tick ${t}: ${ms.toFixed(1)} ms`);
  await new Promise((r) => setTimeout(r, 300));
}
await page.close();
await browser.close();
const sorted = times.slice().sort((a, b) => a - b);
console.log(`snapshots ahead reached the end ${aheadSeconds.toFixed(1)} s after the start`);
console.log(`30 seeks: median ${sorted[15].toFixed(1)} ms, worst ${sorted[29].toFixed(1)} ms`);

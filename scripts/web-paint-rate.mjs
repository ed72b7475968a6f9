// SPDX-License-Identifier: MIT
// How often the page paints while the show runs, in headless Chromium with
// one card chosen by the address: animation frames a second, and how many
// waits between two of them were longer than 25 ms, over the first SECONDS
// (default 4) after the show's first frame, while the seek engine makes its
// snapshots ahead in the frame loop's idle time, and again once they are
// all made. Three runs each.
// `node scripts/web-paint-rate.mjs [card] [seconds]` after `make web`.
import { startBrowser, waitFor, clickToStart } from '../tests/web/harness.mjs';

const card = process.argv[2] || 'gus';
const seconds = Number(process.argv[3] || 4);
const browser = await startBrowser();

// Animation frames over `ms`, and the waits between them longer than 25 ms.
const paints = (page, ms) => page.evaluate((span) => new Promise((resolve) => {
  let n = 0, long = 0, last = 0;
  const start = performance.now();
  const step = (now) => {
    if (last && now - last > 25) ++long;
    last = now;
    ++n;
    if (now - start < span) requestAnimationFrame(step);
    else resolve({ rate: n / ((now - start) / 1000), long, ahead: window.afterglowStats().seekAheadTick });
  };
  requestAnimationFrame(step);
}), ms);

for (let run = 1; run <= 3; ++run) {
  const page = await browser.open(`?card=${card}`);
  await waitFor(page, () => document.body.dataset.waiting === 'start');
  await clickToStart(page);
  await waitFor(page, () => window.afterglowStats().framesDrawn > 0, null, 30000);
  const making = await paints(page, seconds * 1000);
  await waitFor(page, () => window.afterglowStats().seekAheadTick >= 3900, null, 120000);
  const done = await paints(page, seconds * 1000);
  console.log(`${card} run ${run}: while making snapshots ahead (to tick ${making.ahead}) ` +
    `${making.rate.toFixed(1)} a second, ${making.long} waits over 25 ms; once made ` +
    `${done.rate.toFixed(1)} a second, ${done.long} waits over 25 ms`);
  await page.close();
}
await browser.close();

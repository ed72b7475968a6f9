// SPDX-License-Identifier: MIT
// From the visitor's click to the first frame, for links with a card, in
// headless Chromium: each link is opened, clicked SECONDS (default 3) after
// the page has loaded, and timed from the click (the gesture's handler) to
// the first frame put on the canvas; also whether the link's moment was
// prepared by the time of the click, and the frame and tick reached. RUNS
// (default 3) viewings of each link.
// `node scripts/web-start-timing.mjs [seconds] [runs] [link...]` after
// `make web` (make web-start-timing); the links default to the start and
// moments early and late in the show with each card.
import { startBrowser, waitFor, clickToStart } from '../tests/web/harness.mjs';

const seconds = Number(process.argv[2] || 3);
const runs = Number(process.argv[3] || 3);
const links = process.argv.length > 4 ? process.argv.slice(4)
  : ['?card=sb', '?card=gus', '?card=sb&t=10', '?card=sbpro&t=30', '?card=gus&t=1:00', '?card=sb&t=1:37',
     '?card=gus&t=2:00', '?card=sb&t=129.9'];
const browser = await startBrowser();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

for (const link of links) {
  const times = [];
  for (let run = 1; run <= runs; ++run) {
    const page = await browser.open(link);
    const loaded = Date.now();
    await waitFor(page, () => document.body.dataset.waiting === 'start');
    await sleep(Math.max(0, seconds * 1000 - (Date.now() - loaded)));
    const ready = await page.evaluate(() => window.afterglowStats().startReady);
    await page.evaluate(() => window.afterglowFrameHashes(true));
    await clickToStart(page);
    await waitFor(page, () => window.afterglowTimings().firstFrame !== null, null, 60000);
    const t = await page.evaluate(() => window.afterglowTimings());
    const [first] = await page.evaluate(() => window.afterglowFrameHashes());
    const ms = t.firstFrame - t.start;
    times.push(ms);
    console.log(`${link} run ${run}: ${ms.toFixed(1)} ms from the click to the first frame (frame ${first[0]}, ` +
      `tick ${first[1]}); ${ready ? 'prepared' : 'not yet prepared'} at the click`);
    await page.close();
  }
  const sorted = times.slice().sort((a, b) => a - b);
  console.log(`${link}: median ${sorted[sorted.length >> 1].toFixed(1)} ms, worst ${sorted[sorted.length - 1].toFixed(1)} ms`);
}
await browser.close();

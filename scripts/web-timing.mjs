// SPDX-License-Identifier: MIT
// Times the page in headless Chromium: loading to the sound menu, and from
// the answer (Q) to the first frame of the show, the start-up precompute
// included. `node scripts/web-timing.mjs [RUNS]` after `make web`; prints
// each run and the median. Run from tests/web's node_modules (make web-timing).
import { startBrowser, waitForKeyQuestion, waitFor } from '../tests/web/harness.mjs';

const runs = Number(process.argv[2] || 5);
const browser = await startBrowser();
const results = [];
for (let i = 0; i < runs; ++i) {
  const page = await browser.open();
  await waitForKeyQuestion(page);
  await page.keyboard.press('KeyQ');
  await waitFor(page, () => window.afterglowTimings().firstFrame !== null);
  const t = await page.evaluate(() => window.afterglowTimings());
  const r = { toMenu: t.firstQuestion, answerToFirstFrame: t.firstFrame - t.firstKey };
  results.push(r);
  console.log(`run ${i + 1}: load to menu ${r.toMenu.toFixed(0)} ms, answer to first frame ${r.answerToFirstFrame.toFixed(0)} ms`);
  await page.close();
}
await browser.close();
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`median: load to menu ${median(results.map((r) => r.toMenu)).toFixed(0)} ms, ` +
  `answer to first frame ${median(results.map((r) => r.answerToFirstFrame)).toFixed(0)} ms`);

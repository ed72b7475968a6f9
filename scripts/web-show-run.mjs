// SPDX-License-Identifier: MIT
// The whole show in headless Chromium in real time with one card chosen by
// the address, to its end at tick 3900: prints what WebAudio was given and
// how many times the worklet found too little queued.
// `node scripts/web-show-run.mjs sb|sbpro|gus` after `make web` (make web-soak).
import { startBrowser, waitFor, clickToStart } from '../tests/web/harness.mjs';

const cards = process.argv.slice(2).length ? process.argv.slice(2) : ['sb', 'sbpro', 'gus'];
const browser = await startBrowser();
for (const card of cards) {
  const page = await browser.open(`?card=${card}`);
  await clickToStart(page);
  const started = Date.now();
  await waitFor(page, () => document.body.dataset.state === 'ended', null, 200000);
  const s = await page.evaluate(() => window.afterglowStats());
  const rate = await page.evaluate(() => new AudioContext().sampleRate);
  console.log(`${card}: ${((Date.now() - started) / 1000).toFixed(1)} s, tick ${s.tick}, ` +
    `${s.framesDrawn} frames, ${s.audioFrames} audio frames (${(s.audioFrames / rate).toFixed(1)} s at ${rate} Hz), ` +
    `${s.underruns} underruns, page errors: ${page.errors.length}`);
  await page.close();
}
await browser.close();

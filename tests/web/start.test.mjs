// SPDX-License-Identifier: MIT
// A link with a card gets everything ready while the prompt waits for the
// visitor: the start-up, the show's first state and, for a link to a moment,
// the way there. The page says when it is ready (afterglowStats().startReady);
// the visitor's click then only lets the show go: the first frame comes at
// once (the goal is 100 ms from the start and 500 ms at a moment; checked
// here with a margin for a loaded machine), and it is the renderer's frame
// at that moment (the first frame drawn at or after the link's tick, at the
// reference pace).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, waitFor, clickToStart } from './harness.mjs';
import { render } from './realtime.mjs';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.close(); });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const firstFrameAtOrAfter = (tick) => Math.ceil(tick * 7 / 3);

const cases = [
  // query, the link's tick
  ['?card=sb', 0],
  ['?card=gus&t=1:00', 1800],
  ['?card=sbpro&t=129.9', 3897],
];

for (const [query, tick] of cases) {
  test(`${query}: ready before the click, the first frame at once, the render's`, async () => {
    const reference = render('none', tick + 3);
    const page = await browser.open(query);
    const loaded = Date.now();
    await waitFor(page, () => document.body.dataset.waiting === 'start');
    await waitFor(page, () => window.afterglowStats().startReady, null, 60000);
    const ready = await page.evaluate(() => window.afterglowStats());
    assert.equal(ready.framesDrawn, 0, 'nothing drawn before the click');
    assert.ok(ready.seekAheadTick >= tick, `the way made ahead reaches tick ${ready.seekAheadTick}`);
    // The visitor clicks three seconds after the page has loaded.
    await sleep(Math.max(0, 3000 - (Date.now() - loaded)));
    await page.evaluate(() => window.afterglowFrameHashes(true));
    await clickToStart(page);
    await waitFor(page, () => window.afterglowTimings().firstFrame !== null, null, 30000);
    const t = await page.evaluate(() => window.afterglowTimings());
    const ms = t.firstFrame - t.start;
    const [index, frameTick, hash] = (await page.evaluate(() => window.afterglowFrameHashes()))[0];
    console.log(`${query}: the first frame ${ms.toFixed(1)} ms after the click: frame ${index}, tick ${frameTick}`);
    assert.ok(ms <= 400, `the first frame ${ms.toFixed(1)} ms after the click`);
    assert.equal(index, firstFrameAtOrAfter(tick), 'the first frame drawn at or after the link\'s tick');
    const [refIndex, refTick, refHash] = reference.frames[index];
    assert.equal(Number(refIndex), index);
    assert.equal(frameTick, Number(refTick), 'its tick');
    assert.equal(hash, refHash, 'the renderer\'s frame');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

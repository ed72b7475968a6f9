// SPDX-License-Identifier: MIT
// The page paints only while the program has handed the browser its turn.
// The program cuts its work into stretches that end before the next
// animation frame is due (the page's work budget), and reports them
// (afterglowStats(): workStretches, workOverBudget, workOverFrame). How many
// paints a second that gives depends on the machine (docs/PERFORMANCE.md,
// make web-paint-rate); this test checks the mechanism: while the seek
// engine prepares a seek far past its snapshots ahead, and while it makes
// the rest of them, hardly a stretch lasts longer than a 60 Hz frame. (A loaded
// machine stretches some by taking the processor away, so a tenth may;
// preparing the seek in one piece, or in 40 ms slices, makes nearly every
// stretch of it longer.)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, waitFor, clickToStart, stats } from './harness.mjs';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.close(); });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Stretches longer than a frame: a few, or a tenth of all, whichever is more.
const allowed = (s) => Math.max(3, Math.ceil(s.workStretches / 10));

test('the program\'s work between two turns stays within a frame: a far seek prepared, snapshots ahead', async () => {
  const page = await browser.open('?card=sb');
  await clickToStart(page);
  await waitFor(page, () => window.afterglowStats().framesDrawn > 0, null, 30000);

  // Right after the start, far past everything made so far: prepared in
  // slices, the machine stopped.
  const target = 3600;
  const before = await stats(page);
  assert.ok(before.seekAheadTick < target - 300, `snapshots ahead already at tick ${before.seekAheadTick}`);
  await page.evaluate((t) => Module._ag_web_viewer_seek(t), target);
  const landed = await (await waitFor(page, (t) => {
    const s = window.afterglowStats();
    return !s.seeking && s.shownTick >= t && s.shownTick;
  }, target, 60000)).jsonValue();
  const seek = await stats(page);
  const stretches = seek.workStretches - before.workStretches;
  const overFrame = seek.workOverFrame - before.workOverFrame;
  assert.ok(landed < target + 10, `the first frame on the screen after the seek: tick ${landed}`);
  assert.ok(stretches > 20, `the seek was prepared in ${stretches} stretches`);
  assert.ok(overFrame <= allowed({ workStretches: stretches }),
    `preparing the seek: ${overFrame} of ${stretches} stretches longer than a frame`);

  // Then the show runs on while the rest is made ahead.
  await sleep(3000);
  const after = await stats(page);
  const more = after.workStretches - seek.workStretches;
  const moreOver = after.workOverFrame - seek.workOverFrame;
  console.log(`the seek: ${stretches} stretches, ${overFrame} past a frame; then ${more} stretches, ` +
    `${moreOver} past a frame, snapshots ahead to tick ${after.seekAheadTick}; longest ${after.longestWorkMs.toFixed(1)} ms`);
  assert.ok(more > 60, `${more} stretches of work in 3 s`);
  assert.ok(moreOver <= allowed({ workStretches: more }),
    `the show with snapshots made ahead: ${moreOver} of ${more} stretches longer than a frame`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

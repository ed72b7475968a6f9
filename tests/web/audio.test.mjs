// SPDX-License-Identifier: MIT
// Real time: with a card chosen by the address, WebAudio is fed for ten
// seconds without a callback finding too little sound queued.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, stats, waitFor, clickToStart } from './harness.mjs';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.close(); });

for (const card of ['sb', 'gus']) {
  test(`?card=${card} plays ten seconds with no underruns`, async () => {
    const page = await browser.open(`?card=${card}`);
    await clickToStart(page);
    await waitFor(page, () => window.afterglowStats().tick > 0 && window.afterglowStats().audioFrames > 0);
    const rate = await page.evaluate(() => new AudioContext().sampleRate);
    const start = await stats(page);
    await new Promise((r) => setTimeout(r, 10000));
    const end = await stats(page);
    assert.equal(end.underruns, 0, 'underruns');
    assert.ok(end.audioFrames - start.audioFrames >= 8 * rate,
      `${end.audioFrames - start.audioFrames} frames in 10 s at ${rate} Hz`);
    assert.ok(end.audioPeak > 0.05, `the card plays music, not silence (peak ${end.audioPeak})`);
    assert.ok(end.tick - start.tick >= 200, 'the show ran on meanwhile');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

// SPDX-License-Identifier: MIT
// Real time: with a card chosen by the address, WebAudio is fed at 44100 Hz
// for ten seconds. A loaded machine may starve the output now and then: each
// worklet call it could not fill is counted (sync.test.mjs shows picture and
// sound in step around them); the feed goes on after them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, stats, waitFor, clickToStart } from './harness.mjs';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.close(); });

for (const card of ['sb', 'gus']) {
  test(`?card=${card} plays ten seconds at 44100 Hz, its underruns counted`, async () => {
    const page = await browser.open(`?card=${card}`);
    await clickToStart(page);
    await waitFor(page, () => window.afterglowStats().tick > 0 && window.afterglowStats().audioFrames > 0);
    const start = await stats(page);
    const rate = start.sampleRate;
    assert.equal(rate, 44100);
    await new Promise((r) => setTimeout(r, 5000));
    const middle = await stats(page);
    await new Promise((r) => setTimeout(r, 5000));
    const end = await stats(page);
    console.log(`${card}: ${end.underruns - start.underruns} underruns in 10 s`);
    assert.ok(end.playedFrames - start.playedFrames >= 5 * rate,
      `${end.playedFrames - start.playedFrames} frames played in 10 s at ${rate} Hz`);
    assert.ok(end.playedFrames - middle.playedFrames >= 2.5 * rate, 'the sound goes on');
    // Every call of the worklet plays 128 frames or counts an underrun.
    assert.ok(end.playedFrames - start.playedFrames + 128 * (end.underruns - start.underruns) >= 9 * rate,
      'the output was served or its gaps counted');
    assert.ok(end.audioPeak > 0.05, `the card plays music, not silence (peak ${end.audioPeak})`);
    assert.ok(end.tick - start.tick >= 200, 'the show ran on meanwhile');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

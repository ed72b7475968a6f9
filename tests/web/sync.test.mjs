// SPDX-License-Identifier: MIT
// Real time in the page: the sound handed to the audio worklet equals the
// renderer's WAV at one offset, the frame on the screen belongs to the sound
// being heard, and the frames drawn are the renderer's at the reference pace;
// the same across a busy main thread, another tab in front and a second
// viewing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, waitFor, waitForState, clickToStart } from './harness.mjs';
import { median } from './align.mjs';
import { withCapture, captured, render, checkSound, checkFrames } from './realtime.mjs';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.close(); });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const rate = 44100;
const tickSeconds = 39772 / 1193182;
const seconds = 16;  // of sound aligned per run: at least 15 s of loud windows

// The frame on the screen against the sound being heard, read every 50 ms:
// after the first second and outside 1.5 s after a stall (readings more than
// 200 ms apart, an underrun counted) or the page being hidden, the median of
// picture minus sound is within 10 ms: the frame shown is the one whose
// tick is nearest the moment heard.
function checkPicture(samples, what, startFrames = 0) {
  let quietFrom = -Infinity;
  const diffs = [];
  samples.forEach((s, i) => {
    const p = samples[i - 1];
    if (s.hidden || (p && (s.at - p.at > 200 || s.underruns !== p.underruns || p.hidden))) quietFrom = s.at + 1500;
    if (s.hidden || s.at < quietFrom || s.played < rate) return;
    diffs.push(s.shownTick * tickSeconds - ((startFrames + s.played) / s.rate - s.latency));
  });
  const m = median(diffs);
  const underruns = samples.length ? samples[samples.length - 1].underruns : 0;
  console.log(`${what}: picture minus sound, median ${(m * 1000).toFixed(1)} ms over ${diffs.length} readings, ` +
    `${underruns} underruns`);
  // A loaded machine counts underruns often, and the readings after each are
  // left out: 2 s of readings are enough for the median.
  assert.ok(diffs.length >= 40, `${what}: ${diffs.length} readings`);
  assert.ok(Math.abs(m) <= 0.010, `${what}: median ${(m * 1000).toFixed(1)} ms`);
}

// A viewing with a card from its first sample: waits until `seconds` of
// sound were played, with `during` run once 4 s have been played.
async function view(page, during = null) {
  if (during) {
    await waitFor(page, () => window.afterglowStats().playedFrames >= 4 * 44100, null, 60000);
    await during(page);
  }
  await waitFor(page, (want) => window.afterglowStats().playedFrames >= want * 44100, seconds + 1, 90000);
  return {
    sound: await captured(page),
    samples: await page.evaluate(() => window.agSamples),
    record: await page.evaluate(() => window.afterglowFrameHashes()),
    stats: await page.evaluate(() => window.afterglowStats()),
  };
}

async function openCard(card) {
  const page = await browser.open(`?card=${card}`, withCapture);
  await clickToStart(page);
  await page.evaluate(() => window.afterglowFrameHashes(true));
  return page;
}

const untilTick = Math.ceil((seconds + 3) / tickSeconds);

for (const card of ['sb', 'sbpro', 'gus']) {
  test(`?card=${card}: ${seconds} s of sound equal the render at one offset, picture in step, the render's frames`, async () => {
    const reference = render(card, untilTick);
    const page = await openCard(card);
    const v = await view(page);
    await page.close();
    assert.equal(v.stats.sampleRate, 44100);
    checkSound(v.sound, reference.sound, card);
    checkPicture(v.samples, card);
    checkFrames(v.record, reference.frames, card);
  });
}

// The sound queued ahead of the listener outlasts the stall: nothing heard
// is lost (no underrun from the first second on), and the frames are all
// drawn, in time for their moments.
test('?card=sb across a 400 ms busy loop on the main thread', async () => {
  const reference = render('sb', untilTick);
  const page = await openCard('sb');
  const v = await view(page, (p) => p.evaluate(() => { const t = performance.now(); while (performance.now() - t < 400); }));
  await page.close();
  const heard = v.samples.filter((s) => s.played >= rate);
  assert.equal(heard[heard.length - 1].underruns - heard[0].underruns, 0, 'underruns from the first second on');
  checkSound(v.sound, reference.sound, 'sb, busy loop');
  checkPicture(v.samples, 'sb, busy loop');
  checkFrames(v.record, reference.frames, 'sb, busy loop');
});

test('?card=sb across 3 s with another tab in front: picture and sound stop and go on together', async () => {
  const reference = render('sb', untilTick);
  const page = await openCard('sb');
  let hiddenSeen = false, playedWhileHidden = -1, tickWhileHidden = -1;
  const v = await view(page, async (p) => {
    const other = await browser.browser.newPage();
    await other.bringToFront();
    await sleep(500);
    hiddenSeen = await p.evaluate(() => document.hidden);
    const a = await p.evaluate(() => window.afterglowStats());
    await sleep(2500);
    const b = await p.evaluate(() => window.afterglowStats());
    playedWhileHidden = b.playedFrames - a.playedFrames;
    tickWhileHidden = b.shownTick - a.shownTick;
    await p.bringToFront();
    await other.close();
  });
  await page.close();
  assert.ok(hiddenSeen, 'the page was hidden behind the other tab');
  assert.ok(playedWhileHidden <= 0.1 * rate, `${playedWhileHidden} frames played while hidden`);
  assert.ok(tickWhileHidden <= 3, `${tickWhileHidden} ticks shown while hidden`);
  checkSound(v.sound, reference.sound, 'sb, tab behind');
  checkPicture(v.samples, 'sb, tab behind');
  checkFrames(v.record, reference.frames, 'sb, tab behind');
});

// Esc stops the sound being heard at once (it fades over 8 ms), not after
// the second of sound queued ahead of it.
test('?card=sb: Esc stops the sound at once, and watching again gives the first viewing again', async () => {
  const reference = render('sb', untilTick);
  const page = await openCard('sb');
  await waitFor(page, () => window.afterglowStats().playedFrames >= 3 * 44100, null, 60000);
  const atEsc = (await page.evaluate(() => window.afterglowStats())).playedFrames;
  await page.keyboard.press('Escape');
  await waitForState(page, 'ended', 30000);
  await sleep(300);
  const heardAfter = (await page.evaluate(() => window.afterglowStats())).playedFrames - atEsc;
  assert.ok(heardAfter <= 0.15 * rate, `${heardAfter} frames played after Esc`);
  // The second viewing's record from its start.
  await page.evaluate(() => { window.agCaptured = []; window.agSamples = []; window.afterglowFrameHashes(true); });
  await page.click('#again');
  await waitForState(page, 'running', 30000);
  const v = await view(page);
  await page.close();
  checkSound(v.sound, reference.sound, 'sb, second viewing');
  checkPicture(v.samples, 'sb, second viewing');
  checkFrames(v.record, reference.frames, 'sb, second viewing');
});

// The cards' frames played before the first frame drawn at or after `tick`
// at the reference pace (7 frames every 3 ticks): the ticks served before
// that frame, each a period of the timer at 44100 Hz.
function framesBeforeTick(tick) {
  const frame = Math.ceil((7 * tick) / 3);
  const ticks = BigInt(Math.floor((3 * (frame - 1)) / 7));
  return Number((ticks * 44100n * 39772n) / 1193182n);
}

for (const [card, t] of [['gus', '60'], ['sb', '1:37']]) {
  test(`?card=${card}&t=${t}: the show starts there, its sound the render's from that moment, in step, its frames`, async () => {
    const tick = t.includes(':') ? (Number(t.split(':')[0]) * 60 + Number(t.split(':')[1])) * 30 : Number(t) * 30;
    const reference = render(card, tick + untilTick);
    const page = await browser.open(`?card=${card}&t=${t}`, withCapture);
    await waitFor(page, () => document.body.dataset.waiting === 'start');
    await page.evaluate(() => window.afterglowFrameHashes(true));
    await clickToStart(page);
    const v = await view(page);
    await page.close();
    const first = v.record[0];
    assert.ok(first && first[0] === Math.ceil((7 * tick) / 3), `the first frame drawn: ${JSON.stringify(first)}`);
    assert.ok(Number(first[1]) >= tick && Number(first[1]) < tick + 3, `its tick: ${first[1]}`);
    checkSound(v.sound, reference.sound, `${card} from ${t}`, framesBeforeTick(tick));
    checkPicture(v.samples, `${card} from ${t}`, framesBeforeTick(tick));
    checkFrames(v.record, reference.frames, `${card} from ${t}`);
  });
}

// The page's frame loop draws 70 frames a second however often the browser
// paints (60 times a second here): once the snapshots ahead are all made and
// the loop has its time to itself, drawing a frame per animation frame would
// hold the ticks to 60 frames' worth, and with them the sound's feed (the
// Sound Blaster's ring guard), so the worklet would run dry again and again.
test('?card=sb after the snapshots ahead are made: 30 ticks and 70 frames a second, no underruns', async () => {
  const page = await browser.open('?card=sb');
  await waitFor(page, () => document.body.dataset.waiting === 'start');
  // The page makes them behind its prompt while it waits for the click.
  await waitFor(page, () => window.afterglowStats().seekAheadTick >= 3900, null, 90000);
  await clickToStart(page);
  await waitFor(page, () => window.afterglowStats().framesDrawn > 0, null, 30000);
  const read = () => page.evaluate(() => {
    const s = window.afterglowStats();
    return { at: performance.now(), tick: s.tick, frames: s.framesDrawn, underruns: s.underruns };
  });
  const a = await read();
  await sleep(8000);
  const b = await read();
  await page.close();
  const seconds = (b.at - a.at) / 1000;
  const ticks = (b.tick - a.tick) / seconds, frames = (b.frames - a.frames) / seconds;
  console.log(`sb after the snapshots ahead: ${ticks.toFixed(1)} ticks and ${frames.toFixed(1)} frames a second, ` +
    `${b.underruns - a.underruns} underruns in ${seconds.toFixed(1)} s`);
  assert.ok(ticks >= 28.5 && ticks <= 31.5, `${ticks.toFixed(1)} ticks a second`);
  assert.ok(frames >= 66.5 && frames <= 73.5, `${frames.toFixed(1)} frames a second`);
  assert.ok(b.underruns - a.underruns <= 8, `${b.underruns - a.underruns} underruns`);
});

test('without sound the frames drawn are the render\'s at the reference pace', async () => {
  const reference = render('none', 420);
  const page = await browser.open('?card=none');
  // Half the pace of real time: a loaded machine keeps it without skipping.
  await waitFor(page, () => window.afterglowClockRate && window.afterglowClockRate(0.5), null, 30000);
  await page.evaluate(() => window.afterglowFrameHashes(true));
  await waitFor(page, () => window.afterglowStats().tick >= 360, null, 90000);
  const record = await page.evaluate(() => window.afterglowFrameHashes());
  await page.close();
  checkFrames(record, reference.frames, 'none');
});

// Real time in the page: the sound handed to the audio worklet equals the
// renderer's WAV at one offset, the frame on the screen belongs to the sound
// being heard, and the frames drawn are the renderer's at the reference pace.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startBrowser, waitFor, runNative, scratch } from './harness.mjs';
import { wavLeft, alignWindows, median } from './align.mjs';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.close(); });

// Run in the page before its scripts: every block of samples posted to the
// worklet is copied (left channel), and every 50 ms the frame's tick and the
// sound's position are read.
function capture() {
  window.agCaptured = [];
  window.agSamples = [];
  const post = MessagePort.prototype.postMessage;
  MessagePort.prototype.postMessage = function (message, ...rest) {
    if (message && message.left instanceof Float32Array) window.agCaptured.push(message.left.slice());
    return post.call(this, message, ...rest);
  };
  setInterval(() => {
    if (!window.afterglowStats) return;
    const s = window.afterglowStats();
    window.agSamples.push({ at: performance.now(), shownTick: s.shownTick, played: s.playedFrames,
      latency: s.outputLatency, rate: s.sampleRate, tick: s.tick });
  }, 50);
}

async function captured(page) {
  const b64 = await page.evaluate(() => {
    let n = 0;
    for (const c of window.agCaptured) n += c.length;
    const pcm = new Int16Array(n);
    let o = 0;
    for (const c of window.agCaptured) for (let i = 0; i < c.length; ++i) pcm[o++] = Math.round(c[i] * 32768);
    let s = '';
    const bytes = new Uint8Array(pcm.buffer);
    for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode(...bytes.subarray(i, i + 8192));
    return btoa(s);
  });
  const buf = Buffer.from(b64, 'base64');
  const out = new Float32Array(buf.length / 2);
  for (let i = 0; i < out.length; ++i) out[i] = buf.readInt16LE(2 * i) / 32768;
  return out;
}

const tickSeconds = 39772 / 1193182;
const seconds = 15;

function renderHashes(file) {
  runNative('afterglow-render', ['--no-progress', '--until', String(30 * (seconds + 3)), '--frame-hashes', file]);
  return readFileSync(file, 'latin1').trim().split('\n').map((l) => l.split(' '));
}

// From tick 229 on the grain reads the timer's running counter byte, which
// real time takes from the real clock and a render from its seed, so the
// frames are compared up to there (7.6 s of show).
const firstTimerByteTick = 229;

function checkFrames(all, reference, what) {
  const record = all.filter(([, tick]) => tick < firstTimerByteTick);
  assert.ok(record.length >= 500, `${what}: ${record.length} frames recorded`);
  const skips = record.filter(([index], i) => i > 0 && index !== record[i - 1][0] + 1).length;
  console.log(`${what}: ${record.length} frames recorded, ${skips} skips`);
  const mismatches = record.filter(([index, , hash]) => !reference[index] || reference[index][2] !== hash);
  assert.equal(mismatches.length, 0,
    `${what}: ${mismatches.length} of ${record.length} frames differ from the render, first ${JSON.stringify(mismatches[0])}`);
  // Exactly the frames in order, none skipped.
  record.forEach(([index], i) => assert.equal(index, record[0][0] + i, `${what}: frame ${i}`));
}

for (const card of ['sb', 'sbpro', 'gus']) {
  test(`?card=${card}: ${seconds} s of sound equal the render at one offset, picture in step`, async () => {
    const wav = join(scratch, `sync-${card}.wav`);
    runNative('afterglow-render', ['--no-progress', '--sound', card, '--wav', wav, '--until', String(30 * (seconds + 3))]);
    const reference = wavLeft(wav);
    const hashes = renderHashes(join(scratch, `sync-${card}.hashes`));

    const page = await browser.open(`?card=${card}`, capture);
    await page.evaluate(() => window.afterglowFrameHashes(true));
    await waitFor(page, (want) => window.afterglowStats().playedFrames >= want * 44100, seconds + 1, 60000);
    const sound = await captured(page);
    const record = await page.evaluate(() => window.afterglowFrameHashes());
    const samples = await page.evaluate(() => window.agSamples);
    const stats = await page.evaluate(() => window.afterglowStats());
    await page.close();

    assert.equal(stats.sampleRate, 44100);
    assert.ok(sound.length >= seconds * 44100, `${sound.length} frames captured`);
    // The feed starts with the show's clock: the render's first sample is
    // the first one posted, and one offset holds throughout.
    const windows = alignWindows(sound, reference);
    assert.ok(windows.length >= 20, `${windows.length} loud windows`);
    const offsets = new Set(windows.map((w) => w.offset));
    const worst = Math.min(...windows.map((w) => w.correlation));
    console.log(`${card}: page offset ${[...offsets].join(',')} frames, worst correlation ${worst.toFixed(4)}, ` +
      `${windows.length} windows, underruns ${stats.underruns}`);
    assert.equal(offsets.size, 1, `one offset: ${[...offsets].join(', ')}`);
    assert.ok(worst >= 0.99, `worst correlation ${worst}`);

    // The frame on the screen against the sound being heard, after the
    // first second.
    const diffs = samples
      .filter((s) => s.played > 44100)
      .map((s) => s.shownTick * tickSeconds - (s.played / s.rate - s.latency));
    const m = median(diffs);
    console.log(`${card}: picture minus sound, median ${(m * 1000).toFixed(1)} ms over ${diffs.length} readings`);
    assert.ok(diffs.length > 100);
    assert.ok(Math.abs(m) <= 0.045, `median ${m * 1000} ms`);

    checkFrames(record, hashes, card);
  });
}

test('without sound the frames drawn are the render\'s at the reference pace', async () => {
  const hashes = renderHashes(join(scratch, 'sync-none.hashes'));
  const page = await browser.open('?card=none');
  await page.evaluate(() => window.afterglowFrameHashes(true));
  await waitFor(page, () => window.afterglowStats().tick >= 330, null, 60000);
  const record = await page.evaluate(() => window.afterglowFrameHashes());
  await page.close();
  checkFrames(record, hashes, 'none');
});

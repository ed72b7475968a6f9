// SPDX-License-Identifier: MIT
// Virtual time in the page gives the desktop renderer's bytes: the frames,
// the start-up tables and what each card plays.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  startBrowser, waitForState, canvasRgb, runNative, readPngRgb, scratch,
} from './harness.mjs';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.close(); });

async function renderInPage(query) {
  const page = await browser.open(query);
  await waitForState(page, 'rendered', 60000);
  return page;
}

function firstDifference(a, b) {
  for (let i = 0; i < Math.min(a.length, b.length); ++i) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : Math.min(a.length, b.length);
}

test('?render=TICK leaves the frame that afterglow-render --png-at TICK writes', async () => {
  // Ticks in the opening, the star cloud, the tunnels, the greetings, the
  // portrait and at the very end; past the end the last frame stays.
  const ticks = [0, 1, 700, 1333, 1700, 2600, 3300, 3900];
  const out = join(scratch, 'frames');
  runNative('afterglow-render', ['--no-progress', '--png-at', ticks.join(','), '--out', out]);
  const cases = ticks.map((t) => [`?render=${t}`, t]).concat([['?render=99999', 3900]]);
  for (const [query, tick] of cases) {
    const page = await renderInPage(query);
    const web = await canvasRgb(page);
    const native = readPngRgb(join(out, `frame_${String(tick).padStart(4, '0')}.png`)).rgb;
    const at = firstDifference(web, native);
    assert.equal(at, -1, `${query}: first different byte at ${at} (pixel ${Math.floor(at / 3)})`);
    assert.deepEqual(page.errors, []);
    // The README's picture of the page: AG_WEB_SCREENSHOT=FILE.png.
    if (process.env.AG_WEB_SCREENSHOT && tick === 2600) await page.screenshot({ path: process.env.AG_WEB_SCREENSHOT });
    await page.close();
  }
});

test('the seed of the timer byte gives the same star cloud as natively', async () => {
  const out = join(scratch, 'seeded');
  runNative('afterglow-render', ['--no-progress', '--seed', '12345', '--png-at', '900', '--out', out]);
  const page = await renderInPage('?render=900&seed=12345');
  const web = await canvasRgb(page);
  assert.equal(firstDifference(web, readPngRgb(join(out, 'frame_0900.png')).rgb), -1);
  // And another seed gives another picture, so the seed is really used.
  const other = await renderInPage('?render=900&seed=1');
  assert.notEqual(firstDifference(await canvasRgb(other), web), -1);
  await page.close();
  await other.close();
});

test('the tunnel and radial tables are the desktop build\'s bytes', async () => {
  const page = await renderInPage('?render=0');
  const hashes = await page.evaluate(async () => {
    const t = window.afterglowTables();
    const hex = async (bytes) => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)))
      .map((b) => b.toString(16).padStart(2, '0')).join('');
    return { tunnel: await hex(t.tunnel), radial: await hex(t.radial) };
  });
  for (const name of ['tunnel', 'radial']) {
    const file = join(scratch, `${name}_table.bin`);
    runNative('afterglow-inspect', [`${name}_table`, '--raw', file]);
    const native = createHash('sha256').update(readFileSync(file)).digest('hex');
    assert.equal(hashes[name], native, `${name}_table`);
  }
  await page.close();
});

test('the first 30 s of each card are sample-identical to the desktop renderer', async () => {
  for (const card of ['sb', 'sbpro', 'gus']) {
    const file = join(scratch, `${card}.wav`);
    runNative('afterglow-render', ['--no-progress', '--sound', card, '--wav', file, '--until', '900']);
    const native = readFileSync(file);
    const page = await renderInPage(`?render=900&card=${card}`);
    const web = await page.evaluate(async () => {
      const wav = window.afterglowWav();
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', wav));
      return { size: wav.length, sha: Array.from(digest).map((b) => b.toString(16).padStart(2, '0')).join('') };
    });
    assert.equal(web.size, native.length, `${card}: WAV size`);
    assert.ok(native.length > 44 + 29 * 44100 * 4, `${card}: about 30 s of sound`);
    assert.equal(web.sha, createHash('sha256').update(native).digest('hex'), `${card}: WAV bytes`);
    await page.close();
  }
});

// SPDX-License-Identifier: MIT
// The page as a viewer uses it: the sound menu, the show, Esc, the banner and
// the code, watching again, the menu answered by tapping, bad addresses.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startBrowser, state, screenText, stats, waitFor, waitForKeyQuestion, waitForState, clickToStart,
} from './harness.mjs';

const banner = 'Afterglow by vuox, 2026. Thank you for watching.';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.close(); });

const framesAtLeast = (page, n) => waitFor(page, (want) => window.afterglowStats().framesDrawn >= want, n);

test('menu, Q, the show, a tap of Esc, the banner with the code, and watching again', async () => {
  const page = await browser.open();
  await waitForKeyQuestion(page);
  const menu = await screenText(page);
  assert.match(menu, /Tahtoisin olla väkivaltainen nakkipaketti\./);
  assert.match(menu, /What soundcard do you have\?\n1\] Sound Blaster\n2\] Gravis Ultrasound\n3\] Sound Blaster Pro\nQ\] No sound/);

  await page.keyboard.press('KeyQ');
  await framesAtLeast(page, 20);
  assert.equal(await page.evaluate(() => document.body.classList.contains('graphics')), true);
  const progress = await screenText(page);
  assert.match(progress, / Mämmissä on maailman valo\.\n Ikuisuus odottaa takanasi\.\n Pölyä ilmassa, tomua maassa\.\n Decrunching animations\.+/);
  const running = await stats(page);
  assert.ok(running.tick > 0, 'the timeline runs');

  // A press and its release within one frame still end the show.
  await page.keyboard.press('Escape');
  await waitForState(page, 'ended', 10000);
  assert.equal(await page.evaluate(() => document.body.classList.contains('graphics')), false);
  const lines = (await screenText(page)).split('\n');
  assert.match(lines[0], new RegExp('^' + banner.replace(/[.]/g, '\\.') + ' {24}[0-9A-F]{8}$'),
    'the banner, and the eight-digit code in the top-right cells');
  assert.equal(lines[0].length, 80);
  const ended = await stats(page);
  assert.ok(ended.tick < 3900, 'Esc ended the show before its end');

  // Watching again starts over without reloading: the dialogue, then a
  // fresh timeline.
  await page.click('#again');
  await waitForKeyQuestion(page);
  assert.match(await screenText(page), /^\n Tahtoisin olla/);
  await page.keyboard.press('KeyQ');
  await framesAtLeast(page, 5);
  const again = await stats(page);
  assert.ok(again.framesDrawn < ended.framesDrawn, 'a new run counts its own frames');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the questions answer to taps on their lines, and the card plays', async () => {
  const page = await browser.open();
  await waitForKeyQuestion(page);
  await page.click('.choice[data-key="2"]');  // 2] Gravis Ultrasound
  await waitFor(page, () => /Choose IRQ/.test(document.getElementById('console').innerText)
    && document.body.dataset.waiting === 'key');
  // The menu's lines are no longer answers: only the question's own choices.
  assert.equal(await page.$('.choice[data-key="q"]'), null);
  await page.click('.choice[data-key="5"]');  // 5=11
  await waitFor(page, () => /Choose I\/O port/.test(document.getElementById('console').innerText)
    && document.body.dataset.waiting === 'key');
  await page.click('.choice[data-key="2"]');  // 2=220h
  await framesAtLeast(page, 10);
  await waitFor(page, () => window.afterglowStats().audioFrames > 0, null, 10000);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('bad addresses get one clear line on the text screen', async () => {
  const cases = [
    ['?card=x', /^afterglow: card=x: use sb, sbpro, gus or none\.$/],
    ['?card=' + 'sb'.repeat(40), /^afterglow: card=sbsbsbsbsbsbsbsbs\.\.\.: use sb, sbpro, gus or none\.$/],
    ['?render=-5', /^afterglow: render=-5: use a tick from 0 on \(3900 is the end\)\.$/],
    ['?render=abc', /^afterglow: render=abc: use a tick from 0 on/],
    ['?render=', /^afterglow: render=: use a tick from 0 on/],
    ['?render=1e3', /^afterglow: render=1e3: use a tick from 0 on/],
    ['?render=10&seed=18446744073709551616', /^afterglow: seed=18446744073709551616: use a whole number from 0 to 2\^64-1\.$/],
    ['?render=10&seed=-1', /^afterglow: seed=-1: use a whole number/],
    ['?card=%C3%A4%24', /^afterglow: card=\?\?\?: use sb/],
  ];
  for (const [query, message] of cases) {
    const page = await browser.open(query);
    await waitForState(page, 'error');
    const text = (await screenText(page)).trim();
    assert.match(text, message, query);
    assert.equal(text.split('\n').length, 1, query);
    assert.deepEqual(page.errors, [], query);
    await page.close();
  }
});

test('?card= skips the menu: the greeting, then the show with that card', async () => {
  for (const card of ['none', 'sbpro']) {
    const page = await browser.open('?card=' + card);
    if (card !== 'none') await clickToStart(page);
    await framesAtLeast(page, 5);
    const text = await screenText(page);
    assert.match(text, /Tahtoisin olla/);
    assert.doesNotMatch(text, /What soundcard/);
    if (card === 'none') assert.equal((await stats(page)).audioFrames, 0);
    else await waitFor(page, () => window.afterglowStats().audioFrames > 0, null, 10000);
    assert.equal(await state(page), 'running');
    await page.close();
  }
});

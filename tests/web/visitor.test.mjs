// SPDX-License-Identifier: MIT
// The page as visitors reach it, in a browser that holds sound back until a
// gesture (no autoplay flag): a link with a card waits for a click, a tap or
// a key; the menu's digits by the key's place; a phone's width; the audio
// path of browsers without a worklet.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startBrowser, state, stats, waitFor, waitForKeyQuestion, waitForState, clickToStart,
} from './harness.mjs';

let browser;
before(async () => { browser = await startBrowser({ autoplay: false }); });
after(async () => { await browser?.close(); });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Keeps every audio context the page makes in window.testContexts.
const recordAudioContexts = (page) => page.evaluateOnNewDocument(() => {
  const Context = window.AudioContext;
  window.testContexts = [];
  window.AudioContext = class extends Context {
    constructor(options) { super(options); window.testContexts.push(this); }
  };
});

const contextStates = (page) => page.evaluate(() => window.testContexts.map((c) => c.state));

// Whether an element takes room on the screen, inside the viewport.
const onScreen = (page, selector) => page.evaluate((sel) => {
  const el = document.querySelector(sel);
  if (!el) return false;
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0
    && r.right <= window.innerWidth && r.bottom <= window.innerHeight;
}, selector);

test('a link with a card waits for a click, a tap or a key, then starts picture and sound', async () => {
  const gestures = [
    ['?card=sb', 'click', (page) => page.click('#prompt')],
    ['?card=gus', 'tap', (page) => page.touchscreen.tap(180, 120)],
    ['?card=sbpro', 'key', (page) => page.keyboard.press('KeyS')],
  ];
  for (const [query, kind, give] of gestures) {
    const page = await browser.open(query, async (p) => {
      if (kind === 'tap') await p.setViewport({ width: 360, height: 740, isMobile: true, hasTouch: true });
      await recordAudioContexts(p);
    });
    await waitFor(page, () => document.body.dataset.waiting === 'start');
    assert.equal(await page.$eval('#prompt', (e) => e.innerText), 'Click, tap or press a key to start', query);
    assert.ok(await onScreen(page, '#prompt'), `${query}: the prompt covers the screen`);
    assert.ok(await onScreen(page, '#photosensitivity'), `${query}: the warning shows before the show`);
    // The program gets the show ready behind the prompt, and holds it at
    // its first frame: no tick, no frame drawn, no sound.
    await waitFor(page, () => window.afterglowStats().startReady, null, 30000);
    await sleep(1500);
    const held = await stats(page);
    assert.equal(held.tick, 0, query);
    assert.equal(held.framesDrawn, 0, query);
    assert.equal(held.audioFrames, 0, `${query}: no sound fed`);
    assert.ok(await onScreen(page, '#prompt'), `${query}: the prompt still covers the screen`);
    assert.deepEqual(await contextStates(page), ['suspended'], `${query}: the browser holds sound back`);

    await give(page);
    await waitFor(page, () => window.afterglowStats().tick > 0, null, 20000);
    assert.equal(await state(page), 'running', query);
    assert.deepEqual(await contextStates(page), ['running'], `${query}: the ${kind} let the sound start`);
    assert.equal(await onScreen(page, '#prompt'), false, `${query}: the prompt is gone`);
    await waitFor(page, () => window.afterglowStats().audioFrames > 0, null, 10000);
    assert.deepEqual(page.errors, [], query);
    await page.close();
  }
});

test('the menu, ?card=none and renders start without a prompt', async () => {
  const cases = [
    ['', (page) => waitForKeyQuestion(page)],
    ['?card=none', (page) => waitFor(page, () => window.afterglowStats().framesDrawn > 0)],
    ['?render=10', (page) => waitForState(page, 'rendered', 60000)],
    ['?render=10&card=gus', (page) => waitForState(page, 'rendered', 60000)],
  ];
  for (const [query, started] of cases) {
    const page = await browser.open(query);
    await started(page);
    assert.equal(await onScreen(page, '#prompt'), false, query);
    assert.notEqual(await page.evaluate(() => document.body.dataset.waiting), 'start', query);
    assert.deepEqual(page.errors, [], query);
    await page.close();
  }
});

test('the menu takes 1..6 by the key\'s place: Digit1 typed as & chooses the Sound Blaster', async () => {
  const page = await browser.open();
  await waitForKeyQuestion(page);
  const cdp = await page.createCDPSession();
  // What a French (AZERTY) keyboard sends, through the browser's own input.
  const key = async (code, keyName, text) => {
    await cdp.send('Input.dispatchKeyEvent', { type: text ? 'keyDown' : 'rawKeyDown', code, key: keyName, text });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', code, key: keyName });
  };
  await key('Digit1', '&', '&');
  await waitFor(page, () => /Choose IRQ/.test(document.getElementById('console').innerText)
    && document.body.dataset.waiting === 'key');
  // The number block without Num Lock, and an accented letter on a digit.
  await key('Numpad4', 'ArrowLeft');
  await waitFor(page, () => /Choose I\/O port/.test(document.getElementById('console').innerText)
    && document.body.dataset.waiting === 'key');
  await key('Digit2', 'é', 'é');
  await waitFor(page, () => window.afterglowStats().framesDrawn > 0);
  await waitFor(page, () => window.afterglowStats().audioFrames > 0, null, 10000);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('on a phone nothing is wider than the screen and the row of keys stays in view', async () => {
  const page = await browser.open('', (p) => p.setViewport({ width: 360, height: 740, isMobile: true, hasTouch: true }));
  await waitForKeyQuestion(page);
  for (const width of [360, 390]) {
    await page.setViewport({ width, height: 740, isMobile: true, hasTouch: true });
    const scroll = await page.evaluate(() => Math.max(document.documentElement.scrollWidth, document.body.scrollWidth));
    assert.ok(scroll <= width, `scroll width ${scroll} at ${width} px`);
    const keys = await page.$$eval('#bar [data-press], #bar #fullscreen, #hint', (els) => els.map((e) => e.id || e.dataset.press));
    assert.ok(keys.length >= 9);
    for (const k of keys) {
      const sel = /^(hint|fullscreen)$/.test(k) ? '#' + k : `#bar [data-press="${k}"]`;
      assert.ok(await onScreen(page, sel), `${k} in view at ${width} px`);
    }
    assert.ok(await onScreen(page, '#stage'), `the screen at ${width} px`);
    assert.ok(await onScreen(page, '#photosensitivity'), `the warning at ${width} px`);
  }
  await page.close();
});

test('without an audio worklet the sound plays, says it may stutter, and counts its underruns', async () => {
  const page = await browser.open('?card=sb', (p) => p.evaluateOnNewDocument(() => { delete window.AudioWorkletNode; }));
  await clickToStart(page);
  await waitFor(page, () => window.afterglowStats().tick > 30 && window.afterglowStats().audioFrames > 0, null, 20000);
  assert.ok(await onScreen(page, '#stutter'), 'the line about stuttering sound');
  const rate = await page.evaluate(() => new AudioContext().sampleRate);
  const buffer = 2048;
  const before = await stats(page);
  // The page's main thread busy for 400 ms: the output's requests wait.
  await page.evaluate(() => { const t = performance.now(); while (performance.now() - t < 400); });
  await sleep(1000);
  const after = await stats(page);
  const counted = after.underruns - before.underruns;
  assert.ok(counted >= 1, 'the stall is counted');
  // About one per buffer of the stall, not one per buffer played.
  assert.ok(counted <= Math.ceil(2 * 0.4 * rate / buffer), `${counted} underruns for a 400 ms stall`);
  assert.ok(after.audioFrames - before.audioFrames > 0.5 * rate, 'the sound went on');
  assert.deepEqual(page.errors, []);
  await page.close();
});

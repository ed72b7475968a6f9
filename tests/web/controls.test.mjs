// SPDX-License-Identifier: MIT
// The viewer's controls in the page: the keys, pausing picture and sound, the
// timeline under the screen, ?t= start times and the link to the moment on
// the screen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, state, screenText, stats, waitFor, waitForKeyQuestion, waitForState, clickToStart } from './harness.mjs';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.close(); });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const clock = (tick) => {
  const s = Math.floor(tick / 30);
  return String(Math.floor(s / 60)).padStart(2, '0') + ':' + String(s % 60).padStart(2, '0');
};

const inShow = (page) => waitFor(page, () => window.afterglowStats().inShow && window.afterglowStats().viewerTick > 0,
  null, 30000);
const viewerTick = async (page) => (await stats(page)).viewerTick;
const phaseStart = (page, p) => page.evaluate((n) => Module._ag_web_viewer_phase_start(n), p);
const phase = (page) => page.evaluate(() => Module._ag_web_viewer_phase());
const controlsShown = (page) => page.evaluate(() => getComputedStyle(document.getElementById('timeline')).visibility === 'visible');

// Space, and waits until the program says the show is paused (or running).
async function setPaused(page, paused) {
  if ((await stats(page)).paused !== paused) await page.keyboard.press('Space');
  await waitFor(page, (want) => window.afterglowStats().paused === want, paused, 5000);
}

// The page coordinates of a tick on the timeline's track, and how many ticks
// one pixel of the track spans (a pointer lands on whole pixels).
async function trackPoint(page, tick) {
  return page.evaluate((t) => {
    const r = document.getElementById('track').getBoundingClientRect();
    return { x: r.left + r.width * t / 3900, y: r.top + r.height / 2, perPixel: Math.ceil(3900 / r.width) };
  }, tick);
}

// Records the seeks the page hands the program.
const recordSeeks = (page) => page.evaluate(() => window.afterglowInputLog(true));
const seeksLogged = async (page) => (await page.evaluate(() => window.afterglowInputLog()))
  .filter(([k]) => k === 'seek').map(([, t]) => t);

// A show without sound, started at once, its timeline built.
async function openShow(query = '?card=none', prepare = null) {
  const page = await browser.open(query, prepare);
  if (/card=(sb|sbpro|gus)\b/.test(query)) await clickToStart(page);
  await inShow(page);
  return page;
}

test('keys during the show: each its control, never the keyboard port, never scrolling', async () => {
  const page = await openShow();
  // Whether each key's default action (scrolling, pressing a focused
  // button) was prevented.
  await page.evaluate(() => {
    window.testPrevented = [];
    for (const type of ['keydown', 'keyup']) {
      window.addEventListener(type, (e) => window.testPrevented.push([type, e.code, e.defaultPrevented]));
    }
  });
  const startLog = () => page.evaluate(() => { window.afterglowInputLog(true); window.testPrevented = []; });
  const logged = async (kind) => (await page.evaluate(() => window.afterglowInputLog()))
    .filter(([k]) => k === kind).map(([, v]) => v);
  const cases = [
    ['Space', [], 1],
    ['Space', [], 1],          // and once more: the show goes on
    ['ArrowLeft', [], 2],
    ['ArrowRight', [], 3],
    ['ArrowLeft', ['Shift'], 4],
    ['ArrowRight', ['Shift'], 5],
    ['Home', [], 6],
  ];
  for (const [key, modifiers, want] of cases) {
    await startLog();
    for (const m of modifiers) await page.keyboard.down(m);
    await page.keyboard.press(key);
    for (const m of modifiers) await page.keyboard.up(m);
    const what = [...modifiers, key].join('+');
    assert.deepEqual(await logged('command'), [want], what);
    const own = (await page.evaluate(() => window.testPrevented)).filter(([, code]) => code === key);
    assert.deepEqual(own.map(([type, , prevented]) => [type, prevented]), [['keydown', true], ['keyup', true]], what);
    // Shift reaches the port as before; the control's key does not.
    const scans = await logged('scan');
    const shift = modifiers.length ? [0x2A, 0xAA] : [];
    assert.deepEqual(scans, shift, `${what}: scan codes ${scans}`);
  }
  assert.equal((await stats(page)).paused, false, 'two presses of Space: playing');

  // Focus on a button does not take Space from the controls: no click.
  await page.focus('#link');
  await startLog();
  await page.keyboard.press('Space');
  assert.deepEqual(await logged('command'), [1]);
  assert.equal(await page.$eval('#link-field', (e) => e.hidden), true, 'the focused button was not pressed');
  assert.equal(await page.$eval('#link-status', (e) => e.hidden), true, 'the focused button was not pressed');
  await page.keyboard.press('Space');

  // Alt+Left is the browser's; Esc still ends the show through the port.
  await startLog();
  await page.keyboard.down('Alt');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.up('Alt');
  assert.deepEqual(await logged('command'), []);
  await page.keyboard.press('Escape');
  await waitForState(page, 'ended', 10000);
  // Its make code; the show ends on it at once, so its break code may come
  // after the show, when no key goes to the port any more.
  assert.deepEqual((await logged('scan')).filter((c) => c === 0x01), [0x01]);
  // After the show the keys are no controls.
  await startLog();
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await logged('command'), []);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the keys move the show: phases, 5 s, Home', async () => {
  const page = await openShow();
  await setPaused(page, true);
  const starts = [];
  for (let p = 1; p <= 39; ++p) starts.push(await phaseStart(page, p));
  // Home, then Right twice: phase 3's first tick; Shift+Right: 5 s on;
  // Shift+Left twice: back to the show's first tick (clamped); Left in the
  // first second of a phase: the phase before.
  const steps = [
    ['Home', [], () => 0],
    ['ArrowRight', [], () => starts[1]],
    ['ArrowRight', [], () => starts[2]],
    ['ArrowRight', ['Shift'], () => starts[2] + 150],
    ['ArrowLeft', [], () => starts[2]],
    ['ArrowLeft', [], () => starts[1]],
    ['ArrowLeft', ['Shift'], () => Math.max(0, starts[1] - 150)],
    ['ArrowLeft', ['Shift'], () => Math.max(0, starts[1] - 300)],
  ];
  for (const [key, modifiers, target] of steps) {
    for (const m of modifiers) await page.keyboard.down(m);
    await page.keyboard.press(key);
    for (const m of modifiers) await page.keyboard.up(m);
    const want = target();
    await waitFor(page, (t) => window.afterglowStats().viewerTick === t, want, 10000)
      .catch(async () => assert.fail(`${[...modifiers, key].join('+')}: tick ${await viewerTick(page)}, wanted ${want}`));
    assert.equal((await stats(page)).paused, true, 'a jump keeps the pause');
  }
  // Right in the last phase does nothing.
  await page.evaluate((t) => Module._ag_web_viewer_seek(t), starts[38] + 30);
  await waitFor(page, (t) => window.afterglowStats().viewerTick === t, starts[38] + 30, 10000);
  await page.keyboard.press('ArrowRight');
  await sleep(300);
  assert.equal(await viewerTick(page), starts[38] + 30);
  assert.equal(await phase(page), 39);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('Space holds picture and sound, through hiding the page, and goes on', async () => {
  const page = await openShow('?card=sb');
  await waitFor(page, () => window.afterglowStats().playedFrames > 44100, null, 20000);
  await setPaused(page, true);
  await sleep(400);  // what was on its way to the output and the screen settles
  await page.evaluate(() => window.afterglowFrameHashes(true));
  const held = await stats(page);
  const title = await page.title();
  const [, time, titlePhase] = /^Afterglow - vuox - paused (\d\d:\d\d) phase (\d+)$/.exec(title) || [];
  assert.equal(time, clock(held.viewerTick), title);
  assert.equal(Number(titlePhase), await phase(page), title);
  const sameFrame = async (what) => {
    const record = await page.evaluate(() => window.afterglowFrameHashes());
    assert.ok(new Set(record.map(([, , hash]) => hash)).size <= 1, `${what}: one frame while paused`);
    const now = await stats(page);
    assert.equal(now.viewerTick, held.viewerTick, `${what}: the frame's tick`);
    assert.equal(now.playedFrames, held.playedFrames, `${what}: the worklet played nothing`);
    assert.equal(now.paused, true, what);
    assert.equal(now.audioState, 'suspended', `${what}: the audio context`);
  };
  await sleep(1500);
  await sameFrame('paused');
  // A click on the page is a gesture that may resume sound: not while paused.
  await page.mouse.click(5, 5);
  await sleep(500);
  await sameFrame('after a click');

  // Another tab in front and back again: still paused.
  const other = await browser.browser.newPage();
  await other.bringToFront();
  await sleep(300);
  assert.equal(await page.evaluate(() => document.hidden), true);
  await sleep(1000);
  await page.bringToFront();
  await other.close();
  await sleep(1000);
  assert.equal(await page.evaluate(() => document.hidden), false);
  await sameFrame('hidden and shown again');
  assert.equal(await page.title(), title);

  await setPaused(page, false);
  await waitFor(page, (h) => window.afterglowStats().playedFrames > h.playedFrames + 44100
    && window.afterglowStats().viewerTick > h.viewerTick + 20, held, 10000);
  await waitFor(page, () => document.title === 'Afterglow - vuox', null, 5000);
  assert.equal((await stats(page)).audioState, 'running');

  // Paused again, a jump, then Esc: the show ends at once with its banner.
  await setPaused(page, true);
  await page.keyboard.press('ArrowRight');
  await sleep(500);
  assert.equal((await stats(page)).paused, true, 'a jump keeps the pause');
  const escAt = Date.now();
  await page.keyboard.press('Escape');
  await waitForState(page, 'ended', 5000);
  assert.ok(Date.now() - escAt < 3000, `Esc while paused took ${Date.now() - escAt} ms`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the timeline: 39 marks, shown on movement and while paused, hidden after 2 s of play', async () => {
  const page = await openShow();
  const marks = await page.$$eval('#marks .mark', (els) => els.map((e) => [Number(e.dataset.phase), Number(e.dataset.tick)]));
  assert.equal(marks.length, 39);
  assert.deepEqual(marks.map(([p]) => p), Array.from({ length: 39 }, (_, i) => i + 1));
  assert.equal(marks[0][1], 0, 'phase 1 starts the show');
  for (let i = 1; i < marks.length; ++i) assert.ok(marks[i][1] > marks[i - 1][1] && marks[i][1] < 3900, `mark ${i + 1}`);
  // Each mark where its tick is on the track.
  const misplaced = await page.evaluate(() => {
    const r = document.getElementById('track').getBoundingClientRect();
    return [...document.querySelectorAll('#marks .mark')].filter((m) =>
      Math.abs(m.getBoundingClientRect().left - (r.left + r.width * Number(m.dataset.tick) / 3900)) > 1).length;
  });
  assert.equal(misplaced, 0);

  await sleep(2500);
  assert.equal(await controlsShown(page), false, 'hidden without movement');
  await page.mouse.move(200, 200);
  await page.mouse.move(220, 210);
  await waitFor(page, () => getComputedStyle(document.getElementById('timeline')).visibility === 'visible', null, 2000);
  const shown = await page.evaluate(() => ({
    elapsed: document.getElementById('elapsed').textContent,
    now: document.getElementById('track').getAttribute('aria-valuenow'),
    text: document.getElementById('track').getAttribute('aria-valuetext'),
    tick: window.afterglowStats().viewerTick,
  }));
  assert.match(shown.elapsed, /^\d\d:\d\d \/ 02:10$/);
  assert.ok(Math.abs(Number(shown.now) - shown.tick / 30) <= 1, `aria-valuenow ${shown.now} at tick ${shown.tick}`);
  assert.match(shown.text, /^\d\d:\d\d of 02:10, phase \d+$/);
  await sleep(2600);
  assert.equal(await controlsShown(page), false, 'hidden after two seconds of play');

  await setPaused(page, true);
  await sleep(2600);
  assert.equal(await controlsShown(page), true, 'shown while paused');
  assert.match(await page.$eval('#track', (e) => e.getAttribute('aria-valuetext')), /, paused$/);
  await setPaused(page, false);
  await sleep(2600);
  assert.equal(await controlsShown(page), false, 'hidden again after two seconds of play');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('dragging the timeline shows the time under the pointer, and the show seeks on release', async () => {
  const page = await openShow();
  await setPaused(page, true);
  await recordSeeks(page);
  const from = await viewerTick(page);
  const a = await trackPoint(page, 1000), b = await trackPoint(page, 2600);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, { steps: 5 });
  const during = await page.evaluate(() => ({
    under: document.getElementById('pointer-time').hidden ? null : document.getElementById('pointer-time').textContent,
    elapsed: document.getElementById('elapsed').textContent,
    tick: window.afterglowStats().viewerTick,
  }));
  assert.deepEqual(await seeksLogged(page), [], 'no seek before the release');
  assert.equal(during.tick, from, 'the show stays where it was while dragging');
  await page.mouse.up();
  const [target] = await seeksLogged(page);
  assert.ok(Math.abs(target - 2600) <= b.perPixel, `seek to ${target} for 2600`);
  assert.equal(during.under, clock(target), 'the time under the pointer');
  assert.equal(during.elapsed, `${clock(target)} / 02:10`);
  assert.equal(await page.$eval('#pointer-time', (e) => e.hidden), true);
  // The seeking engine: the frame on the screen is the target's.
  await waitFor(page, (t) => window.afterglowStats().viewerTick === t, target, 10000)
    .catch(async () => assert.fail(`tick ${await viewerTick(page)} after a seek to ${target}`));
  assert.equal((await stats(page)).paused, true);
  assert.equal(await page.$eval('#elapsed', (e) => e.textContent), `${clock(target)} / 02:10`);

  // A click is a seek too.
  const c = await trackPoint(page, 500);
  await page.mouse.click(c.x, c.y);
  const seeks = await seeksLogged(page);
  assert.equal(seeks.length, 2);
  assert.ok(Math.abs(seeks[1] - 500) <= c.perPixel, `seek to ${seeks[1]} for 500`);
  await waitFor(page, (t) => window.afterglowStats().viewerTick === t, seeks[1], 10000);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('on a phone: a tap shows the timeline, a touch drag seeks, nothing is wider than the screen', async () => {
  for (const width of [360, 390]) {
    const page = await openShow('?card=none', (p) => p.setViewport({ width, height: 740, isMobile: true, hasTouch: true }));
    await sleep(2500);
    assert.equal(await controlsShown(page), false);
    await page.touchscreen.tap(width / 2, 100);
    await waitFor(page, () => getComputedStyle(document.getElementById('timeline')).visibility === 'visible', null, 2000);
    const scroll = await page.evaluate(() => Math.max(document.documentElement.scrollWidth, document.body.scrollWidth));
    assert.ok(scroll <= width, `scroll width ${scroll} at ${width} px`);
    const inView = await page.evaluate(() => ['#timeline', '#track', '#link', '#elapsed'].map((sel) => {
      const r = document.querySelector(sel).getBoundingClientRect();
      return [sel, r.width > 0 && r.left >= 0 && r.right <= window.innerWidth && r.bottom <= window.innerHeight];
    }));
    for (const [sel, ok] of inView) assert.ok(ok, `${sel} in view at ${width} px`);

    await setPaused(page, true);
    await recordSeeks(page);
    const a = await trackPoint(page, 300), b = await trackPoint(page, 1800);
    await page.touchscreen.touchStart(a.x, a.y);
    await page.touchscreen.touchMove(b.x, b.y);
    const under = await page.$eval('#pointer-time', (e) => (e.hidden ? null : e.textContent));
    await page.touchscreen.touchEnd();
    const seeks = await seeksLogged(page);
    assert.equal(seeks.length, 1);
    assert.ok(Math.abs(seeks[0] - 1800) <= b.perPixel, `seek to ${seeks[0]} for 1800`);
    assert.equal(under, clock(seeks[0]), 'the time under the finger');
    assert.equal(await page.evaluate(() => window.scrollX + window.scrollY), 0, 'the drag did not scroll the page');
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test('?t= takes seconds with one decimal or MM:SS; bad values and ?t= with ?render= get one line', async () => {
  const good = ['0', '0.0', '7', '65.3', '01:05', '1:05', '129.9', '2:09'];
  for (const value of good) {
    const page = await browser.open(`?card=none&t=${encodeURIComponent(value)}`);
    await waitFor(page, () => window.afterglowStats().framesDrawn > 0 || /error|ended/.test(document.body.dataset.state),
      null, 30000);
    assert.notEqual(await state(page), 'error', value);
    assert.doesNotMatch(await screenText(page), /afterglow: t=/, value);
    assert.deepEqual(page.errors, [], value);
    await page.close();
  }
  const bad = ['130', '129.95', '-1', '1e2', '', 'abc', '.5', '5.', '65,3', '2:10', '1:60', '1:5', '001:05', '1:05.0', '0x10', ' 5'];
  for (const value of bad) {
    const page = await browser.open(`?card=none&t=${encodeURIComponent(value)}`);
    await waitForState(page, 'error');
    const text = (await screenText(page)).trim();
    assert.match(text, /^afterglow: t=.*: use seconds from 0 to 129\.9 or MM:SS\.$/, JSON.stringify(value));
    assert.equal(text.split('\n').length, 1, value);
    assert.equal(await stats(page).then((s) => s.tick), 0, `${value}: the show did not start`);
    await page.close();
  }
  for (const query of ['?render=10&t=5', '?t=01:05&render=2600&card=gus']) {
    const page = await browser.open(query);
    await waitForState(page, 'error');
    const text = (await screenText(page)).trim();
    assert.match(text, /^afterglow: t=(5|01:05): not together with render=\.$/, query);
    assert.equal(text.split('\n').length, 1, query);
    await page.close();
  }
});

test('?t= starts the show live at that moment once it is started', async () => {
  const answerQ = async (page) => { await waitForKeyQuestion(page); await page.keyboard.press('KeyQ'); };
  // [query, the tick it starts at, how the visitor starts it, whether to
  // watch again (from the beginning)]. From the last seconds the show
  // reaches its end at once.
  const cases = [
    ['?card=none&t=0', 0, null, false],
    ['?card=none&t=7', 210, null, false],
    ['?card=none&t=65.3', 1959, null, true],
    ['?card=none&t=1:05', 1950, null, false],
    ['?card=sb&t=01:05', 1950, clickToStart, true],
    // Without a card the dialogue comes first.
    ['?t=100', 3000, answerQ, true],
    ['?card=none&t=129.9', 3897, null, false],
    ['?card=none&t=2:09', 3870, null, false],
  ];
  for (const [query, tick, start, again] of cases) {
    const page = await browser.open(query);
    if (start) await start(page);
    await waitFor(page, () => window.afterglowStats().framesDrawn > 0 || document.body.dataset.state === 'ended',
      null, 30000);
    if (tick >= 3800) {
      await waitForState(page, 'ended', 15000);
      assert.equal((await stats(page)).tick, 3900, `${query}: the show's end`);
    } else {
      const first = await viewerTick(page);
      assert.ok(first >= tick && first < tick + 60, `${query}: first tick on the screen ${first}, wanted ${tick}`);
    }
    if (again) {
      await page.keyboard.press('Escape');
      await waitForState(page, 'ended', 10000);
      await page.click('#again');
      if (!/card=/.test(query)) await answerQ(page);
      await waitFor(page, () => window.afterglowStats().inShow, null, 30000);
      assert.ok(await viewerTick(page) < 60, `${query}: watching again starts at the show's beginning`);
    }
    assert.deepEqual(page.errors, [], query);
    await page.close();
  }
});

// A link late in the show: the page runs the show unseen up to that moment
// in slices and keeps answering meanwhile (animation frames keep coming, the
// title and the timeline name the moment), then starts there; a click or a
// key on the way leaves the sound stopped until then; Esc on the way ends
// the show at once.
test('a far ?t= link keeps the page answering on the way, stays silent on a click or key, and Esc ends the show', async () => {
  // Every animation frame from the click to the show's first frame: the
  // longest gap between two, and each title seen.
  const watch = () => {
    const w = { longest: 0, last: 0, titles: [], seeking: false, timeline: false };
    window.agWatch = w;
    const step = (now) => {
      if (w.last) w.longest = Math.max(w.longest, now - w.last);
      w.last = now;
      if (!w.titles.includes(document.title)) w.titles.push(document.title);
      const s = window.afterglowStats();
      if (s.seeking) {
        w.seeking = true;
        w.timeline = w.timeline || getComputedStyle(document.getElementById('timeline')).visibility === 'visible';
      }
      if (s.framesDrawn === 0 && document.body.dataset.state !== 'ended') requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  };
  {
    const page = await browser.open('?card=gus&t=2:00');
    await waitFor(page, () => document.body.dataset.waiting === 'start');
    await page.evaluate(watch);
    await clickToStart(page);
    await waitFor(page, () => window.afterglowStats().framesDrawn > 0, null, 60000);
    const w = await page.evaluate(() => window.agWatch);
    const first = await viewerTick(page);
    assert.ok(first >= 3600 && first < 3660, `first tick on the screen ${first}`);
    assert.ok(w.seeking, 'the page saw the seek on its way');
    assert.ok(w.timeline, 'the timeline is shown on the way');
    assert.ok(w.titles.some((t) => t.startsWith('Afterglow - vuox - 02:00 phase')), JSON.stringify(w.titles));
    // Running the whole way at once kept the page from painting for seconds.
    assert.ok(w.longest < 1000, `the longest wait between two animation frames: ${w.longest.toFixed(0)} ms`);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
  {
    // Before it is prepared, a click or a key would resume the sound of
    // the moment being left, which the seek then drops.
    const page = await browser.open('?card=gus&t=2:00');
    await waitFor(page, () => document.body.dataset.waiting === 'start');
    await clickToStart(page);
    await waitFor(page, () => window.afterglowStats().seeking && window.afterglowStats().audioState === 'suspended',
      null, 30000);
    await page.mouse.click(300, 300);
    await page.keyboard.press('KeyA');
    await sleep(300);
    const s = await stats(page);
    assert.ok(s.seeking, 'the seek still on its way');
    assert.equal(s.audioState, 'suspended', 'the sound on the way');
    await waitFor(page, () => window.afterglowStats().framesDrawn > 0, null, 60000);
    await waitFor(page, () => window.afterglowStats().audioState === 'running', null, 5000);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
  {
    const page = await browser.open('?card=gus&t=2:00');
    await waitFor(page, () => document.body.dataset.waiting === 'start');
    await clickToStart(page);
    await waitFor(page, () => window.afterglowStats().seeking, null, 30000);
    await page.keyboard.press('Escape');
    await waitForState(page, 'ended', 5000);
    assert.ok((await stats(page)).tick < 3600, 'ended on the way, not at the moment linked');
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test('"Link to this moment" copies the address with the card and the time, or shows it in a field', async () => {
  const origin = browser.base.replace(/\/$/, '');
  await browser.browser.defaultBrowserContext().overridePermissions(origin,
    ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  const cases = [
    ['?card=gus', 'gus', null, null],
    ['', 'sbpro', async (page) => { await waitForKeyQuestion(page); await page.keyboard.press('Digit3');
      for (let i = 0; i < 2; ++i) { await waitForKeyQuestion(page); await page.keyboard.press('Digit1'); } }, null],
    ['?card=none', 'none', null, null],
    // Plain http to another machine: no clipboard.
    ['?card=sb', 'sb', null, (p) => p.evaluateOnNewDocument(() => {
      Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined });
    })],
  ];
  for (const [query, card, answer, prepare] of cases) {
    const page = await browser.open(query, prepare);
    if (answer) await answer(page);
    else if (card !== 'none') await clickToStart(page);
    await inShow(page);
    await waitFor(page, () => window.afterglowStats().viewerTick > 90, null, 30000);
    await setPaused(page, true);
    // The sound already on its way to the output is still heard, and the
    // picture follows it: the frame settles within a few hundred ms.
    let tick = await viewerTick(page);
    for (let settled = false; !settled;) {
      await sleep(300);
      const now = await viewerTick(page);
      settled = now === tick;
      tick = now;
    }
    assert.equal(await page.$eval('#link', (e) => e.textContent), 'Link to this moment');
    await page.click('#link');
    let link;
    if (prepare) {
      await waitFor(page, () => !document.getElementById('link-field').hidden, null, 5000);
      const field = await page.$eval('#link-field', (e) => ({
        value: e.value, readOnly: e.readOnly, focused: document.activeElement === e,
        selected: e.selectionStart === 0 && e.selectionEnd === e.value.length,
      }));
      assert.ok(field.readOnly && field.focused && field.selected, `${query}: ${JSON.stringify(field)}`);
      link = field.value;
    } else {
      await waitFor(page, () => !document.getElementById('link-status').hidden, null, 5000);
      link = await page.evaluate(() => navigator.clipboard.readText());
      assert.equal(await page.$eval('#link-field', (e) => e.hidden), true, query);
    }
    const url = new URL(link);
    assert.equal(url.origin + url.pathname, browser.base, query);
    assert.deepEqual([...url.searchParams.keys()], ['card', 't'], query);
    assert.equal(url.searchParams.get('card'), card, query);
    const t = url.searchParams.get('t');
    assert.match(t, /^\d{1,3}\.\d$/, query);
    // The link starts at the frame on the screen or at most two ticks before.
    const linked = Math.round(Number(t) * 30);
    assert.ok(tick - linked >= 0 && tick - linked <= 2, `${query}: t=${t} for tick ${tick}`);
    assert.equal((await stats(page)).paused, true, `${query}: the button does not resume the show`);
    assert.deepEqual(page.errors, [], query);
    await page.close();
  }
});

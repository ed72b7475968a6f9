// SPDX-License-Identifier: MIT
// How often the page paints while the show runs, in headless Chromium with
// one card chosen by the address (default sb): every animation frame from
// the click that starts the show is timed in the page, and for each viewing
// the script prints the paints a second and the waits between two paints
// longer than 25 ms in the worst 8 s window from the first second of the
// show on, the same for the whole span, and when each long wait came (ms
// after the show's first frame, with how far the snapshots made ahead
// reached then). It also prints the longest piece of work the program did
// between two of its turns to the browser, as the program reports it
// (afterglowStats().longestWorkMs, when the page has it).
// `node scripts/web-paint-rate.mjs [card] [seconds] [runs] [query]` after
// `make web`; seconds defaults to 132 (the whole show), runs to 1; query is
// added to the address (for example "&t=60").
import { startBrowser, waitFor, clickToStart } from '../tests/web/harness.mjs';

const card = process.argv[2] || 'sb';
const seconds = Number(process.argv[3] || 132);
const runs = Number(process.argv[4] || 1);
const query = process.argv[5] || '';
const browser = await startBrowser();

// Before the page's scripts: every animation frame's time, and now and then
// how far the snapshots ahead reach.
function record() {
  window.agPaintTimes = [];
  window.agAhead = [];
  const step = (now) => {
    window.agPaintTimes.push(now);
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
  setInterval(() => {
    if (window.afterglowStats) window.agAhead.push([performance.now(), window.afterglowStats().seekAheadTick]);
  }, 100);
}

// Paints a second and long waits in every 8 s window (1 s apart) of the
// span from `from` to `to` (ms), the worst of them, and the whole span.
function analyse(times, from, to) {
  const within = times.filter((t) => t >= from && t <= to);
  const windows = [];
  for (let a = from; a + 8000 <= to; a += 1000) {
    const w = within.filter((t) => t >= a && t < a + 8000);
    let long = 0;
    for (let i = 1; i < w.length; ++i) if (w[i] - w[i - 1] > 25) ++long;
    windows.push({ at: a - from, rate: w.length / 8, long });
  }
  const gaps = [];
  for (let i = 1; i < within.length; ++i) {
    if (within[i] - within[i - 1] > 25) gaps.push({ at: within[i - 1], ms: within[i] - within[i - 1] });
  }
  return {
    worstRate: Math.min(...windows.map((w) => w.rate)),
    worstLong: Math.max(...windows.map((w) => w.long)),
    rate: within.length / ((to - from) / 1000),
    gaps,
  };
}

for (let run = 1; run <= runs; ++run) {
  const page = await browser.open(`?card=${card}${query}`, (p) => p.evaluateOnNewDocument(record));
  await waitFor(page, () => document.body.dataset.waiting === 'start');
  await clickToStart(page);
  await waitFor(page, () => window.afterglowStats().framesDrawn > 0, null, 30000);
  const first = await page.evaluate(() => performance.now());
  await waitFor(page, (ms) => performance.now() > ms || document.body.dataset.state === 'ended',
    first + seconds * 1000, (seconds + 30) * 1000);
  const r = await page.evaluate(() => ({
    times: window.agPaintTimes, ahead: window.agAhead, end: performance.now(),
    stats: window.afterglowStats(), state: document.body.dataset.state,
  }));
  const to = Math.min(r.end, first + seconds * 1000);
  const a = analyse(r.times, first + 1000, to);
  const aheadAt = (t) => { let tick = 0; for (const [at, k] of r.ahead) if (at <= t) tick = k; return tick; };
  console.log(`${card}${query} run ${run}: ${((to - first) / 1000).toFixed(1)} s from the first frame (${r.state}); ` +
    `from 1 s on: ${a.rate.toFixed(2)} paints a second; worst 8 s window ${a.worstRate.toFixed(2)} a second, ` +
    `most long waits in an 8 s window ${a.worstLong}; ${a.gaps.length} waits over 25 ms in all` +
    (r.stats.longestWorkMs !== undefined ? `; longest work between turns ${r.stats.longestWorkMs.toFixed(1)} ms` : ''));
  const done = r.ahead.find(([, k]) => k >= 3900);
  console.log(`  snapshots ahead reached the end ${done ? ((done[0] - first) / 1000).toFixed(1) + " s after the first frame" : "not yet: tick " + r.stats.seekAheadTick}`);
  for (const g of a.gaps) {
    const work = (r.stats.longWork || []).filter(([at, ms]) => at + ms > g.at - 1 && at < g.at + g.ms + 1)
      .map(([, ms]) => ms.toFixed(1)).join(', ');
    console.log(`  ${g.ms.toFixed(1)} ms at ${((g.at - first) / 1000).toFixed(2)} s (snapshots ahead to tick ${aheadAt(g.at)})` +
      (work ? `; the program worked ${work} ms then` : ''));
  }
  if (r.stats.workStretches !== undefined) {
    console.log(`  ${r.stats.workStretches} stretches of work, ${r.stats.workOverBudget} past the budget, ` +
      `${r.stats.workOverFrame} past a frame; past the budget: ` +
      (r.stats.longWork || []).map(([at, ms]) => `${ms.toFixed(1)} ms at ${((at - first) / 1000).toFixed(2)} s`).join(', '));
  }
  await page.close();
}
await browser.close();

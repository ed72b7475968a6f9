import { test, before, after } from 'node:test';
import { startBrowser, waitFor, clickToStart } from './harness.mjs';
let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.close(); });
const rec = () => {
  window.agU = []; window.agRaf = 0;
  const f = () => { window.agRaf++; requestAnimationFrame(f); }; requestAnimationFrame(f);
  setInterval(() => {
    if (!window.afterglowStats) return;
    const s = window.afterglowStats();
    window.agU.push([Math.round(performance.now()), s.underruns, s.tick, s.framesDrawn, window.agRaf, s.audioFrames - s.playedFrames, s.seekAheadTick]);
  }, 1000);
};
for (const q of ['?card=sb']) test(q, { timeout: 200000 }, async () => {
  const page = await browser.open(q, (p) => p.evaluateOnNewDocument(rec));
  await waitFor(page, () => document.body.dataset.waiting === 'start');
  await clickToStart(page);
  await new Promise((r) => setTimeout(r, 40000));
  const u = await page.evaluate(() => window.agU);
  for (let i = 1; i < u.length; ++i) console.log(q, 't', u[i][0], 'underruns+', u[i][1] - u[i-1][1], 'ticks+', u[i][2] - u[i-1][2], 'frames+', u[i][3] - u[i-1][3], 'raf+', u[i][4] - u[i-1][4], 'queued', u[i][5], 'ahead', u[i][6]);
  await page.close();
});

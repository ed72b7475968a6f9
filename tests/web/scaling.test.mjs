// SPDX-License-Identifier: MIT
// The page shows the frame by the same sharp rule as the desktop window: on a
// canvas at the device's own pixels (no stretching by the browser), enlarged
// by a whole factor and then smoothed once to the 4:3 box, so that every
// source row carries the same height within one device pixel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, waitForState } from './harness.mjs';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.close(); });

// Rows of the frame alternately black and white, shown; then the light each
// white source row gives in the middle column of the view, in device rows.
async function rowHeights(page) {
  return page.evaluate(() => {
    const src = document.getElementById('screen');
    const ctx = src.getContext('2d');
    const img = ctx.createImageData(320, 200);
    for (let y = 0; y < 200; ++y) {
      const v = y % 2 ? 255 : 0;
      for (let x = 0; x < 320; ++x) img.data.set([v, v, v, 255], (y * 320 + x) * 4);
    }
    ctx.putImageData(img, 0, 0);
    AG.drawView();
    const view = document.getElementById('view');
    const stage = document.getElementById('stage');
    const column = view.getContext('2d').getImageData(view.width >> 1, 0, 1, view.height).data;
    const perRow = view.height / 200;
    const heights = [];
    // Light belongs to the white row nearest to it: each white row owns the
    // device rows from the middle of the black row above to the middle of
    // the one below.
    for (let r = 1; r < 199; r += 2) {
      const from = Math.round((r - 0.5) * perRow), to = Math.round((r + 1.5) * perRow);
      let light = 0;
      for (let y = from; y < to; ++y) light += column[y * 4] / 255;
      heights.push(light);
    }
    const ratio = window.devicePixelRatio || 1;
    return {
      heights, perRow,
      view: [view.width, view.height],
      box: [Math.round(stage.clientWidth * ratio), Math.round(stage.clientHeight * ratio)],
    };
  });
}

test('every source row comes out the same height, within a fraction of a device pixel, at any window size', async () => {
  const sizes = [
    { width: 1366, height: 768, deviceScaleFactor: 1 },
    { width: 1920, height: 1080, deviceScaleFactor: 1 },
    { width: 800, height: 600, deviceScaleFactor: 1 },
    { width: 390, height: 844, deviceScaleFactor: 3 },
    { width: 1280, height: 720, deviceScaleFactor: 1.5 },
  ];
  for (const size of sizes) {
    const page = await browser.open('?render=300', (p) => p.setViewport(size));
    await waitForState(page, 'rendered', 60000);
    const m = await rowHeights(page);
    const label = `${size.width}x${size.height}@${size.deviceScaleFactor}`;
    assert.deepEqual(m.view, m.box, `${label}: the canvas has the device's pixels of its box`);
    const lo = Math.min(...m.heights), hi = Math.max(...m.heights);
    // Nearest-neighbour stretching to a fractional size gives rows a whole
    // pixel apart (3 and 4 at 1366x768); the sharp rule keeps them within a
    // fraction of a pixel.
    assert.ok(hi - lo <= 0.25, `${label}: row heights ${lo.toFixed(2)}..${hi.toFixed(2)} (one row is ${m.perRow.toFixed(2)})`);
    assert.ok(Math.abs((lo + hi) / 2 - m.perRow) <= 1, `${label}: a row is as tall as the box allows`);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

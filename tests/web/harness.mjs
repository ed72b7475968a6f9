// SPDX-License-Identifier: MIT
// What the browser tests share: the page served from build-web/ on
// 127.0.0.1, headless Chromium driven by puppeteer-core, the native programs
// that give the bytes to compare with, and a PNG reader.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { inflateSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { serve } from '../../web/serve.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
export const sourceDir = resolve(here, '../..');
export const webDir = resolve(process.env.AG_WEB_DIR || join(sourceDir, 'build-web'));
export const nativeDir = resolve(process.env.AG_NATIVE_BUILD || join(sourceDir, 'build'));
export const scratch = mkdtempSync(join(tmpdir(), 'afterglow-web-'));

// A closed network: no background connections. With `autoplay` (the default)
// pages may play sound without a click; without it the browser holds sound
// back until a gesture, as for a visitor.
export async function startBrowser({ autoplay = true } = {}) {
  if (!existsSync(join(webDir, 'afterglow.wasm'))) throw new Error(`no page in ${webDir}: run make web`);
  const server = await serve(webDir, 0);
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync']
      .concat(autoplay ? ['--autoplay-policy=no-user-gesture-required'] : []),
  });
  const base = `http://127.0.0.1:${server.address().port}/`;
  return {
    base,
    // A new page at base + query; `prepare` runs on the page before it loads
    // (viewport, touch, scripts to evaluate on the new document).
    async open(query = '', prepare = null) {
      const page = await browser.newPage();
      await page.setViewport({ width: 960, height: 760 });
      if (prepare) await prepare(page);
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      page.errors = errors;
      await page.goto(base + query);
      return page;
    },
    browser,
    async close() {
      await browser.close();
      server.close();
    },
  };
}

export const state = (page) => page.evaluate(() => document.body.dataset.state);
export const screenText = (page) => page.evaluate(() => document.getElementById('console').innerText);
export const stats = (page) => page.evaluate(() => window.afterglowStats());

export function waitFor(page, fn, arg, timeout = 30000) {
  return page.waitForFunction(fn, { timeout, polling: 50 }, arg);
}

// A link with a card waits for a gesture: a click on its prompt.
export async function clickToStart(page) {
  await waitFor(page, () => document.body.dataset.waiting === 'start');
  await page.click('#prompt');
}

export const waitForKeyQuestion = (page) => waitFor(page, () => document.body.dataset.waiting === 'key');
export const waitForState = (page, s, timeout) => waitFor(page, (want) => document.body.dataset.state === want, s, timeout);

// The canvas as RGB bytes.
export async function canvasRgb(page) {
  const rgba = await page.evaluate(() => {
    const c = document.getElementById('screen');
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
  });
  const rgb = Buffer.alloc(rgba.length / 4 * 3);
  for (let i = 0, o = 0; i < rgba.length; i += 4) {
    rgb[o++] = rgba[i]; rgb[o++] = rgba[i + 1]; rgb[o++] = rgba[i + 2];
  }
  return rgb;
}

// Runs a native program of the desktop build; throws with its output on failure.
export function runNative(program, args) {
  const r = spawnSync(join(nativeDir, program), args, { encoding: 'latin1' });
  if (r.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${r.status}\n${r.stderr}`);
  return r;
}

// 8-bit grey, RGB or palette PNG (not interlaced) to RGB bytes.
export function readPngRgb(path) {
  const data = readFileSync(path);
  let pos = 8, width = 0, height = 0, type = 0, palette = null;
  const idat = [];
  while (pos < data.length) {
    const length = data.readUInt32BE(pos);
    const kind = data.toString('latin1', pos + 4, pos + 8);
    const body = data.subarray(pos + 8, pos + 8 + length);
    if (kind === 'IHDR') {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4); type = body[9];
      if (body[8] !== 8 || body[12] !== 0) throw new Error('unsupported PNG');
    } else if (kind === 'PLTE') palette = body;
    else if (kind === 'IDAT') idat.push(body);
    pos += 12 + length;
  }
  const channels = { 0: 1, 2: 3, 3: 1 }[type];
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = v & 255;
    }
  }
  if (type === 2) return { width, height, rgb: pixels };
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i) {
    for (let k = 0; k < 3; ++k) rgb[3 * i + k] = type === 3 ? palette[3 * pixels[i] + k] : pixels[i];
  }
  return { width, height, rgb };
}

// Loads the launcher page in headless Chromium with a stand-in for the web
// view bridge: every postMessage(text) is recorded, and host messages are
// delivered as "message" events whose data is the JSON string.
import { before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..', '..');
export const assetDir = path.join(repoRoot, 'Patcher', 'patcher-assets');
export const outputDir = path.resolve(here, '..', 'output');
export const assetHost = fs.readFileSync(path.join(assetDir, 'asset_host.txt'), 'utf8').trim();

// The page document is the one .html file of the asset folder.
const pageFile = fs.readdirSync(assetDir).filter((f) => f.endsWith('.html'));
if (pageFile.length !== 1) throw new Error(`expected one .html page in ${assetDir}, found ${pageFile.length}`);
export const pagePath = path.join(assetDir, pageFile[0]);
export const rawPage = fs.readFileSync(pagePath, 'utf8');
export const pageHtml = rawPage.split('@ASSET_HOST@').join(assetHost);

// Origin the test serves the document from; the real host loads it from a
// string, so the page must not rely on its own address.
const PAGE_URL = 'https://page.test/';

const CONTENT_TYPES = { '.png': 'image/png', '.jpg': 'image/jpeg' };

function findChromium() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      const found = execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
      if (found) return found;
    } catch { /* not on PATH */ }
  }
  throw new Error('chromium not found on PATH (apt-get install chromium)');
}

const BRIDGE = () => {
  const target = new EventTarget();
  const posted = [];
  window.__posted = posted;
  window.__deliver = (text) => target.dispatchEvent(new MessageEvent('message', { data: text }));
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(text) { posted.push(text); },
    addEventListener: (type, fn) => target.addEventListener(type, fn),
    removeEventListener: (type, fn) => target.removeEventListener(type, fn),
  };
};

export async function launchBrowser() {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'patcher-page-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: findChromium(),
    headless: true,
    args,
    viewport: { width: 1280, height: 800 },
    locale: 'fr-FR',
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

// Opens a fresh page. Returns helpers; `requests` lists every address the page
// asked for, `foreign` the ones outside the document and the asset host.
export async function openLauncher(browser, { html = pageHtml } = {}) {
  const page = await browser.context.newPage();
  const requests = [];
  const foreign = [];
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(BRIDGE);
  await page.route('**/*', async (route) => {
    const url = route.request().url();
    requests.push(url);
    if (url === PAGE_URL) {
      return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: html });
    }
    const prefix = `https://${assetHost}/`;
    if (url.startsWith(prefix)) {
      const name = url.slice(prefix.length).split(/[?#]/)[0];
      const file = path.join(assetDir, name);
      if (/^[\w.-]+$/.test(name) && CONTENT_TYPES[path.extname(name)] && fs.existsSync(file)) {
        return route.fulfill({
          status: 200,
          headers: { 'Content-Type': CONTENT_TYPES[path.extname(name)], 'Cache-Control': 'max-age=31536000' },
          body: fs.readFileSync(file),
        });
      }
      return route.fulfill({ status: 404, body: '' });
    }
    foreign.push(url);
    return route.abort();
  });
  await page.goto(PAGE_URL, { waitUntil: 'load' });

  const api = {
    page,
    requests,
    foreign,
    errors,
    // Host -> page: a message object (sent as its JSON text) or a raw string.
    async deliver(...messages) {
      for (const m of messages) {
        const text = typeof m === 'string' ? m : JSON.stringify(m);
        await page.evaluate((t) => window.__deliver(t), text);
      }
    },
    // Page -> host: the texts posted so far, parsed; clears the record.
    async takeCommands() {
      const texts = await page.evaluate(() => window.__posted.splice(0));
      return texts.map((t) => {
        if (typeof t !== 'string') throw new Error(`posted a non-string: ${typeof t}`);
        return JSON.parse(t);
      });
    },
    text: (sel) => page.locator(sel).textContent(),
    visible: (sel) => page.locator(sel).isVisible(),
    classes: (sel) => page.locator(sel).evaluate((e) => [...e.classList]),
    async tab(name) {
      await page.locator('.nav-item', { hasText: name }).first().click();
    },
    close: () => page.close(),
  };
  return api;
}

// Registers in the calling describe block one browser for the block and a
// fresh launcher page for every test (`setup` runs on it first), closed after
// the test with a check that the page raised no script errors. Returns the
// helpers of the current test's page.
export function launcherPerTest({ setup } = {}) {
  let browser;
  let current;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => {
    current = await openLauncher(browser);
    if (setup) await setup(current);
  });
  afterEach(async () => {
    const errors = current.errors.slice();
    await current.close();
    assert.deepEqual(errors, [], 'page script errors');
  });
  return new Proxy({}, { get: (_, key) => current[key] });
}

// Fixtures -------------------------------------------------------------------

export function optionsMessage(over = {}) {
  return {
    type: 'options',
    iniExists: true,
    resolutions: [[800, 600], [1280, 720], [1920, 1080]],
    tuneGroups: ['Image', 'Surfaces', 'Ombres', 'Occlusion ambiante', 'Atmosphere', 'Eau', 'Lampadaires', 'Compatibilite'],
    tune: [
      { id: 'exposure', label: 'Exposition', hint: 'Luminosite generale de la scene avant les couleurs.', def: 0.96, min: 0.2, max: 3, step: 0.01, kind: 1, group: 0 },
      { id: 'fxaa', label: 'Anticrenelage', hint: null, def: 1, min: 0, max: 1, step: 1, kind: 0, group: 0 },
      { id: 'shadowbias', label: 'Decalage des ombres', hint: null, def: 0.002, min: 0, max: 0.02, step: 0.0001, kind: 1, group: 2 },
      { id: 'casc0', label: 'Portee cascade proche', hint: null, def: 64, min: 8, max: 400, step: 1, kind: 1, group: 2 },
      { id: 'grassamt', label: 'Densite de l\'herbe', hint: null, def: 1, min: 0, max: 3, step: 0.05, kind: 1, group: 1 },
    ],
    values: {
      resWidth: 1280, resHeight: 720,
      fullscreen: 1, fpsLimit: 60, vsync: 0, texture: 1, detail: 1, distant: 1, shadow: 2,
      weather: 1, night: 1, spellSfx: 1, itemSfx: 1, damage: 0,
      nameSelf: 1, nameOthers: 1, nameMonsters: 1, cameraLock: 1, freeZoom: 0, windowAlpha: 255,
      exposure: 1.25, fxaa: 1, shadowbias: 0.002, casc0: 64, grassamt: 1,
    },
    ...over,
  };
}

export function newsMessage(items) {
  return { type: 'news', ok: true, body: JSON.stringify({ items }) };
}

// The page without a mouse: the Tab order, a visible focus, the keys that act,
// the accessible names and values, and the contrast of every text.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launcherPerTest, optionsMessage, newsMessage } from './harness.mjs';

const MIB = 1024 ** 2;

// Presses Tab until the focus comes back round and returns what held it, each
// as its id or, without one, its role and text.
async function tabRound(page, limit = 60) {
  const seen = [];
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press('Tab');
    const name = await page.evaluate(() => {
      const e = document.activeElement;
      if (!e || e === document.body) return null;
      return e.id || `${e.getAttribute('role') || e.tagName.toLowerCase()}:${e.textContent.trim()}`;
    });
    if (name === null) continue;
    if (seen.includes(name)) break;
    seen.push(name);
  }
  return seen;
}

// Every page filled with what the host sends, so that each kind of text is on screen.
async function fillEveryPage(l) {
  await l.deliver(
    { type: 'status', text: 'Telechargement des fichiers...' },
    { type: 'progress', percent: 42, downloadedBytes: 42 * MIB, totalBytes: 100 * MIB, speedBps: 3 * MIB,
      currentFile: 'Data/Maps/a.res', fileIndex: 3, fileCount: 9, secondsLeft: 20 },
    { type: 'versions', current: 12, latest: 13 },
    { type: 'server', online: true },
    { type: 'ready', canPlay: true },
    { type: 'about', build: 26, installDir: '/jeux/korvale', logPath: '/jeux/korvale/patcher_debug.txt' },
    optionsMessage());
}

// The contrast of each visible text against the first opaque background
// colour behind it (semi-transparent layers laid over it). A picture behind
// the text with no such colour under it is a failure of its own.
function contrastReport() {
  const parse = (c) => {
    const m = c.match(/rgba?\(([^)]+)\)/);
    if (!m) return null;
    const [r, g, b, a = 1] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return { r, g, b, a };
  };
  const over = (top, under) => ({
    r: top.r * top.a + under.r * (1 - top.a),
    g: top.g * top.a + under.g * (1 - top.a),
    b: top.b * top.a + under.b * (1 - top.a),
    a: 1,
  });
  const luminance = ({ r, g, b }) => {
    const lin = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const report = [];
  const all = document.querySelectorAll('body *');
  for (const e of all) {
    const own = [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
    if (!own && e.tagName !== 'SELECT') continue;
    const box = e.getBoundingClientRect();
    if (box.width === 0 || box.height === 0 || e.closest('[hidden]') || e.disabled) continue;
    const style = getComputedStyle(e);
    if (style.visibility === 'hidden') continue;
    const layers = [];
    let backing = null;
    let picture = false;
    for (let n = e; n && n.nodeType === 1; n = n.parentElement) {
      const s = getComputedStyle(n);
      const colour = parse(s.backgroundColor);
      if (colour && colour.a >= 1) { backing = colour; break; }
      if (colour && colour.a > 0) layers.push(colour);
      if (s.backgroundImage.includes('url(') || s.borderImageSource !== 'none') picture = true;
    }
    const name = `${e.id ? '#' + e.id : e.tagName.toLowerCase() + '.' + [...e.classList].join('.')} "${e.textContent.trim().slice(0, 30)}"`;
    if (!backing) { report.push({ name, problem: 'no opaque backing colour' }); continue; }
    if (picture) { report.push({ name, problem: 'a picture behind it with no opaque colour under it' }); continue; }
    let under = backing;
    for (const layer of layers.reverse()) under = over(layer, under);
    const text = parse(style.color);
    const value = ratio(over(text, under), under);
    if (value < 4.5) report.push({ name, problem: `contrast ${value.toFixed(2)}:1` });
  }
  return report;
}

describe('launcher page without a mouse', () => {
  const l = launcherPerTest();

  it('goes round the window buttons, the tabs and JOUER with Tab, never into a hidden page', async () => {
    await l.deliver({ type: 'ready', canPlay: true });
    const round = await tabRound(l.page);
    const tabs = round.filter((n) => n.startsWith('tab:'));
    assert.deepEqual(tabs, ['tab:Accueil', 'tab:Nouveautes', 'tab:Parametres', 'tab:Reparation', 'tab:Assistance',
      'tab:A propos']);
    assert.deepEqual(round.filter((n) => n.startsWith('win-')), ['win-min', 'win-max', 'win-close']);
    assert.ok(round.includes('btn-play'), round.join(', '));
    for (const hidden of ['check-run', 'opt-apply', 'news-open-site', 'info-open-folder']) {
      assert.ok(!round.includes(hidden), `${hidden} is on a hidden page`);
    }
  });

  it('shows where the focus is on every control it reaches', async () => {
    await l.deliver({ type: 'ready', canPlay: true });
    for (let i = 0; i < 12; i++) {
      await l.page.keyboard.press('Tab');
      const focus = await l.page.evaluate(() => {
        const e = document.activeElement;
        if (!e || e === document.body) return { name: 'body', outline: true };   // between two rounds
        const s = getComputedStyle(e);
        return { name: e.id || e.textContent.trim(), outline: s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2 };
      });
      assert.ok(focus.outline, `no visible focus on ${focus.name}`);
    }
  });

  it('opens a tab with Enter or Space and moves between tabs with the arrow keys', async () => {
    const tab = (name) => l.page.locator('[role="tab"]', { hasText: name });
    await tab('Reparation').focus();
    await l.page.keyboard.press('Enter');
    assert.equal(await l.visible('#page-check'), true);
    assert.equal(await tab('Reparation').getAttribute('aria-selected'), 'true');
    assert.equal(await tab('Accueil').getAttribute('aria-selected'), 'false');
    await tab('Nouveautes').focus();
    await l.page.keyboard.press(' ');
    assert.equal(await l.visible('#page-news'), true);
    await l.page.keyboard.press('ArrowRight');
    assert.equal(await l.page.evaluate(() => document.activeElement.textContent.trim()), 'Parametres');
    await l.page.keyboard.press('ArrowLeft');
    await l.page.keyboard.press('ArrowLeft');
    assert.equal(await l.page.evaluate(() => document.activeElement.textContent.trim()), 'Accueil');
    await l.page.keyboard.press('ArrowLeft');
    assert.equal(await l.page.evaluate(() => document.activeElement.textContent.trim()), 'A propos', 'wraps round');
  });

  it('plays with Enter or Space on JOUER, and toggles a switch with Space', async () => {
    await l.deliver({ type: 'ready', canPlay: true });
    await l.takeCommands();
    for (const key of ['Enter', ' ']) {
      await l.page.locator('#btn-play').focus();
      await l.page.keyboard.press(key);
      assert.deepEqual((await l.takeCommands()).map((c) => c.action), ['play'], key);
    }
    await l.tab('Parametres');
    await l.deliver(optionsMessage());
    const sw = l.page.locator('[role="switch"]').first();
    const before = await sw.getAttribute('aria-checked');
    await sw.focus();
    await l.page.keyboard.press(' ');
    assert.notEqual(await sw.getAttribute('aria-checked'), before);
    assert.equal(await l.text('#opt-state'), 'Modifications non enregistrees.');
  });

  it('opens a news item with Enter', async () => {
    await l.tab('Nouveautes');
    await l.takeCommands();
    await l.deliver(newsMessage([{ date: '2026-12-01', title: 'Patch', url: 'https://korvale.example/n/1' }]));
    const card = l.page.locator('.news-item.clickable');
    assert.equal(await card.getAttribute('role'), 'link');
    await card.focus();
    await l.page.keyboard.press('Enter');
    assert.deepEqual(await l.takeCommands(), [{ action: 'openUrl', url: 'https://korvale.example/n/1' }]);
  });

  it('gives every control an accessible name and the progress bars their values', async () => {
    await fillEveryPage(l);
    await l.tab('Parametres');
    const unnamed = await l.page.evaluate(() => {
      const nameOf = (e) => {
        const by = e.getAttribute('aria-labelledby');
        if (by) return by.split(' ').map((id) => document.getElementById(id)?.textContent ?? '').join(' ').trim();
        return (e.getAttribute('aria-label') || e.textContent || e.title || '').trim();
      };
      const controls = document.querySelectorAll('button, [role="tab"], [role="switch"], [role="progressbar"], select, input');
      return [...controls].filter((e) => nameOf(e) === '').map((e) => e.id || e.outerHTML.slice(0, 60));
    });
    assert.deepEqual(unnamed, []);
    const bar = (sel) => l.page.locator(sel).evaluate((e) => ({
      role: e.getAttribute('role'), min: e.getAttribute('aria-valuemin'), max: e.getAttribute('aria-valuemax'),
      now: e.getAttribute('aria-valuenow'), label: e.getAttribute('aria-label') }));
    assert.deepEqual(await bar('#progress-track'),
      { role: 'progressbar', min: '0', max: '100', now: '42', label: 'Progression de la mise a jour' });
    await l.tab('Reparation');
    await l.page.click('#check-run');
    await l.deliver({ type: 'check', mode: 'verify', done: false, total: 10, ok: 3, missing: 0, corrupt: 0, bytes: 0,
      samples: [], percent: 30 });
    const check = await bar('#check-bar');
    assert.equal(check.role, 'progressbar');
    assert.equal(check.label, 'Progression de la verification');
    assert.equal(check.now, String(parseInt(await l.text('#check-percent'), 10)));
    assert.equal(await l.page.locator('#status-text').getAttribute('role'), 'status');
  });

  it('keeps every text at a contrast of at least 4.5:1 on a declared opaque colour, on every page', async () => {
    await fillEveryPage(l);
    const problems = {};
    const pages = ['Accueil', 'Parametres', 'Nouveautes', 'Reparation', 'A propos'];
    for (const name of pages) {
      await l.tab(name);
      if (name === 'Nouveautes') {
        await l.deliver(newsMessage(['contenu', 'correctif', 'evenement', 'maintenance', 'annonce'].map((tag, i) => ({
          date: '2026-12-0' + (i + 1), tag, title: 'Titre ' + tag, summary: 'Resume', url: 'https://korvale.example/' + i }))));
      }
      if (name === 'Reparation') {
        await l.page.click('#check-run');
        await l.deliver({ type: 'check', mode: 'verify', done: true, total: 10, ok: 7, missing: 2, corrupt: 1,
          bytes: MIB, samples: ['Data/a.res', 'Data/b.res'] });
      }
      const report = await l.page.evaluate(contrastReport);
      if (report.length) problems[name] = report.map((r) => `${r.name}: ${r.problem}`);
    }
    assert.deepEqual(problems, {});
  });
});

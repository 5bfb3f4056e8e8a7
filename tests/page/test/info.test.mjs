// The assistance and about tabs, the window strip's maximise tooltip, and the
// home page at the smallest window size.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launcherPerTest, outputDir } from './harness.mjs';

const ABOUT = {
  type: 'about', build: 26, installDir: '/home/joueur/Korvale Online',
  logFile: '/home/joueur/Korvale Online/patcher_debug.txt',
};

describe('assistance and about tabs', () => {
  const l = launcherPerTest();

  it('both show the launcher page with the tab name, not the placeholder', async () => {
    for (const tab of ['Assistance', 'A propos']) {
      await l.tab(tab);
      assert.equal(await l.visible('#page-info'), true, tab);
      assert.equal(await l.visible('#placeholder'), false, tab);
      assert.equal(await l.visible('#page-accueil'), false, tab);
      assert.equal(await l.text('#info-title'), tab);
      assert.deepEqual(await l.page.locator('.nav-item.active').allTextContents(), [tab]);
    }
    assert.equal(await l.page.getByText('Bientot disponible').isVisible(), false);
    await l.tab('Accueil');
    assert.equal(await l.visible('#page-info'), false);
    assert.equal(await l.visible('#page-accueil'), true);
  });

  it('shows the build, the folder, the log and the support address, as plain text', async () => {
    await l.tab('A propos');
    assert.equal(await l.text('#info-build'), '-');
    assert.equal(await l.text('#info-support'), 'https://korvale.example/assistance');
    await l.deliver(ABOUT);
    assert.equal(await l.text('#info-build'), '26');
    assert.equal(await l.text('#info-dir'), ABOUT.installDir);
    assert.equal(await l.text('#info-log'), ABOUT.logFile);
    const hostile = '<img src=x onerror="window.__pwned=1">';
    await l.deliver({ type: 'about', build: '26', installDir: hostile, logFile: 7 });
    assert.equal(await l.text('#info-dir'), hostile);
    assert.equal(await l.text('#info-build'), '-');
    assert.equal(await l.text('#info-log'), '-');
    assert.equal(await l.page.locator('#page-info img').count(), 0);
    assert.equal(await l.page.evaluate(() => window.__pwned), undefined);
  });

  it('asks the host to open its install folder, naming no path, and opens the support page', async () => {
    await l.tab('Assistance');
    await l.takeCommands();
    await l.page.click('#info-open-folder');
    assert.deepEqual(await l.takeCommands(), [{ action: 'openInstallFolder' }]);
    await l.page.click('#info-open-support');
    assert.deepEqual(await l.takeCommands(), [{ action: 'openUrl', url: 'https://korvale.example/assistance' }]);
  });

  it('keeps the screenshot of the about tab', async () => {
    await l.deliver(ABOUT, { type: 'versions', current: 26, latest: 26 });
    await l.tab('A propos');
    await l.page.screenshot({ path: path.join(outputDir, 'about.png') });
  });
});

describe('maximise tooltip', () => {
  const l = launcherPerTest();

  it('is gone from the click until the pointer leaves, then names what the button does now', async () => {
    assert.equal(await l.page.getAttribute('#win-max', 'title'), 'Agrandir');
    await l.page.click('#win-max');
    assert.equal(await l.page.getAttribute('#win-max', 'title'), null, 'a tooltip could stay on screen');
    await l.deliver({ type: 'window', maximized: true });
    assert.equal(await l.page.getAttribute('#win-max', 'title'), null);
    await l.page.mouse.move(400, 400);
    assert.equal(await l.page.getAttribute('#win-max', 'title'), 'Restaurer');
    await l.deliver({ type: 'window', maximized: false });
    assert.equal(await l.page.getAttribute('#win-max', 'title'), 'Agrandir');
  });
});

describe('home page at the smallest window', () => {
  const l = launcherPerTest();

  const boxes = () => l.page.evaluate(() => {
    const r = (id) => document.getElementById(id).getBoundingClientRect();
    const card = document.getElementById('update-card');
    return { card: r('update-card'), badge: r('integrity-badge'), scroll: card.scrollHeight - card.clientHeight };
  });

  // The window's minimum is 1000 x 640; the view is inset by 6 pixels each side.
  for (const [name, width, height] of [['minimum', 988, 628], ['start size', 1268, 788]]) {
    it(`keeps the SHA-256 badge inside its card at the ${name}`, async () => {
      await l.page.setViewportSize({ width, height });
      await l.deliver({ type: 'versions', current: 25, latest: 26 },
        { type: 'progress', percent: 40, downloadedBytes: 1, totalBytes: 2, speed: 3, currentFile: 'Data/a.res', fileIndex: 1, fileCount: 2 });
      const b = await boxes();
      assert.ok(b.badge.bottom <= b.card.bottom - 10, `badge bottom ${b.badge.bottom}, card bottom ${b.card.bottom}`);
      assert.ok(b.badge.right <= b.card.right - 10, `badge right ${b.badge.right}, card right ${b.card.right}`);
      assert.ok(b.scroll <= 0, `the card scrolls by ${b.scroll}px`);
      assert.equal(await l.page.getByText('Verification SHA-256 active').isVisible(), true);
    });
  }
});

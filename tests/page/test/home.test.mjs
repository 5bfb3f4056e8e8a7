// Home page, title strip, tabs, and the bridge itself.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launcherPerTest, assetHost, rawPage } from './harness.mjs';

const GIB = 1024 ** 3;
const MIB = 1024 ** 2;

describe('launcher home page', () => {
  const l = launcherPerTest();

  it('starts on the home tab with the initial texts and sends nothing', async () => {
    const expected = {
      '#status-text': 'Initialisation...', '#percent-text': '0%', '#bytes-text': '-', '#speed-text': '-',
      '#version-current': '-', '#version-latest': '-', '#server-text': 'Connexion...', '#btn-play': 'JOUER',
      '#file-name': '', '#file-count': '',
    };
    for (const [sel, text] of Object.entries(expected)) assert.equal(await l.text(sel), text, sel);
    assert.equal(await l.page.locator('#progress-fill').evaluate((e) => e.getBoundingClientRect().width), 0);
    assert.equal(await l.page.isDisabled('#btn-play'), true);
    assert.deepEqual(await l.classes('#server-led'), ['server-led']);
    assert.match(await l.page.locator('#server-led').evaluate((e) => getComputedStyle(e).backgroundImage), /led-amber\.png/);
    assert.equal(await l.visible('#page-accueil'), true);
    for (const id of ['#page-parametres', '#page-news', '#page-check', '#placeholder']) {
      assert.equal(await l.visible(id), false, id);
    }
    assert.deepEqual(await l.page.locator('.nav-item.active').allTextContents(), ['Accueil']);
    assert.equal(await l.page.locator('#log-list .entry').count(), 0);
    assert.deepEqual(await l.takeCommands(), []);
  });

  it('shows a status holding markup as plain text, in the status line and the journal', async () => {
    const text = '<b>gras</b> & <img src=x onerror="window.__pwned=1"> "fin"\\';
    await l.deliver({ type: 'status', text });
    assert.equal(await l.text('#status-text'), text);
    assert.equal(await l.page.locator('#log-list .entry').count(), 1);
    const entry = l.page.locator('#log-list .entry').first();
    assert.equal(await entry.locator('.time').count(), 1);
    const entryText = await entry.evaluate((e) => e.lastChild.textContent);
    assert.equal(entryText, text);
    assert.equal(await l.page.locator('#status-text *, #log-list b, #log-list img').count(), 0);
    assert.equal(await l.page.evaluate(() => window.__pwned), undefined);
  });

  it('keeps the 80 newest journal entries, newest on top', async () => {
    const msgs = Array.from({ length: 81 }, (_, i) => ({ type: 'status', text: `ligne ${i + 1}` }));
    await l.deliver(...msgs);
    const texts = await l.page.locator('#log-list .entry').evaluateAll((es) => es.map((e) => e.lastChild.textContent));
    assert.equal(texts.length, 80);
    assert.equal(texts[0], 'ligne 81');
    assert.equal(texts[79], 'ligne 2');
    assert.ok(!texts.includes('ligne 1'));
    // The newest entry is drawn above the others.
    const tops = await l.page.locator('#log-list .entry').evaluateAll((es) => es.slice(0, 2).map((e) => e.getBoundingClientRect().top));
    assert.ok(tops[0] < tops[1]);
    assert.equal(await l.text('#status-text'), 'ligne 81');
  });

  describe('progress', () => {
    const cases = [
      {
        name: 'gigabytes, speed and file count',
        msg: { percent: 50, downloadedBytes: 1610612736, totalBytes: 3221225472, speedBps: 1572864,
          currentFile: 'Client/Data/a.res', fileIndex: 3, fileCount: 10 },
        want: { percent: '50%', bytes: '1.50 Go / 3.00 Go', speed: '1.5 Mo/s', file: 'Client/Data/a.res', count: '3 / 10 fichiers' },
      },
      {
        name: 'all zero: no speed, no file, no count',
        msg: { percent: 0, downloadedBytes: 0, totalBytes: 0, speedBps: 0, currentFile: '', fileIndex: 0, fileCount: 0 },
        want: { percent: '0%', bytes: '0.0 Mo / 0.0 Mo', speed: '', file: '', count: '' },
      },
      {
        name: 'file index 0 shows no count',
        msg: { percent: 7, downloadedBytes: MIB, totalBytes: 10 * MIB, speedBps: 0, currentFile: 'x', fileIndex: 0, fileCount: 12 },
        want: { percent: '7%', bytes: '1.0 Mo / 10.0 Mo', speed: '', file: 'x', count: '' },
      },
      {
        name: 'just below and at one gigabyte',
        msg: { percent: 100, downloadedBytes: GIB - 1, totalBytes: GIB, speedBps: GIB, currentFile: 'y', fileIndex: 5, fileCount: 5 },
        want: { percent: '100%', bytes: '1024.0 Mo / 1.00 Go', speed: '1.00 Go/s', file: 'y', count: '5 / 5 fichiers' },
      },
      {
        name: 'time left beside the speed',
        msg: { percent: 40, downloadedBytes: 40 * MIB, totalBytes: 100 * MIB, speedBps: 2.4 * MIB, currentFile: 'a',
          fileIndex: 1, fileCount: 3, secondsLeft: 80 },
        want: { percent: '40%', bytes: '40.0 Mo / 100.0 Mo', speed: '2.4 Mo/s - 1 min 20 s restantes', file: 'a',
          count: '1 / 3 fichiers' },
      },
      {
        name: 'time left in seconds',
        msg: { percent: 99, downloadedBytes: 99, totalBytes: 100, speedBps: MIB, secondsLeft: 45 },
        want: { percent: '99%', bytes: '0.0 Mo / 0.0 Mo', speed: '1.0 Mo/s - 45 s restantes', file: '', count: '' },
      },
      {
        name: 'time left in hours, whole hours without minutes',
        msg: { percent: 1, downloadedBytes: 0, totalBytes: 0, speedBps: MIB, secondsLeft: 7141 },
        want: { percent: '1%', bytes: '0.0 Mo / 0.0 Mo', speed: '1.0 Mo/s - 2 h restantes', file: '', count: '' },
      },
      {
        name: 'one second left is singular',
        msg: { percent: 99, downloadedBytes: 99, totalBytes: 100, speedBps: MIB, secondsLeft: 1 },
        want: { percent: '99%', bytes: '0.0 Mo / 0.0 Mo', speed: '1.0 Mo/s - 1 s restante', file: '', count: '' },
      },
      {
        name: 'one minute or one hour alone is singular, with more units plural',
        msg: { percent: 50, downloadedBytes: 0, totalBytes: 0, speedBps: MIB, secondsLeft: 3600 },
        want: { percent: '50%', bytes: '0.0 Mo / 0.0 Mo', speed: '1.0 Mo/s - 1 h restante', file: '', count: '' },
      },
      {
        name: 'one minute and some seconds is plural',
        msg: { percent: 50, downloadedBytes: 0, totalBytes: 0, speedBps: MIB, secondsLeft: 61 },
        want: { percent: '50%', bytes: '0.0 Mo / 0.0 Mo', speed: '1.0 Mo/s - 1 min 1 s restantes', file: '', count: '' },
      },
      {
        name: 'unknown time left shows the speed alone',
        msg: { percent: 1, downloadedBytes: 0, totalBytes: 0, speedBps: MIB, secondsLeft: -1 },
        want: { percent: '1%', bytes: '0.0 Mo / 0.0 Mo', speed: '1.0 Mo/s', file: '', count: '' },
      },
      {
        name: 'a time left that is no number is not shown',
        msg: { percent: 1, downloadedBytes: 0, totalBytes: 0, speedBps: 0, secondsLeft: '80' },
        want: { percent: '1%', bytes: '0.0 Mo / 0.0 Mo', speed: '', file: '', count: '' },
      },
      {
        name: 'missing sizes show a dash',
        msg: { percent: 12 },
        want: { percent: '12%', bytes: '- / -', speed: '', file: '', count: '' },
      },
    ];
    for (const c of cases) {
      it(c.name, async () => {
        await l.deliver({ type: 'progress', ...c.msg });
        const got = {
          percent: await l.text('#percent-text'), bytes: await l.text('#bytes-text'), speed: await l.text('#speed-text'),
          file: await l.text('#file-name'), count: await l.text('#file-count'),
        };
        assert.deepEqual(got, c.want);
        assert.equal(await l.page.locator('#progress-fill').evaluate((e) => e.style.width), c.want.percent);
      });
    }

    it('cuts a long file name with an ellipsis and keeps the count inside the card', async () => {
      const long = 'Client/Data/' + 'tres_long_dossier/'.repeat(12) + 'fichier.res';
      await l.deliver({ type: 'progress', percent: 3, downloadedBytes: 1, totalBytes: 2, speedBps: 1, currentFile: long,
        fileIndex: 1234, fileCount: 5678 });
      const geo = await l.page.evaluate(() => {
        const r = (id) => document.getElementById(id).getBoundingClientRect();
        const name = document.getElementById('file-name');
        return { overflow: name.scrollWidth > name.clientWidth, ellipsis: getComputedStyle(name).textOverflow,
          count: r('file-count'), card: r('update-card') };
      });
      assert.equal(geo.overflow, true);
      assert.equal(geo.ellipsis, 'ellipsis');
      assert.ok(geo.count.right <= geo.card.right && geo.count.width > 0, JSON.stringify(geo));
      assert.equal(await l.text('#file-count'), '1234 / 5678 fichiers');
    });
  });

  it('enables the play button on ready canPlay true only, and sends play', async () => {
    await l.page.click('#btn-play', { force: true });
    assert.deepEqual(await l.takeCommands(), []);
    await l.deliver({ type: 'ready', canPlay: true });
    assert.equal(await l.page.isDisabled('#btn-play'), false);
    await l.page.click('#btn-play');
    assert.deepEqual(await l.page.evaluate(() => window.__posted.slice()), ['{"action":"play"}']);
    for (const canPlay of [false, 'true', 1, undefined]) {
      await l.deliver({ type: 'ready', canPlay: true }, { type: 'ready', canPlay });
      assert.equal(await l.page.isDisabled('#btn-play'), true, String(canPlay));
    }
  });

  describe('retry after a run that did not allow play', () => {
    const shown = async () => ({ play: await l.visible('#btn-play'), retry: await l.visible('#btn-retry') });

    it('takes the place of JOUER once the run ends without play and sends retry', async () => {
      const playBox = await l.page.locator('#btn-play').boundingBox();
      assert.deepEqual(await shown(), { play: true, retry: false });   // the first run is going on
      await l.deliver({ type: 'status', text: 'Serveur de patch injoignable.' }, { type: 'ready', canPlay: false });
      assert.deepEqual(await shown(), { play: false, retry: true });
      assert.equal(await l.text('#btn-retry'), 'Reessayer');
      assert.deepEqual(await l.page.locator('#btn-retry').boundingBox(), playBox);
      await l.page.click('#btn-retry');
      assert.deepEqual(await l.takeCommands(), [{ action: 'retry' }]);
      // The new run is going on: JOUER is back, disabled, until its ready.
      assert.deepEqual(await shown(), { play: true, retry: false });
      assert.equal(await l.page.isDisabled('#btn-play'), true);
      await l.deliver({ type: 'ready', canPlay: true });
      assert.deepEqual(await shown(), { play: true, retry: false });
      assert.equal(await l.page.isDisabled('#btn-play'), false);
    });

    it('stays hidden when the run allows play, and after a refusal until a run ends', async () => {
      await l.deliver({ type: 'ready', canPlay: true });
      assert.deepEqual(await shown(), { play: true, retry: false });
      await l.deliver({ type: 'ready', canPlay: false });   // a later run withdrew play
      await l.page.click('#btn-retry');
      await l.deliver({ type: 'status', text: 'Une operation est deja en cours.' });
      assert.deepEqual(await shown(), { play: true, retry: false });
      await l.deliver({ type: 'ready', canPlay: false });   // the run that held the launcher ended
      assert.deepEqual(await shown(), { play: false, retry: true });
      assert.deepEqual(await l.takeCommands(), [{ action: 'retry' }]);
    });

    it('is hidden while a verification runs and back when it ends without play', async () => {
      await l.deliver({ type: 'ready', canPlay: false });
      await l.tab('Reparation');
      await l.page.click('#check-run');
      assert.deepEqual(await l.takeCommands(), [{ action: 'verify' }]);
      await l.tab('Accueil');
      assert.deepEqual(await shown(), { play: true, retry: false });
      await l.deliver({ type: 'check', mode: 'verify', done: true, total: 3, ok: 2, missing: 1, corrupt: 0, bytes: 5,
        samples: ['Korvale.exe'] }, { type: 'ready', canPlay: false });
      assert.deepEqual(await shown(), { play: false, retry: true });
    });
  });

  it('shows the versions as they come', async () => {
    await l.deliver({ type: 'versions', current: 12, latest: 13 });
    assert.deepEqual([await l.text('#version-current'), await l.text('#version-latest')], ['12', '13']);
    await l.deliver({ type: 'versions', current: -1, latest: 0 });
    assert.deepEqual([await l.text('#version-current'), await l.text('#version-latest')], ['-1', '0']);
  });

  it('switches the server indicator between online and offline', async () => {
    const led = () => l.page.locator('#server-led').evaluate((e) => getComputedStyle(e).backgroundImage);
    await l.deliver({ type: 'server', online: true });
    assert.equal(await l.text('#server-text'), 'En ligne');
    assert.deepEqual(await l.classes('#server-text'), ['server-text', 'online']);
    assert.deepEqual(await l.classes('#server-led'), ['server-led', 'online']);
    assert.match(await led(), /led-green\.png/);
    await l.deliver({ type: 'server', online: false });
    assert.equal(await l.text('#server-text'), 'Hors ligne');
    assert.deepEqual(await l.classes('#server-text'), ['server-text', 'offline']);
    assert.deepEqual(await l.classes('#server-led'), ['server-led', 'offline']);
    assert.match(await led(), /led-red\.png/);
  });

  it('swaps the maximise glyph and tooltip with the window state', async () => {
    const glyph = () => l.page.locator('#win-max-glyph').evaluate((svg) => [...svg.children].map((c) =>
      c.tagName + ':' + (c.getAttribute('points') ?? ['x', 'y', 'width', 'height'].map((a) => c.getAttribute(a)).join(','))));
    const single = ['rect:0.65,0.65,9.7,9.7'];
    assert.deepEqual(await glyph(), single);
    await l.deliver({ type: 'window', maximized: true });
    assert.equal(await l.page.getAttribute('#win-max', 'title'), 'Restaurer');
    assert.deepEqual(await glyph(), ['rect:0.65,2.65,7.7,7.7', 'polyline:3,2 3,0.65 10.35,0.65 10.35,8 9,8']);
    await l.deliver({ type: 'window', maximized: false });
    assert.equal(await l.page.getAttribute('#win-max', 'title'), 'Agrandir');
    assert.deepEqual(await glyph(), single);
  });

  it('sends the window commands from the title strip', async () => {
    const cases = [
      [() => l.page.click('#win-min'), ['windowMinimize']],
      [() => l.page.click('#win-max'), ['windowMaximize']],
      [() => l.page.click('#win-close'), ['windowClose']],
      [() => l.page.click('#drag-zone'), ['windowDrag']],
      [() => l.page.click('#drag-zone', { button: 'right' }), []],
      [() => l.page.click('#drag-zone', { button: 'middle' }), []],
      [() => l.page.dblclick('#drag-zone'), ['windowDrag', 'windowDrag', 'windowMaximize']],
    ];
    for (const [act, want] of cases) {
      await act();
      const got = await l.takeCommands();
      assert.deepEqual(got, want.map((action) => ({ action })));
    }
  });

  it('shows one page per tab, the launcher page for both assistance and about', async () => {
    const pages = ['#page-accueil', '#page-parametres', '#page-news', '#page-check', '#page-info', '#placeholder'];
    const cases = [
      ['Reparation', '#page-check'], ['Assistance', '#page-info'], ['Accueil', '#page-accueil'],
      ['A propos', '#page-info'], ['Nouveautes', '#page-news'], ['Parametres', '#page-parametres'],
    ];
    for (const [tab, shown] of cases) {
      await l.tab(tab);
      for (const p of pages) assert.equal(await l.visible(p), p === shown, `${tab}: ${p}`);
      assert.deepEqual(await l.page.locator('.nav-item.active').allTextContents(), [tab]);
    }
  });

  it('ignores host messages that are not JSON objects of a known type', async () => {
    await l.deliver('pas du json', '{"type":"status"', '[1,2]', 'null', '"status"', '{"text":"x"}',
      { type: 'Status', text: 'x' }, { type: 'constructor' }, { type: 'toString' }, { type: '__proto__' },
      { type: 'hasOwnProperty' }, { type: 42 });
    await l.page.evaluate(() => window.__deliver({ type: 'status', text: 'objet' }));
    assert.equal(await l.text('#status-text'), 'Initialisation...');
    assert.equal(await l.page.locator('#log-list .entry').count(), 0);
    await l.deliver({ type: 'status', text: 'toujours la' });
    assert.equal(await l.text('#status-text'), 'toujours la');
  });

  it('takes every image from the asset host and asks nothing of anybody else', async () => {
    for (const [online, name] of [[true, 'led-green.png'], [false, 'led-red.png']]) {
      const requested = l.page.waitForRequest(`https://${assetHost}/${name}`);
      await l.deliver({ type: 'server', online });
      await requested;
    }
    await l.page.waitForFunction(() => [...document.images].every((i) => i.complete && i.naturalWidth > 0));
    await l.page.waitForTimeout(100);
    const prefix = `https://${assetHost}/`;
    const names = new Set(l.requests.filter((u) => u.startsWith(prefix)).map((u) => u.slice(prefix.length)));
    assert.deepEqual([...names].sort(), ['background.jpg', 'led-amber.png', 'led-green.png', 'led-red.png', 'logo.png',
      'nav-icon-sprite.png', 'panel.png', 'pill-play.png', 'separator.png']);
    assert.deepEqual(l.foreign, []);
    assert.equal(await l.page.getAttribute('.logo-wrap img', 'alt'), 'Korvale');
    // The host name lives only in asset_host.txt; the document carries the placeholder.
    assert.ok(!rawPage.includes(assetHost));
    assert.ok(rawPage.includes('https://@ASSET_HOST@/logo.png'));
  });

  it('keeps the logo clear of the title strip', async () => {
    await l.page.waitForFunction(() => document.querySelector('.logo-wrap img').complete);
    const geo = await l.page.evaluate(() => {
      const r = (s) => document.querySelector(s).getBoundingClientRect();
      return { logo: r('.logo-wrap img'), bar: r('#titlebar'), hero: r('#hero') };
    });
    assert.equal(geo.bar.top, geo.hero.top);
    assert.equal(geo.bar.height, 38);
    assert.ok(geo.logo.top >= geo.bar.bottom, JSON.stringify(geo));
    assert.ok(geo.logo.height <= 96 && geo.logo.height > 40);
    assert.ok(geo.logo.bottom <= geo.hero.bottom);
  });
});

// Screenshots of the four main pages at 1280x800 in a believable state, saved
// to tests/page/output/ for people to look at. Each shot also checks that
// every image of the page really loaded from the asset host.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, openLauncher, optionsMessage, newsMessage, outputDir, assetHost } from './harness.mjs';

describe('screenshots at 1280 x 800', () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
    fs.mkdirSync(outputDir, { recursive: true });
  });
  after(async () => { await browser?.close(); });

  const GIB = 1024 ** 3;

  async function homeState(l) {
    await l.deliver(
      { type: 'server', online: true },
      { type: 'versions', current: 41, latest: 42 },
      { type: 'status', text: 'Connexion au serveur de patch...' },
      { type: 'status', text: 'Verification des fichiers deja presents (1873)...' },
      { type: 'status', text: 'Telechargement de 37 fichiers (2.31 Go)...' },
      { type: 'progress', percent: 64, downloadedBytes: Math.round(1.48 * GIB), totalBytes: Math.round(2.31 * GIB),
        speedBps: 12.4 * 1024 * 1024, currentFile: 'Client/Data/Maps/Valmeris/terrain_hd_0417.res', fileIndex: 23, fileCount: 37 },
    );
  }

  async function settle(l) {
    // Every background image and <img> of the page has finished loading.
    await l.page.waitForFunction(() => [...document.images].every((i) => i.complete));
    await l.page.waitForTimeout(350);
  }

  const SHOTS = [
    ['home', async (l) => { await homeState(l); }],
    ['settings', async (l) => {
      await l.deliver(optionsMessage({ values: { ...optionsMessage().values, fpsLimit: 90 } }));
      await l.tab('Parametres');
      await l.page.locator('.opt-section').nth(1).locator('.segmented button').first().click();
    }],
    ['news', async (l) => {
      await l.tab('Nouveautes');
      await l.deliver(newsMessage([
        { date: '2025-03-07', tag: 'Evenement', title: 'La Foire des Lanternes revient a Valmeris',
          summary: 'Du 7 au 21 mars, lanternes, joutes nocturnes et un marchand venu de l\'autre rive du lac.',
          url: 'https://korvale.example/news/foire-des-lanternes' },
        { date: '2025-03-04', tag: 'correctif', title: 'Correctif 42.1 : equilibrage des gardiens',
          summary: 'Les gardiens du donjon de Morne-Roc frappent un peu moins fort. La quete du sceau se valide de nouveau.',
          url: 'https://korvale.example/news/correctif-42-1' },
        { date: '2025-02-27', tag: 'maintenance', title: 'Maintenance du jeudi 27 fevrier',
          summary: 'Les serveurs seront fermes de 6 h a 9 h pour la mise a jour 42.', url: 'http://old.korvale.example/m' },
        { date: '2025-02-20', tag: 'contenu', title: 'Nouvelle region : les Marches d\'Ysfel',
          summary: 'Marais brumeux, ruines englouties et trois donjons pour les aventuriers de niveau 60.' },
      ]));
    }],
    ['keyboard-focus', async (l) => {
      await homeState(l);
      await l.deliver({ type: 'ready', canPlay: true });
      // From the window buttons through the tabs to JOUER, as a player with the keyboard would.
      for (let i = 0; i < 10; i++) await l.page.keyboard.press('Tab');
    }],
    ['check', async (l) => {
      await l.tab('Reparation');
      await l.page.click('#check-run');
      await l.deliver({ type: 'check', mode: 'verify', done: true, total: 1873, ok: 1868, missing: 2, corrupt: 3,
        bytes: 734003200, samples: ['Client/Data/Sound/ambience_forest.ogg', 'Client/Data/Maps/Valmeris/terrain_hd_0417.res',
          'Client/Data/Textures/ui_frame_gold.dds', 'Client/Korvale.dat'] });
    }],
  ];

  for (const [name, arrange] of SHOTS) {
    it(`screenshot: ${name}`, async () => {
      const l = await openLauncher(browser);
      try {
        await arrange(l);
        await settle(l);
        const file = path.join(outputDir, `${name}.png`);
        await l.page.screenshot({ path: file });
        assert.ok(fs.statSync(file).size > 10000);
        const broken = await l.page.evaluate(() => [...document.images].filter((i) => !i.naturalWidth).map((i) => i.src));
        assert.deepEqual(broken, []);
        assert.ok(l.requests.some((u) => u.startsWith(`https://${assetHost}/`)));
        assert.deepEqual(l.foreign, []);
        assert.deepEqual(l.errors, []);
      } finally {
        await l.close();
      }
    });
  }
});

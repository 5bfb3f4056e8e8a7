// News page: loading, rendering and its empty states.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launcherPerTest, newsMessage } from './harness.mjs';

describe('news page', () => {
  const l = launcherPerTest();

  async function cards() {
    return l.page.locator('#news-list .news-item').evaluateAll((items) => items.map((c) => ({
      date: c.querySelector('.date')?.textContent,
      tag: c.querySelector('.tag') ? [...c.querySelector('.tag').classList].join(' ') + ':' + c.querySelector('.tag').textContent : null,
      arrow: c.querySelector('.arrow')?.textContent ?? null,
      clickable: c.classList.contains('clickable'),
      title: c.querySelector('h3').textContent,
      summary: c.querySelector('p')?.textContent ?? null,
      elements: c.querySelectorAll('*').length,
    })));
  }

  async function empty() {
    return {
      shown: await l.visible('#news-empty'), title: await l.text('#news-empty-title'),
      text: await l.text('#news-empty-text'), hint: await l.text('#news-hint'),
      cards: await l.page.locator('#news-list .news-item').count(),
    };
  }

  it('asks for the news when the tab is first opened, and only then', async () => {
    assert.deepEqual(await l.takeCommands(), []);
    await l.tab('Nouveautes');
    assert.deepEqual(await l.takeCommands(), [{ action: 'getNews' }]);
    assert.equal(await l.text('#news-hint'), 'Chargement...');
    await l.tab('Accueil');
    await l.tab('Nouveautes');
    assert.deepEqual(await l.takeCommands(), []);
  });

  it('renders dates, tags, links and texts of the items', async () => {
    await l.tab('Nouveautes');
    await l.deliver(newsMessage([
      { date: '2024-01-05', tag: 'Correctif', title: 'Un', summary: 'Resume', url: 'https://korvale.example/a' },
      { date: '2024-03-07', tag: 'EVENEMENT', title: 'Deux', url: 'http://korvale.example/b' },
      { date: '2024-12-31', tag: 'maintenance', title: 'Trois', url: 'HTTPS://korvale.example/c' },
      { date: '2024-13-01', tag: 'Inconnu', title: 'Quatre', url: 'javascript:alert(1)' },
      { date: '2024-00-10', tag: 'contenu', title: 'Cinq', url: 42 },
      { date: '5 mars 2024', tag: '', title: 'Six' },
      { title: '<img src=x onerror="window.__pwned=1">', summary: '<b>gras</b>' },
      { date: '2024-1-05', tag: 'annonce' },
    ]));
    const got = await cards();
    const want = [
      { date: '5 janvier 2024', tag: 'tag correctif:correctif', arrow: 'Lire sur le site >', clickable: true, title: 'Un', summary: 'Resume' },
      { date: '7 mars 2024', tag: 'tag evenement:evenement', arrow: null, clickable: false, title: 'Deux', summary: null },
      { date: '31 decembre 2024', tag: 'tag maintenance:maintenance', arrow: null, clickable: false, title: 'Trois', summary: null },
      { date: '2024-13-01', tag: 'tag:inconnu', arrow: null, clickable: false, title: 'Quatre', summary: null },
      { date: '2024-00-10', tag: 'tag contenu:contenu', arrow: null, clickable: false, title: 'Cinq', summary: null },
      { date: '5 mars 2024', tag: null, arrow: null, clickable: false, title: 'Six', summary: null },
      { date: '', tag: null, arrow: null, clickable: false, title: '<img src=x onerror="window.__pwned=1">', summary: '<b>gras</b>' },
      { date: '2024-1-05', tag: 'tag annonce:annonce', arrow: null, clickable: false, title: '', summary: null },
    ];
    assert.deepEqual(got.map(({ elements, ...c }) => c), want);
    // Texts from the site never become elements: top row, its spans, title, optional summary.
    assert.equal(await l.page.locator('#news-list img, #news-list b').count(), 0);
    assert.equal(await l.page.evaluate(() => window.__pwned), undefined);
    assert.equal(await l.text('#news-hint'), '8 actualites');
    assert.equal(await l.visible('#news-empty'), false);
    // Upper case is a matter of style only.
    assert.equal(await l.page.locator('.tag').first().evaluate((e) => getComputedStyle(e).textTransform), 'uppercase');
  });

  it('opens only the https cards, with their own address', async () => {
    await l.tab('Nouveautes');
    await l.takeCommands();
    await l.deliver(newsMessage([
      { title: 'a', url: 'https://korvale.example/news/1?x=1#y' },
      { title: 'b', url: 'http://korvale.example/news/2' },
      { title: 'c' },
    ]));
    const items = l.page.locator('#news-list .news-item');
    for (let i = 0; i < 3; i++) await items.nth(i).click();
    assert.deepEqual(await l.takeCommands(), [{ action: 'openUrl', url: 'https://korvale.example/news/1?x=1#y' }]);
  });

  it('shows 20 cards of a 25 item list and counts all 25', async () => {
    await l.tab('Nouveautes');
    const items = Array.from({ length: 25 }, (_, i) => ({ date: '2024-05-01', title: `n${i + 1}` }));
    await l.deliver(newsMessage(items));
    const got = await cards();
    assert.equal(got.length, 20);
    assert.deepEqual(got.map((c) => c.title), items.slice(0, 20).map((i) => i.title));
    assert.equal(await l.text('#news-hint'), '25 actualites');
    await l.deliver(newsMessage([{ title: 'seule' }]));
    assert.equal((await cards()).length, 1);
    assert.equal(await l.text('#news-hint'), '1 actualite');
  });

  describe('empty states', () => {
    const UNAVAILABLE = ['Actualites indisponibles', "Le site n'a pas repondu. Les actualites n'empechent ni la mise a jour ni le jeu."];
    const UNREADABLE = ['Actualites illisibles', 'Le fichier publie par le site ne respecte pas le format attendu.'];
    const NONE = ['Aucune actualite pour le moment', 'Reviens plus tard.'];
    const cases = [
      ['the site did not answer', { type: 'news', ok: false }, UNAVAILABLE, true],
      ['a body that is no JSON', { type: 'news', ok: true, body: '{"items": [' }, UNREADABLE, true],
      ['a body without items', { type: 'news', ok: true, body: '{"news": []}' }, UNREADABLE, true],
      ['items that are not a list', { type: 'news', ok: true, body: '{"items": {"0": {}}}' }, UNREADABLE, true],
      ['a body that is a bare list', { type: 'news', ok: true, body: '[]' }, UNREADABLE, true],
      ['no body at all', { type: 'news', ok: true }, UNREADABLE, true],
      ['an empty list', newsMessage([]), NONE, false],
    ];
    for (const [name, msg, [title, text], asksAgain] of cases) {
      it(name, async () => {
        await l.tab('Nouveautes');
        await l.deliver(newsMessage([{ title: 'ancienne' }]));
        await l.takeCommands();
        await l.deliver(msg);
        assert.deepEqual(await empty(), { shown: true, title, text, hint: '', cards: 0 });
        await l.tab('Accueil');
        await l.tab('Nouveautes');
        assert.deepEqual(await l.takeCommands(), asksAgain ? [{ action: 'getNews' }] : []);
      });
    }

    it('offers the web site from the empty state', async () => {
      await l.tab('Nouveautes');
      await l.deliver({ type: 'news', ok: false });
      await l.takeCommands();
      await l.page.click('#news-open-site');
      assert.deepEqual(await l.takeCommands(), [{ action: 'openUrl', url: 'https://korvale.example/' }]);
      // A later good answer replaces the empty state.
      await l.deliver(newsMessage([{ title: 'retour' }]));
      assert.equal(await l.visible('#news-empty'), false);
      assert.equal((await cards()).length, 1);
    });
  });
});

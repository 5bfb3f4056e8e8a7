// Settings page: built from the schema and the host's tuning table, edited, saved.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launcherPerTest, optionsMessage } from './harness.mjs';

const SECTIONS = ['Affichage', 'Qualite graphique', 'Effets', 'Noms affiches', 'Camera et fenetres', 'Image', 'Surfaces', 'Ombres'];

describe('settings page', () => {
  const l = launcherPerTest();

  const row = (label) => l.page.locator('.opt-row', { has: l.page.locator('.t1', { hasText: new RegExp(`^${label}$`) }) });
  const state = async () => ({ text: await l.text('#opt-state'), cls: (await l.classes('#opt-state')).filter((c) => c !== '') });

  async function saved() {
    await l.takeCommands();
    await l.page.click('#opt-apply');
    const cmds = await l.takeCommands();
    assert.equal(cmds.length, 1);
    assert.deepEqual(Object.keys(cmds[0]), ['action', 'values']);
    assert.equal(cmds[0].action, 'saveOptions');
    return cmds[0].values;
  }

  it('asks for the options when opened before any arrived, and builds the page once', async () => {
    await l.tab('Parametres');
    assert.deepEqual(await l.takeCommands(), [{ action: 'getOptions' }]);
    assert.equal(await l.page.locator('.opt-section').count(), 0);
    await l.tab('Accueil');
    await l.tab('Parametres');
    assert.deepEqual(await l.takeCommands(), [{ action: 'getOptions' }]);

    await l.deliver(optionsMessage());
    const titles = () => l.page.locator('.opt-section h3').allTextContents();
    // Tuning groups without an item (Occlusion ambiante, Atmosphere, ...) have no section.
    assert.deepEqual(await titles(), SECTIONS);
    const rowsPerSection = await l.page.locator('.opt-section').evaluateAll((s) => s.map((x) => x.querySelectorAll('.opt-row').length));
    assert.deepEqual(rowsPerSection, [4, 4, 5, 3, 3, 2, 1, 2]);
    // Later messages update the controls; the page itself stays as first built.
    await l.page.evaluate(() => { document.querySelector('.opt-section').dataset.mark = 'first'; });
    await l.deliver(optionsMessage({ tune: [], tuneGroups: [] }));
    assert.deepEqual(await titles(), SECTIONS);
    assert.equal(await l.page.locator('.opt-section[data-mark=first]').count(), 1);
    await l.tab('Accueil');
    await l.tab('Parametres');
    assert.deepEqual(await l.takeCommands(), []);
  });

  it('shows every control at the value of the options message', async () => {
    await l.deliver(optionsMessage({ values: { ...optionsMessage().values, vsync: 1, fullscreen: 0, shadow: 0, fpsLimit: 144 } }));
    await l.tab('Parametres');
    const sw = async (label) => (await row(label).locator('.switch').getAttribute('class')).split(' ').includes('on');
    const seg = (label) => row(label).locator('.segmented button.active').allTextContents();
    const sel = (label) => row(label).locator('select').evaluate((s) => s.options[s.selectedIndex].textContent);
    const range = (label) => row(label).locator('.opt-range-value').textContent();
    assert.deepEqual([await sw('Plein ecran'), await sw('Synchronisation verticale'), await sw('Zoom sans limite'), await sw('Anticrenelage')],
      [false, true, false, true]);
    assert.deepEqual([await seg('Ombres'), await seg('Qualite des textures')], [['Elevees'], ['Moyenne']]);
    assert.equal(await sel('Images par seconde'), '144');
    assert.equal(await sel('Resolution'), '1280 x 720');
    assert.deepEqual(await row('Resolution').locator('option').allTextContents(), ['800 x 600', '1280 x 720', '1920 x 1080']);
    // Decimals follow the step: 0.01 -> 2, 0.0001 -> 4, 1 -> none, 0.05 -> 2; integer slider none.
    assert.deepEqual([await range('Exposition'), await range('Decalage des ombres'), await range('Portee cascade proche'),
      await range('Densite de l\'herbe'), await range('Opacite des fenetres')], ['1.25', '0.0020', '64', '1.00', '255']);
    const exposure = row('Exposition').locator('input');
    assert.deepEqual(await exposure.evaluate((i) => [i.min, i.max, i.step]), ['0.2', '3', '0.01']);
    // Hints: shown when given, absent for a null hint.
    assert.equal(await row('Exposition').locator('.t2').textContent(), 'Luminosite generale de la scene avant les couleurs.');
    assert.equal(await row('Anticrenelage').locator('.t2').count(), 0);
    assert.equal(await row('Plein ecran').locator('.t2').count(), 0);
    assert.deepEqual(await state(), { text: '', cls: [] });
  });

  it('keeps a hand-written fps value as a custom choice', async () => {
    await l.deliver(optionsMessage({ values: { ...optionsMessage().values, fpsLimit: 90 } }));
    await l.tab('Parametres');
    const select = row('Images par seconde').locator('select');
    assert.equal(await select.evaluate((s) => s.options[s.selectedIndex].textContent), '90 (personnalise)');
    assert.deepEqual(await select.locator('option').allTextContents(),
      ['Illimite', '30', '60', '75', '100', '120', '144', '165', '240', '90 (personnalise)']);
    assert.equal((await saved()).fpsLimit, 90);
    // A second message with the same value adds no second custom choice.
    await l.deliver(optionsMessage({ values: { ...optionsMessage().values, fpsLimit: 90 } }));
    assert.equal(await select.locator('option').count(), 10);
  });

  it('tells when the game has never been started', async () => {
    await l.deliver(optionsMessage({ iniExists: false }));
    assert.deepEqual(await state(), { text: "Le jeu n'a pas encore ete lance : voici les valeurs par defaut.", cls: [] });
    await l.deliver(optionsMessage({ iniExists: true }));
    assert.deepEqual(await state(), { text: '', cls: [] });
  });

  it('stores each kind of change in the values it saves and marks the page dirty', async () => {
    await l.deliver(optionsMessage());
    await l.tab('Parametres');
    const dirty = { text: 'Modifications non enregistrees.', cls: ['dirty'] };
    const cases = [
      ['switch on to off', () => row('Plein ecran').locator('.switch').click(), { fullscreen: 0 }],
      ['switch off to on', () => row('Synchronisation verticale').locator('.switch').click(), { vsync: 1 }],
      ['segmented choice', () => row('Detail des objets').locator('button', { hasText: 'Bas' }).click(), { detail: 2 }],
      ['drop-down', () => row('Images par seconde').locator('select').selectOption('240'), { fpsLimit: 240 }],
      ['resolution', () => row('Resolution').locator('select').selectOption('1920x1080'), { resWidth: 1920, resHeight: 1080 }],
      ['integer slider', () => row('Opacite des fenetres').locator('input').fill('128'), { windowAlpha: 128 }],
      ['tuning slider', () => row('Exposition').locator('input').fill('2.5'), { exposure: 2.5 }],
      ['tuning switch', () => row('Anticrenelage').locator('.switch').click(), { fxaa: 0 }],
    ];
    const expected = { ...optionsMessage().values };
    for (const [name, act, change] of cases) {
      await act();
      Object.assign(expected, change);
      assert.deepEqual(await state(), dirty, name);
      assert.deepEqual(await saved(), expected, name);
      assert.equal(await l.text('#opt-state'), 'Enregistrement...');
    }
    assert.equal(await row('Detail des objets').locator('button.active').textContent(), 'Bas');
    assert.equal(await row('Opacite des fenetres').locator('.opt-range-value').textContent(), '128');
    assert.equal(await row('Exposition').locator('.opt-range-value').textContent(), '2.50');
    assert.equal(await row('Plein ecran').locator('.switch.on').count(), 0);
  });

  it('puts the defaults back but leaves the resolution, and sends nothing until saved', async () => {
    await l.deliver(optionsMessage({ values: { ...optionsMessage().values, fpsLimit: 90, shadow: 0, spellSfx: 0, freeZoom: 1,
      windowAlpha: 10, exposure: 2, shadowbias: 0.01, fxaa: 0 } }));
    await l.tab('Parametres');
    await row('Resolution').locator('select').selectOption('1920x1080');
    await l.takeCommands();
    await l.page.click('#opt-reset');
    assert.deepEqual(await l.takeCommands(), []);
    assert.deepEqual(await state(), { text: 'Modifications non enregistrees.', cls: ['dirty'] });
    assert.equal(await row('Resolution').locator('select').inputValue(), '1920x1080');
    assert.equal(await row('Images par seconde').locator('select').inputValue(), '0');
    assert.equal(await row('Ombres').locator('button.active').textContent(), 'Basses');
    assert.equal(await row('Exposition').locator('.opt-range-value').textContent(), '0.96');
    assert.deepEqual(await saved(), {
      resWidth: 1920, resHeight: 1080,
      fullscreen: 1, fpsLimit: 0, vsync: 0, texture: 1, detail: 1, distant: 1, shadow: 2,
      weather: 1, night: 1, spellSfx: 1, itemSfx: 1, damage: 0,
      nameSelf: 1, nameOthers: 1, nameMonsters: 1, cameraLock: 1, freeZoom: 0, windowAlpha: 255,
      exposure: 0.96, fxaa: 1, shadowbias: 0.002, casc0: 64, grassamt: 1,
    });
  });

  it('answers a save: success keeps its message through the next options, failure says so', async () => {
    await l.deliver(optionsMessage());
    await l.tab('Parametres');
    await row('Plein ecran').locator('.switch').click();
    await saved();
    await l.deliver({ type: 'optionsSaved', ok: true });
    const ok = { text: 'Reglages enregistres.', cls: ['saved'] };
    assert.deepEqual(await state(), ok);
    assert.equal(await l.page.locator('#log-list .entry').first().evaluate((e) => e.lastChild.textContent),
      'Reglages graphiques enregistres (zhon.ini).');
    // The host follows a good save with fresh options: the page shows them, the message stays.
    await l.deliver(optionsMessage({ values: { ...optionsMessage().values, fullscreen: 0 } }));
    assert.deepEqual(await state(), ok);
    assert.equal(await row('Plein ecran').locator('.switch.on').count(), 0);
    // Any later options message (not answering a save) clears it.
    await l.deliver(optionsMessage());
    assert.deepEqual(await state(), { text: '', cls: [] });

    await row('Synchronisation verticale').locator('.switch').click();
    await saved();
    await l.deliver({ type: 'optionsSaved', ok: false });
    assert.deepEqual(await state(), { text: "Echec de l'enregistrement : zhon.ini n'a pas pu etre ecrit.", cls: ['dirty'] });
    assert.equal(await row('Synchronisation verticale').locator('.switch.on').count(), 1);
    assert.equal(await l.page.locator('#log-list .entry').count(), 1);
  });

  it('puts the tuning texts into the page as text', async () => {
    await l.deliver(optionsMessage({
      tuneGroups: ['<i>Groupe</i>'],
      tune: [{ id: 'exposure', label: '<b>Label</b>', hint: '<img src=x onerror="window.__pwned=1">', def: 1, min: 0, max: 2, step: 0.1, kind: 1, group: 0 }],
    }));
    await l.tab('Parametres');
    assert.equal(await l.page.locator('.opt-section h3').last().textContent(), '<i>Groupe</i>');
    assert.equal(await row('<b>Label</b>').locator('.t2').textContent(), '<img src=x onerror="window.__pwned=1">');
    assert.equal(await l.page.locator('#opt-sections i, #opt-sections b, #opt-sections img').count(), 0);
    assert.equal(await row('<b>Label</b>').locator('.opt-range-value').textContent(), '1.3');
    assert.equal(await l.page.evaluate(() => window.__pwned), undefined);
  });
});

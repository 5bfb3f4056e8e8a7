// Check page: verification, repair and their messages.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launcherPerTest } from './harness.mjs';

const MIB = 1024 ** 2;

function checkMsg(over) {
  return { type: 'check', mode: 'verify', done: true, total: 0, ok: 0, missing: 0, corrupt: 0, bytes: 0, samples: [], ...over };
}

describe('check page', () => {
  const l = launcherPerTest({ setup: (page) => page.tab('Reparation') });

  async function view() {
    return l.page.evaluate(() => {
      const t = (id) => document.getElementById(id).textContent;
      const runBtn = document.getElementById('check-run');
      const repair = document.getElementById('check-repair');
      return {
        phase: t('check-phase'), percent: t('check-percent'), fill: document.getElementById('check-fill').style.width || '0%',
        file: t('check-file'), state: t('check-state'),
        tally: [t('tally-ok'), t('tally-missing'), t('tally-corrupt')],
        runDisabled: runBtn.disabled, runPrimary: runBtn.classList.contains('primary'),
        repairShown: !repair.hidden, repairDisabled: repair.disabled, repairText: repair.textContent,
        detailShown: !document.getElementById('check-detail').hidden,
        samples: [...document.querySelectorAll('#check-samples > div')].map((d) => (d.className ? d.className + ':' : '') + d.textContent),
      };
    });
  }

  it('starts in the ready state', async () => {
    assert.deepEqual(await view(), {
      phase: 'Pret.', percent: '0%', fill: '0%', file: '', state: '', tally: ['-', '-', '-'],
      runDisabled: false, runPrimary: true, repairShown: false, repairDisabled: false, repairText: 'REPARER',
      detailShown: false, samples: [],
    });
  });

  it('runs a verification that finds an intact installation', async () => {
    await l.page.click('#check-run');
    assert.deepEqual(await l.takeCommands(), [{ action: 'verify' }]);
    let v = await view();
    assert.equal(v.phase, 'Lecture des fichiers...');
    assert.equal(v.state, 'Operation en cours...');
    assert.equal(v.runDisabled, true);
    assert.equal(v.repairDisabled, true);
    // Progress of the check shows on both pages while it runs.
    await l.deliver({ type: 'progress', percent: 40, downloadedBytes: 0, totalBytes: 0, speedBps: 0,
      currentFile: 'Client/Data/a.res', fileIndex: 50, fileCount: 125 });
    v = await view();
    assert.deepEqual([v.percent, v.fill, v.file], ['40%', '40%', 'Client/Data/a.res']);
    assert.equal(await l.text('#percent-text'), '40%');
    await l.deliver(checkMsg({ total: 125, ok: 125 }));
    v = await view();
    assert.deepEqual(v, { ...v, phase: 'Installation intacte.', percent: '100%', fill: '100%', file: '',
      state: '125 fichier(s) controle(s), aucun probleme.', tally: ['125', '0', '0'], runDisabled: false,
      runPrimary: true, repairShown: false, repairDisabled: false, detailShown: false, samples: [] });
    // Once finished, progress of the update run no longer moves the check bar.
    await l.deliver({ type: 'progress', percent: 5, currentFile: 'z' });
    assert.equal((await view()).percent, '100%');
  });

  it('lists the samples of a verification with 3 bad files and offers the repair', async () => {
    await l.page.click('#check-run');
    await l.deliver(checkMsg({ total: 1000, ok: 997, missing: 2, corrupt: 1, bytes: 1.5 * MIB,
      samples: ['Client/Data/a.res', 'Client/<b>b</b>.res'] }));
    const v = await view();
    assert.equal(v.phase, 'Controle termine.');
    assert.deepEqual(v.tally, ['997', '2', '1']);
    assert.deepEqual(v.samples, ['Client/Data/a.res', 'Client/<b>b</b>.res', 'more:... et 1 autre(s).']);
    assert.equal(v.detailShown, true);
    assert.equal(v.repairShown, true);
    assert.equal(v.repairText, 'REPARER 3 FICHIER(S) (1.5 Mo)');
    assert.equal(v.runPrimary, false);
    assert.equal(v.runDisabled, false);
    assert.equal(v.state, "Clique sur Reparer pour les remettre en place - rien d'autre ne sera touche.");
    assert.equal(await l.page.locator('#check-samples b').count(), 0);
  });

  it('says beside each sample whether the file is missing or damaged', async () => {
    await l.page.click('#check-run');
    await l.deliver(checkMsg({ total: 10, ok: 6, missing: 2, corrupt: 2, bytes: MIB,
      samples: ['Data/a.res', 'Data/b.res', 'Data/c.res', 'Data/d.res'],
      sampleStates: ['missing', 'corrupt', 'other', '<b>x</b>'] }));
    const rows = await l.page.locator('#check-samples > div').evaluateAll((ds) => ds.map((d) => ({
      state: d.querySelector('.state')?.textContent ?? null,
      cls: d.querySelector('.state')?.className ?? null,
      path: d.lastChild.textContent,
    })));
    assert.deepEqual(rows, [
      { state: 'manquant', cls: 'state missing', path: 'Data/a.res' },
      { state: 'abime', cls: 'state corrupt', path: 'Data/b.res' },
      // What the page does not know shows nothing but the path.
      { state: null, cls: null, path: 'Data/c.res' },
      { state: null, cls: null, path: 'Data/d.res' },
    ]);
    // The labels keep the paths in one column.
    const lefts = await l.page.locator('#check-samples > div').evaluateAll((ds) => ds.slice(0, 2).map((d) => {
      const range = document.createRange();
      range.selectNodeContents(d.lastChild);
      return Math.round(range.getBoundingClientRect().left);
    }));
    assert.equal(lefts[0], lefts[1]);
  });

  it('words the repair button and the samples by the counts', async () => {
    const cases = [
      // bytes 0 gives no weight; all samples given means no "more" row.
      [{ missing: 1, corrupt: 0, bytes: 0, samples: ['a'] }, 'REPARER 1 FICHIER(S)', ['a']],
      [{ missing: 0, corrupt: 2, bytes: 3 * 1024 ** 3, samples: ['a', 'b'] }, 'REPARER 2 FICHIER(S) (3.00 Go)', ['a', 'b']],
      // A missing count reads as 0; no samples list: no detail panel.
      [{ missing: undefined, corrupt: 41, bytes: 2 * MIB, samples: [] }, 'REPARER 41 FICHIER(S) (2.0 Mo)', []],
      [{ missing: 45, corrupt: 0, bytes: MIB, samples: Array.from({ length: 40 }, (_, i) => `f${i}`) },
        'REPARER 45 FICHIER(S) (1.0 Mo)', [...Array.from({ length: 40 }, (_, i) => `f${i}`), 'more:... et 5 autre(s).']],
    ];
    for (const [over, button, samples] of cases) {
      await l.page.click('#check-run');
      await l.deliver(checkMsg({ total: 100, ok: 50, ...over }));
      const v = await view();
      assert.equal(v.repairText, button);
      assert.deepEqual(v.samples, samples);
      assert.equal(v.detailShown, samples.length > 0);
    }
  });

  it('repairs: re-download announced by the check message, closed by ready', async () => {
    await l.page.click('#check-run');
    await l.deliver(checkMsg({ total: 10, ok: 7, missing: 3, bytes: 1.5 * MIB, samples: ['a', 'b', 'c'] }));
    await l.takeCommands();
    await l.page.click('#check-repair');
    assert.deepEqual(await l.takeCommands(), [{ action: 'repair' }]);
    let v = await view();
    // A repair does not reset the page: the samples stay while it runs.
    assert.equal(v.phase, 'Reparation en cours...');
    assert.equal(v.state, 'Operation en cours...');
    assert.deepEqual([v.runDisabled, v.repairDisabled, v.percent], [true, true, '0%']);
    assert.deepEqual(v.samples, ['a', 'b', 'c']);

    await l.deliver(checkMsg({ mode: 'repair', total: 10, ok: 7, missing: 3, bytes: 1.5 * MIB, samples: ['a', 'b', 'c'] }));
    v = await view();
    assert.equal(v.phase, 'Retelechargement...');
    assert.deepEqual([v.percent, v.fill], ['0%', '0%']);
    assert.equal(v.state, '3 fichier(s) a remettre en place (1.5 Mo).');
    assert.deepEqual([v.runDisabled, v.repairDisabled], [true, true]);

    await l.deliver({ type: 'progress', percent: 66, downloadedBytes: MIB, totalBytes: 1.5 * MIB, speedBps: MIB,
      currentFile: 'b', fileIndex: 2, fileCount: 3 });
    v = await view();
    assert.deepEqual([v.percent, v.file], ['66%', 'b']);

    await l.deliver({ type: 'ready', canPlay: true });
    v = await view();
    assert.equal(v.phase, 'Reparation terminee.');
    assert.deepEqual([v.percent, v.fill], ['100%', '100%']);
    assert.equal(v.repairShown, false);
    assert.equal(v.runPrimary, true);
    assert.deepEqual([v.runDisabled, v.repairDisabled], [false, false]);
    assert.equal(v.state, 'Fichiers remis en place. Relance une verification pour confirmer.');
    assert.equal(await l.page.isDisabled('#btn-play'), false);
  });

  it('ends a repair with nothing to repair at the check message', async () => {
    await l.page.click('#check-run');
    await l.deliver(checkMsg({ total: 10, ok: 9, corrupt: 1, samples: ['a'] }));
    await l.page.click('#check-repair');
    await l.deliver(checkMsg({ mode: 'repair', total: 10, ok: 10 }));
    const v = await view();
    assert.equal(v.phase, 'Installation intacte.');
    assert.equal(v.state, '10 fichier(s) controle(s), aucun probleme.');
    assert.equal(v.repairShown, false);
    assert.equal(v.runDisabled, false);
  });

  it('shows the error form of the check message', async () => {
    for (const error of ['serveur injoignable', 'manifeste illisible']) {
      await l.page.click('#check-run');
      await l.deliver({ type: 'check', mode: 'verify', done: true, error });
      const v = await view();
      assert.equal(v.phase, 'Echec.');
      assert.equal(v.state, `Echec : ${error}`);
      assert.deepEqual(v.tally, ['-', '-', '-']);
      assert.equal(v.runDisabled, false);
    }
  });

  it('updates the tallies of an interim message and keeps the operation running', async () => {
    await l.page.click('#check-run');
    await l.deliver(checkMsg({ done: false, total: 10, ok: 4, missing: 1, corrupt: 0, samples: ['x'] }));
    const v = await view();
    assert.deepEqual(v.tally, ['4', '1', '0']);
    assert.deepEqual(v.samples, ['x']);
    assert.equal(v.phase, 'Lecture des fichiers...');
    assert.equal(v.runDisabled, true);
  });

  it('resets the page for each new verification', async () => {
    await l.page.click('#check-run');
    await l.deliver(checkMsg({ total: 5, ok: 3, missing: 2, samples: ['a', 'b'] }));
    await l.page.click('#check-run');
    const v = await view();
    assert.deepEqual(v, { phase: 'Lecture des fichiers...', percent: '0%', fill: '0%', file: '', state: 'Operation en cours...',
      tally: ['-', '-', '-'], runDisabled: true, runPrimary: true, repairShown: false, repairDisabled: true,
      repairText: v.repairText, detailShown: false, samples: [] });
  });

  it('gives the buttons back when the host refuses the operation', async () => {
    await l.page.click('#check-run');
    await l.deliver({ type: 'status', text: 'Une operation est deja en cours.' });
    const v = await view();
    assert.equal(v.runDisabled, false);
    assert.equal(v.state, 'Une operation est deja en cours.');
    assert.equal(await l.text('#status-text'), 'Une operation est deja en cours.');
    await l.page.click('#check-run');
    assert.deepEqual(await l.takeCommands(), [{ action: 'verify' }, { action: 'verify' }]);
  });
});

// The page at the CSS viewports the window gives it: the window's start and
// minimum sizes are device-independent pixels, so at any display scale the
// page sees the same sizes, less the resize band around the view (6
// device-independent pixels, 6.4 after rounding at 125 %). On every tab,
// nothing runs off the viewport and nothing scrolls sideways.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launcherPerTest, optionsMessage } from './harness.mjs';

const VIEWPORTS = [
  ['minimum window at 125 %', 986, 626],
  ['minimum window at 100 %', 988, 628],
  ['maximised on a 1000 x 640 work area', 1000, 640],
  ['start size on a full HD screen at 150 %', 1268, 681],
  ['start size', 1268, 788],
];

// What lies outside the viewport, or scrolls sideways inside its box.
const misplaced = () => {
  const width = document.documentElement.clientWidth;
  const height = document.documentElement.clientHeight;
  const scrolls = (e) => /(auto|scroll)/.test(getComputedStyle(e).overflowY);
  const name = (e) => e.tagName.toLowerCase() + (e.id ? `#${e.id}` : '') +
    (typeof e.className === 'string' && e.className ? `.${e.className.trim().split(/\s+/).join('.')}` : '');
  const found = [];
  for (const e of document.querySelectorAll('body *')) {
    if (!e.checkVisibility?.({ checkOpacity: true, checkVisibilityCSS: true })) continue;
    const r = e.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    if (e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX !== 'hidden' &&
        getComputedStyle(e).overflowX !== 'clip' && getComputedStyle(e).overflowX !== 'visible') {
      found.push(`${name(e)} scrolls sideways by ${e.scrollWidth - e.clientWidth}px`);
    }
    // Inside a scrolling box, only the sideways direction counts.
    let inScroller = false;
    for (let a = e.parentElement; a && a !== document.body; a = a.parentElement) if (scrolls(a)) inScroller = true;
    if (r.left < -0.5 || r.right > width + 0.5) found.push(`${name(e)} spans x ${r.left}..${r.right} of ${width}`);
    if (!inScroller && (r.top < -0.5 || r.bottom > height + 0.5)) {
      found.push(`${name(e)} spans y ${r.top}..${r.bottom} of ${height}`);
    }
  }
  const root = document.documentElement;
  if (root.scrollWidth > root.clientWidth) found.push(`the document is ${root.scrollWidth}px wide`);
  return found;
};

describe('page at the window sizes of every display scale', () => {
  const l = launcherPerTest({
    setup: async (launcher) => {
      await launcher.deliver(optionsMessage(),
        { type: 'versions', current: 25, latest: 26 },
        { type: 'status', text: 'Telechargement de la mise a jour en cours, merci de patienter quelques instants' },
        { type: 'progress', percent: 40, downloadedBytes: 123456789, totalBytes: 987654321, speedBps: 2345678,
          currentFile: 'Data/Textures/Terrain/Une/Longue/Suite/De/Dossiers/tres_long_nom_de_fichier.res',
          fileIndex: 120, fileCount: 4512 },
        { type: 'server', online: true }, { type: 'ready', canPlay: false });
    },
  });

  for (const [name, width, height] of VIEWPORTS) {
    it(`fits ${width} x ${height} (${name}) on every tab`, async () => {
      await l.page.setViewportSize({ width, height });
      const tabs = await l.page.$$eval('.nav-item', (items) => [...new Set(items.map((i) => i.dataset.page))]);
      assert.ok(tabs.length >= 4, `tabs: ${tabs}`);
      for (const tab of tabs) {
        await l.page.locator(`.nav-item[data-page="${tab}"]`).first().click();
        const found = await l.page.evaluate(misplaced);
        assert.deepEqual(found, [], `tab ${tab}`);
      }
    });
  }
});

// The files that the program embeds: the page document and its nine images.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { assetDir, assetHost, rawPage } from './harness.mjs';

const IMAGES = [
  ['background.jpg', 'jpeg', 1650, 320],
  ['logo.png', 'png', 428, 151],
  ['panel.png', 'png', 400, 400],
  ['pill-play.png', 'png', 291, 58],
  ['separator.png', 'png', 393, 48],
  ['nav-icon-sprite.png', 'png', 44, 264],
  ['led-green.png', 'png', 64, 64],
  ['led-red.png', 'png', 64, 64],
  ['led-amber.png', 'png', 64, 64],
];

function pngInfo(buf) {
  const sig = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (!buf.subarray(0, 8).equals(sig) || buf.toString('latin1', 12, 16) !== 'IHDR') return null;
  return { format: 'png', width: buf.readUInt32BE(16), height: buf.readUInt32BE(20), colorType: buf[25] };
}

function jpegInfo(buf) {
  if (buf[0] !== 0xff || buf[1] !== 0xd8) return null;
  let i = 2;
  while (i + 9 < buf.length) {
    if (buf[i] !== 0xff) return null;
    const marker = buf[i + 1];
    const len = buf.readUInt16BE(i + 2);
    // Start-of-frame markers (not DHT, JPG or DAC).
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
      return { format: 'jpeg', height: buf.readUInt16BE(i + 5), width: buf.readUInt16BE(i + 7) };
    }
    i += 2 + len;
  }
  return null;
}

describe('embedded assets', () => {
  for (const [name, format, width, height] of IMAGES) {
    it(`${name} is a ${format} of ${width} x ${height}${format === 'png' ? ' with alpha' : ''}`, () => {
      const buf = fs.readFileSync(path.join(assetDir, name));
      const info = format === 'png' ? pngInfo(buf) : jpegInfo(buf);
      assert.ok(info, `${name} is not a ${format}`);
      assert.deepEqual([info.width, info.height], [width, height]);
      // Colour type 6 is RGBA, 4 grey with alpha.
      if (format === 'png') assert.ok([4, 6].includes(info.colorType), `colour type ${info.colorType}`);
    });
  }

  it('names the asset host once, under the reserved .invalid domain', () => {
    const text = fs.readFileSync(path.join(assetDir, 'asset_host.txt'), 'utf8');
    assert.match(text, /^[a-z0-9.-]+\.invalid\n?$/);
    assert.equal(assetHost, 'assets.korvale.invalid');
  });

  it('keeps the document ASCII, line-feed only, French, with every image on the asset host', () => {
    assert.ok(/^[\x00-\x7f]*$/.test(rawPage), 'non-ASCII character in the page');
    assert.ok(!rawPage.includes('\r'));
    assert.ok(rawPage.startsWith('\n<!DOCTYPE html>'));
    assert.match(rawPage, /<html lang="fr">/);
    assert.match(rawPage, /<meta charset="UTF-8">/);
    const addresses = [...rawPage.matchAll(/https:\/\/[^\s"')]+/g)].map((m) => m[0]);
    const images = addresses.filter((a) => /\.(png|jpg)$/.test(a));
    assert.deepEqual([...new Set(images.map((a) => a.replace('https://@ASSET_HOST@/', '')))].sort(),
      IMAGES.map(([n]) => n).sort());
    assert.ok(images.every((a) => a.startsWith('https://@ASSET_HOST@/')), images.join(' '));
    // Nothing of the page comes from elsewhere: no external scripts, styles or frames.
    assert.doesNotMatch(rawPage, /<(script|link|iframe)[^>]*\b(src|href)=/i);
  });
});

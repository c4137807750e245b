// The page in headless chromium: the picture pixel for pixel, the keys, refused parameters, the
// report of a run-time error and the size of what the page loads.

import assert from 'node:assert/strict';
import {readFileSync, writeFileSync} from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import {gzipSync} from 'node:zlib';

import {PNG} from 'pngjs';

import {canvasPixels, kScreenHeightPx, kScreenWidthPx, launchBrowser, pageState, serveSite, siteDirectory,
        waitForState} from './harness.mjs';

const kGolden = new URL('../golden/worked-seed-3-passes.png', import.meta.url);
const kWorkedRun = '?time=12:34:56.78&passes=3&pause=0';
const kGzippedBudgetBytes = 150 * 1024;

let site;
let browser;

before(async () => {
  site = await serveSite(siteDirectory());
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.close();
});

async function openPage(query, setUp = async () => {}) {
  const page = await browser.newPage();
  await setUp(page);
  await page.goto(site.url(query));
  return page;
}

// The first differing pixel and the count, the way the golden comparisons of the other displays
// report a mismatch; the canvas is written beside the build for a look.
function describeMismatch(actual, expected) {
  let count = 0;
  let first = -1;
  for (let pixel = 0; pixel < kScreenWidthPx * kScreenHeightPx; ++pixel) {
    const at = pixel * 4;
    if (actual.subarray(at, at + 4).some((value, channel) => value !== expected[at + channel])) {
      count += 1;
      first = first < 0 ? pixel : first;
    }
  }
  if (count === 0) {
    return null;
  }
  const png = new PNG({width: kScreenWidthPx, height: kScreenHeightPx});
  png.data = Buffer.from(actual);
  const actualPath = path.join(siteDirectory(), 'worked-seed-3-passes.actual.png');
  writeFileSync(actualPath, PNG.sync.write(png));
  const x = first % kScreenWidthPx;
  const y = Math.floor(first / kScreenWidthPx);
  const at = first * 4;
  const rgba = (pixels) => Array.from(pixels.subarray(at, at + 4)).join(', ');
  return `${count} pixels differ; the first at (${x}, ${y}) is ${rgba(actual)}, ` +
         `expected ${rgba(expected)}; the canvas is in ${actualPath}`;
}

describe('the picture', () => {
  test('after three passes equals the headless snapshot of the same run, pixel for pixel', async () => {
    const page = await openPage(kWorkedRun);
    await waitForState(page, 'ended');
    const golden = PNG.sync.read(readFileSync(kGolden));
    assert.equal(golden.width, kScreenWidthPx);
    assert.equal(golden.height, kScreenHeightPx);
    const mismatch = describeMismatch(await canvasPixels(page), golden.data);
    assert.equal(mismatch, null, mismatch);
    await page.close();
  });

  test('is shown at 4:3, centred, with its pixels kept square-edged', async () => {
    const page = await openPage(kWorkedRun);
    await page.setViewportSize({width: 1000, height: 900});
    const box = await page.locator('#screen').boundingBox();
    assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `shown at ${box.width} x ${box.height}`);
    assert.ok(Math.abs(box.x + box.width / 2 - 500) < 1, `centred at ${box.x + box.width / 2}`);
    assert.equal(await page.locator('#screen').evaluate((canvas) => getComputedStyle(canvas).imageRendering),
                 'pixelated');
    await page.close();
  });
});

describe('the keys', () => {
  test('keys other than space leave it running; a space ends it with the picture standing', async () => {
    const page = await openPage('?time=12:34:56.78&pause=20');
    await waitForState(page, 'running');
    for (const key of ['a', 'Shift+A', 'Control+c', 'F1', 'ArrowUp', 'Enter', 'Escape', 'Shift+Tab', 'Alt+x',
                       'Backspace', 'Delete', 'Pause']) {
      await page.keyboard.press(key);
    }
    // A pass with pauses of 20 ms takes about a tenth of a second: every key has been polled by now.
    await page.waitForTimeout(2000);
    assert.equal(await pageState(page), 'running');
    await page.keyboard.press('Space');
    await waitForState(page, 'ended', 5000);
    const pixels = await canvasPixels(page);
    assert.ok(pixels.some((value, at) => value !== pixels[at % 4]), 'the picture stays on the canvas');
    await page.close();
  });
});

describe('the address parameters', () => {
  // The refusals one by one are the native tests'; here they reach the page.
  const refusals = [
    {query: '?time=25:00:00', reason: "bad value '25:00:00' for time: expected a time of day HH:MM:SS.CC"},
    {query: '?time=12:34:56.78&colours=16', reason: "unknown parameter 'colours'"},
  ];
  for (const {query, reason} of refusals) {
    test(`${query} is refused with a message and nothing is drawn`, async () => {
      const page = await openPage(query);
      await waitForState(page, 'refused');
      const status = await page.locator('#status').textContent();
      assert.ok(status.includes(reason), status);
      assert.equal(await page.locator('#screen').getAttribute('data-first-frame-ms'), null);
      assert.ok((await canvasPixels(page)).every((value) => value === 0), 'the canvas stays blank');
      await page.close();
    });
  }
});

describe('a run-time error', () => {
  test('without a canvas that draws, the report stands under it exactly as its bytes say', async () => {
    const page = await openPage(kWorkedRun, (setUp) =>
      setUp.addInitScript(() => { HTMLCanvasElement.prototype.getContext = () => null; }));
    const report = '\r\nIllegal function call in module GLIMMER3 at address 0000:0000\r\n' +
                   '\r\nHit any key to return to system';
    const output = page.locator('#output');
    await page.waitForFunction((text) => document.getElementById('output').textContent === text, report);
    // Keys typed before the prompt has stood a moment are thrown away; this one comes after it.
    await page.waitForTimeout(500);
    assert.notEqual(await pageState(page), 'ended');
    await page.keyboard.press('x');
    await waitForState(page, 'ended');
    assert.equal(await output.textContent(), report + '\r\n');
    await page.close();
  });
});

describe('the budgets', () => {
  test('glimmer.js and glimmer.wasm come to less than 150 KB gzipped', () => {
    const bytes = ['glimmer.js', 'glimmer.wasm']
      .map((name) => gzipSync(readFileSync(path.join(siteDirectory(), name)), {level: 9}).length);
    const total = bytes[0] + bytes[1];
    console.log(`gzipped: glimmer.js ${bytes[0]} B, glimmer.wasm ${bytes[1]} B, together ${total} B`);
    assert.ok(total < kGzippedBudgetBytes, `${total} bytes gzipped`);
  });
});

// The first-picture budget in the headless browser GLIMMER_BROWSER names: the picture reaches the
// canvas within 150 ms of the start of the page's load. A time, so bench/page-budget.sh runs it on
// a quiet machine, never the test suite.

import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {launchBrowser, serveSite, siteDirectory} from './harness.mjs';

const kBrowser = process.env.GLIMMER_BROWSER ?? 'chromium';
const kFirstPictureBudgetMs = 150;
const kLoads = 5;

let site;
let browser;

before(async () => {
  site = await serveSite(siteDirectory());
  browser = await launchBrowser(kBrowser);
});

after(async () => {
  await browser?.close();
  await site?.close();
});

// The page notes when its first picture reached the canvas, in ms after the start of the load.
async function firstPictureMs() {
  const page = await browser.newPage();
  await page.goto(site.url('?pause=250'));
  await page.waitForFunction(() => 'firstFrameMs' in document.getElementById('screen').dataset);
  const ms = Number(await page.$eval('#screen', (canvas) => canvas.dataset.firstFrameMs));
  await page.close();
  return ms;
}

test(`the first picture reaches the canvas within ${kFirstPictureBudgetMs} ms of the page's load`, async () => {
  // The fastest of a few fresh loads, so that one load slowed by the rest of the machine does not count.
  const times = [];
  for (let load = 0; load < kLoads; ++load) {
    times.push(await firstPictureMs());
  }
  console.log(`${kBrowser}: first picture after ${times.join(', ')} ms`);
  assert.ok(Math.min(...times) <= kFirstPictureBudgetMs, `first picture after ${times.join(', ')} ms`);
});

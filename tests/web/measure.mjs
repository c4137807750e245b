// Measures the page's budgets: the gzipped size of index.html, and how long after the start of the
// page's load the first frame reaches the canvas in a headless browser (chromium unless
// GLIMMER_BROWSER says firefox), over a number of fresh loads. Not a test: it prints the numbers.
//
//   GLIMMER_WEB_DIR=build/web node tests/web/measure.mjs [LOADS]

import {readFileSync} from 'node:fs';
import path from 'node:path';
import {gzipSync} from 'node:zlib';

import {launchBrowser, serveSite, siteDirectory} from './harness.mjs';

const loads = Number(process.argv[2] ?? 20);

function gzippedBytes(name) {
  return gzipSync(readFileSync(path.join(siteDirectory(), name)), {level: 9}).length;
}

// Milliseconds from the start of navigation to the first putImageData, and to the first animation
// frame after it, when the browser has painted it.
async function firstFrame(browser, url) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
      put.apply(this, args);
      if (window.glimmerFirstPut === undefined) {
        window.glimmerFirstPut = performance.now();
        requestAnimationFrame(() => { window.glimmerFirstPaint = performance.now(); });
      }
    };
  });
  await page.goto(url);
  await page.waitForFunction(() => window.glimmerFirstPaint !== undefined);
  const times = await page.evaluate(() => [window.glimmerFirstPut, window.glimmerFirstPaint]);
  await page.close();
  return times;
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `median ${median.toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms`;
}

const bytes = gzippedBytes('index.html');
console.log(`gzipped: index.html ${bytes} B (${(bytes / 1024).toFixed(1)} KB of 65 KB)`);

const site = await serveSite(siteDirectory());
const browser = await launchBrowser(process.env.GLIMMER_BROWSER ?? 'chromium');
try {
  const puts = [];
  const paints = [];
  for (let load = 0; load < loads; ++load) {
    const [put, paint] = await firstFrame(browser, site.url());
    puts.push(put);
    paints.push(paint);
  }
  console.log(`first frame over ${loads} loads: put on the canvas ${summary(puts)}; ` +
              `painted ${summary(paints)} (budget 150 ms)`);
} finally {
  await browser.close();
  await site.close();
}

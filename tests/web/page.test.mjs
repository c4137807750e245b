// The page in a real headless browser, the one GLIMMER_BROWSER names (chromium or firefox), as a
// visitor meets it: the picture pixel for pixel, served and opened from the disk; the pace of the
// twinkling; the keys, the browser's own shortcuts and a tap; reduced motion; what assistive
// technology is told; refused parameters; the report of a run-time error; and the page's size
// (first-picture.test.mjs times the first picture). Every page opened must log no console error and
// throw no exception.

import assert from 'node:assert/strict';
import {mkdirSync, readdirSync, readFileSync} from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {after, before, describe, test} from 'node:test';
import {gzipSync} from 'node:zlib';

import {PNG} from 'pngjs';

import {canvasPixels, kScreenHeightPx, kScreenWidthPx, launchBrowser, pageFileUrl, pageState, pressKey,
        serveSite, siteDirectory, waitForState} from './harness.mjs';
import {canvasMismatch} from './picture-check.mjs';

const kBrowser = process.env.GLIMMER_BROWSER ?? 'chromium';
const kWorkedRun = '?time=12:34:56.78&passes=3&pause=0';
const kGzippedBudgetBytes = 65 * 1024;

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

function readGolden(name) {
  const golden = PNG.sync.read(readFileSync(new URL(`../golden/${name}`, import.meta.url)));
  assert.equal(golden.width, kScreenWidthPx);
  assert.equal(golden.height, kScreenHeightPx);
  return golden.data;
}

// Counts what reaches the canvas and notes, after the page's own listeners have run, whether each
// key-down had its default cancelled.
function watchPage() {
  window.glimmerCanvasUpdates = 0;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    window.glimmerCanvasUpdates += 1;
    return put.apply(this, args);
  };
  window.glimmerKeys = [];
  window.addEventListener('keydown', (event) => {
    setTimeout(() => window.glimmerKeys.push({key: event.key, cancelled: event.defaultPrevented}));
  });
}

// A page of the test's browser (or of the one given) with the watch installed. close() fails the
// test when the page logged a console error or threw.
async function openPage(query, {from = 'server', setUp = async () => {}, on = browser} = {}) {
  const page = await on.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') {
      problems.push(`console error: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => problems.push(`uncaught: ${error.message ?? error}`));
  await page.evaluateOnNewDocument(watchPage);
  await setUp(page);
  await page.goto(from === 'file' ? pageFileUrl(query) : site.url(query));
  page.closeChecked = async () => {
    await page.close();
    assert.deepEqual(problems, [], problems.join('\n'));
  };
  return page;
}

function canvasUpdates(page) {
  return page.evaluate(() => window.glimmerCanvasUpdates);
}

async function typedKeys(page) {
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
  return page.evaluate(() => window.glimmerKeys.splice(0));
}

// A canvas that differs is kept beside the site, never in it: the site holds what a server serves.
async function assertPicture(page, golden) {
  const kept = `${siteDirectory()}-actual`;
  mkdirSync(kept, {recursive: true});
  const keptAs = path.join(kept, `${kBrowser}-${path.parse(golden).name}.actual.ppm`);
  const mismatch = canvasMismatch(await canvasPixels(page), kScreenWidthPx, kScreenHeightPx,
                                  fileURLToPath(new URL(`../golden/${golden}`, import.meta.url)), keptAs);
  assert.equal(mismatch, null, mismatch);
}

describe('the picture', () => {
  for (const from of ['server', 'file']) {
    test(`opened from the ${from}, after three passes equals the headless snapshot, pixel for pixel`,
         async () => {
           const page = await openPage(kWorkedRun, {from});
           await waitForState(page, 'ended');
           await assertPicture(page, 'worked-seed-3-passes.png');
           await page.closeChecked();
         });
  }

  test('is shown at 4:3, centred, with its pixels kept square-edged', async () => {
    const page = await openPage(kWorkedRun);
    await page.setViewport({width: 1000, height: 900});
    const box = await page.$eval('#screen', (canvas) => canvas.getBoundingClientRect().toJSON());
    assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `shown at ${box.width} x ${box.height}`);
    assert.ok(Math.abs(box.x + box.width / 2 - 500) < 1, `centred at ${box.x + box.width / 2}`);
    assert.equal(await page.$eval('#screen', (canvas) => getComputedStyle(canvas).imageRendering), 'pixelated');
    await page.closeChecked();
  });

  test('at a device pixel ratio of 1.5 its edges do not blend with the page', async () => {
    const page = await openPage(kWorkedRun);
    await page.setViewport({width: 1001, height: 803, deviceScaleFactor: 1.5});
    await waitForState(page, 'ended');
    const colours = new Set(['0,0,0']);
    const golden = readGolden('worked-seed-3-passes.png');
    for (let at = 0; at < golden.length; at += 4) {
      colours.add(golden.subarray(at, at + 3).join(','));
    }
    const box = await page.$eval('#screen', (canvas) => canvas.getBoundingClientRect().toJSON());
    const shot = PNG.sync.read(Buffer.from(await page.screenshot({type: 'png'})));
    // The canvas and a frame of two device pixels around it.
    const [left, top] = [Math.floor(box.left * 1.5) - 2, Math.floor(box.top * 1.5) - 2];
    const [right, bottom] = [Math.ceil(box.right * 1.5) + 2, Math.ceil(box.bottom * 1.5) + 2];
    const strays = [];
    for (let y = Math.max(0, top); y < Math.min(shot.height, bottom) && strays.length < 5; ++y) {
      for (let x = Math.max(0, left); x < Math.min(shot.width, right) && strays.length < 5; ++x) {
        const at = (y * shot.width + x) * 4;
        const colour = Array.from(shot.data.subarray(at, at + 3)).join(',');
        if (!colours.has(colour)) {
          strays.push(`(${x}, ${y}) ${colour}`);
        }
      }
    }
    assert.deepEqual(strays, [], `colours of neither the picture nor the page at ${strays.join('; ')}`);
    await page.closeChecked();
  });

  // A window zoomed or moved to a monitor of another ratio is laid out anew, never at 0 x 0. In
  // firefox the ratio changes alone, as on a move between monitors; chromium's emulation tells a
  // page of no change of ratio alone, so there the window's height changes with it, as a zoom's.
  test('follows the device pixel ratio as it changes, on whole device pixels', async () => {
    const page = await openPage(kWorkedRun);
    await waitForState(page, 'ended');
    for (const [step, ratio] of [1.1, 0.9, 1.25, 1.333, 2, 1].entries()) {
      const height = kBrowser === 'chromium' ? 700 + step : 700;
      await page.setViewport({width: 1000, height, deviceScaleFactor: ratio});
      await page.waitForFunction((wanted) => window.devicePixelRatio.toFixed(3) === wanted.toFixed(3), {}, ratio);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50))));
      const {shown, box, room} = await page.evaluate(() => ({
        shown: window.devicePixelRatio, box: document.getElementById('screen').getBoundingClientRect().toJSON(),
        room: document.getElementById('stage').getBoundingClientRect().toJSON(),
      }));
      const fit = Math.min(room.width, room.height * 4 / 3);
      const widthDevicePx = box.width * shown;
      assert.ok(box.width >= fit * 0.85 && box.width <= fit, `at ${ratio}: ${box.width} wide in a room for ${fit}`);
      assert.ok(Math.abs(widthDevicePx - Math.round(widthDevicePx)) < 0.02,
                `at ${ratio}: ${widthDevicePx} device pixels wide`);
    }
    await page.closeChecked();
  });

  test('changes only as often as the pauses allow', async () => {
    const pauseMs = 250;
    const page = await openPage(`?pause=${pauseMs}`);
    await waitForState(page, 'running');
    const first = await canvasUpdates(page);
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const updates = (await canvasUpdates(page)) - first;
    // A pass holds four pauses, each shown as it begins, and the key poll after it shows the end of
    // the pass: five updates in the time of four pauses.
    const expected = 2000 / pauseMs * 5 / 4;
    assert.ok(updates >= expected / 2 && updates <= expected * 1.5,
              `${updates} canvas updates in 2 s with pauses of ${pauseMs} ms, about ${expected} expected`);
    await page.closeChecked();
  });
});

describe('the keys', () => {
  // What a plain key would do on the page the program's keys must not do; the browser keeps its
  // shortcuts, the function keys and Tab.
  const plainKeys = [' ', 'ArrowDown', 'ArrowUp', 'PageDown', 'End', 'Backspace', '/', 'a'];
  const browserKeys = ['Control+f', 'Control+=', 'Control+l', 'Alt+ArrowRight', 'Meta+a', 'Tab', 'Shift+Tab',
                       'F1', 'F6'];

  test('other keys leave it running; a space ends it with the picture standing', async () => {
    const page = await openPage('?time=12:34:56.78&pause=20');
    await waitForState(page, 'running');
    for (const key of ['a', 'Shift+A', 'Control+c', 'F1', 'ArrowUp', 'Enter', 'Escape', 'Shift+Tab', 'Alt+x',
                       'Backspace', 'Delete', 'Pause']) {
      await pressKey(page, key);
    }
    // A pass with pauses of 20 ms takes about a tenth of a second: every key has been polled by now.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    assert.equal(await pageState(page), 'running');
    await pressKey(page, ' ');
    await waitForState(page, 'ended', 5000);
    const pixels = await canvasPixels(page);
    assert.ok(pixels.some((value, at) => value !== pixels[at % 4]), 'the picture stays on the canvas');
    await page.closeChecked();
  });

  test('fifteen keys wait at most: a space behind them is lost, a space behind fourteen ends it', async () => {
    // Typed at once, between two of the program's looks at the page.
    const typeAtOnce = (page, keys) => page.evaluate((keys) => {
      for (const [key, code] of keys) {
        document.body.dispatchEvent(new KeyboardEvent('keydown', {key, code, bubbles: true, cancelable: true}));
      }
    }, keys);
    const behind = (count) => [...Array(count).fill(['a', 'KeyA']), [' ', 'Space']];
    const page = await openPage('?time=12:34:56.78&pause=20');
    await waitForState(page, 'running');
    await typeAtOnce(page, behind(15));
    // One key a pass, a pass about a tenth of a second: the fifteen are taken by now.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    assert.equal(await pageState(page), 'running');
    await typeAtOnce(page, behind(14));
    await waitForState(page, 'ended', 8000);
    await page.closeChecked();
  });

  test('while it runs, only plain keys lose their default; after the end none does', async () => {
    const page = await openPage('?time=12:34:56.78&pause=20');
    await waitForState(page, 'running');
    for (const key of [...plainKeys.slice(1), ...browserKeys]) {
      await pressKey(page, key);
    }
    const cancelled = (keys) => keys.filter(({cancelled}) => cancelled).map(({key}) => key);
    const running = await typedKeys(page);
    assert.deepEqual(cancelled(running), ['ArrowDown', 'ArrowUp', 'PageDown', 'End', 'Backspace', '/', 'a'],
                     JSON.stringify(running));
    await pressKey(page, ' ');
    await waitForState(page, 'ended', 5000);
    await typedKeys(page);
    for (const key of [...plainKeys, ...browserKeys]) {
      await pressKey(page, key);
    }
    const ended = await typedKeys(page);
    assert.equal(ended.filter(({key}) => key !== 'Control' && key !== 'Alt' && key !== 'Meta' && key !== 'Shift')
                   .length, plainKeys.length + browserKeys.length, JSON.stringify(ended));
    assert.deepEqual(cancelled(ended), [], JSON.stringify(ended));
    await page.closeChecked();
  });

  test('Tab brings the focus to the picture', async () => {
    const page = await openPage('?pause=20');
    await waitForState(page, 'running');
    await pressKey(page, 'Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
    await page.closeChecked();
  });

  test('a click on the picture counts as the space bar', async () => {
    const page = await openPage('?time=12:34:56.78&pause=20');
    await waitForState(page, 'running');
    await page.click('#screen');
    await waitForState(page, 'ended', 5000);
    await page.closeChecked();
  });

  test('a tap on the picture ends it, and on a touch screen the page asks for one', async () => {
    const page = await openPage('?time=12:34:56.78&pause=20', {setUp: (setUp) =>
      setUp.setViewport({width: 400, height: 800, isMobile: true, hasTouch: true})});
    await waitForState(page, 'running');
    // Only chromium makes the emulated touch screen the only pointer; firefox keeps its mouse.
    if (kBrowser === 'chromium') {
      assert.equal(await page.$eval('#status', (status) => status.textContent), 'Tap the picture to end.');
    }
    await page.tap('#screen');
    await waitForState(page, 'ended', 5000);
    await page.closeChecked();
  });
});

describe('reduced motion', () => {
  let still;

  before(async () => {
    still = await launchBrowser(kBrowser, {reducedMotion: true});
  });

  after(async () => {
    await still?.close();
  });

  test('the picture stands still after the lights until the visitor starts it', async () => {
    const page = await openPage('?time=00:00:00.00&pause=0', {on: still});
    await waitForState(page, 'still');
    const updates = await canvasUpdates(page);
    await new Promise((resolve) => setTimeout(resolve, 700));
    assert.equal(await canvasUpdates(page), updates, 'nothing is drawn while it stands still');
    await assertPicture(page, 'midnight-no-pass.png');
    assert.equal(await page.$eval('#start', (start) => start.hidden), false);
    await page.click('#start');
    await waitForState(page, 'running');
    // The star flashes once a pass of four pauses; the pause is at least 170 ms even when 0 is asked.
    const first = await canvasUpdates(page);
    await new Promise((resolve) => setTimeout(resolve, 1360));
    const twinkled = (await canvasUpdates(page)) - first;
    const expected = 1360 / 170 * 5 / 4;
    assert.ok(twinkled >= expected / 2 && twinkled <= expected * 1.5,
              `${twinkled} canvas updates in 1.36 s, about ${expected} expected`);
    await pressKey(page, ' ');
    await waitForState(page, 'ended', 5000);
    await page.closeChecked();
  });

  // Hidden with the focus on it, the start control would drop the focus to the page's body.
  for (const how of ['click', 'Enter']) {
    test(`the focus goes to the picture when the start control, used by ${how}, hides`, async () => {
      const page = await openPage('?pause=0', {on: still});
      await waitForState(page, 'still');
      if (how === 'click') {
        await page.click('#start');
      } else {
        await page.focus('#start');
        await pressKey(page, 'Enter');
      }
      await waitForState(page, 'running');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
      await page.closeChecked();
    });
  }

  test('a space ends a still picture', async () => {
    const page = await openPage('?pause=0', {on: still});
    await waitForState(page, 'still');
    await pressKey(page, ' ');
    await waitForState(page, 'ended', 5000);
    await page.closeChecked();
  });
});

describe('assistive technology', () => {
  test('hears the state in a live region and finds a description of the picture', async () => {
    const page = await openPage('?pause=20');
    await waitForState(page, 'running');
    const {role, pictureRole, label, tabIndex} = await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      return {role: document.getElementById('status').getAttribute('role'), pictureRole: canvas.getAttribute('role'),
              label: canvas.getAttribute('aria-label'), tabIndex: canvas.tabIndex};
    });
    assert.equal(role, 'status');
    assert.equal(pictureRole, 'img');
    assert.match(label, /Christmas tree.*lights that twinkle/);
    assert.equal(tabIndex, 0);
    await page.closeChecked();
  });

  test('a refused page describes no picture', async () => {
    const page = await openPage('?pause=fast');
    await waitForState(page, 'refused');
    assert.match(await page.$eval('#screen', (canvas) => canvas.getAttribute('aria-label')), /^No picture/);
    await page.closeChecked();
  });
});

describe('the address parameters', () => {
  // The refusals one by one are the native tests'; here they reach the page as typed. A refused
  // value is quoted cut to forty characters and isolated (U+2068 ... U+2069), its unseen
  // controls written out, so the message stays a sentence of a few lines, read left to right.
  const quoted = (value) => `'\u2068${value}\u2069'`;
  const refusals = [
    {query: '?time=25:00:00', reason: `bad value ${quoted('25:00:00')} for time: expected a time of day HH:MM:SS.CC`},
    {query: '?time=12:34:56.78&colours=16', reason: `unknown parameter ${quoted('colours')}`},
    {query: '?pause=+5', reason: `bad value ${quoted('+5')} for pause`},
    {query: '?time=12:34:56.78%00garbage', reason: `bad value ${quoted('12:34:56.78\u2400garbage')} for time`},
    {query: `?pause=${'x'.repeat(1000)}`, reason: `bad value ${quoted(`${'x'.repeat(40)}\u2026`)} for pause`},
    {query: '?passes=%E2%80%AE3', reason: `bad value ${quoted('<U+202E>3')} for passes: expected`},
    {query: '?passes=3&pause=%E2%81%A9%D7%A9', reason: `bad value ${quoted('<U+2069>\u05E9')} for pause: expected`},
    // Too long to reach the program at all: its arguments go onto a stack of 256 KB.
    {query: `?pause=${'9'.repeat(100000)}`, reason: 'the address\'s parameters are 100006 characters long'},
    {query: `?pause=${'9'.repeat(262000)}`, reason: 'the address\'s parameters are 262006 characters long'},
  ];
  for (const {query, reason} of refusals) {
    test(`${query.slice(0, 40)} is refused with a short message in the window and nothing is drawn`, async () => {
      const page = await openPage(query);
      await page.setViewport({width: 1024, height: 768});
      await waitForState(page, 'refused');
      const {text, box, width, height, pageHeight} = await page.$eval('#status', (status) => ({
        text: status.textContent, box: status.getBoundingClientRect().toJSON(), width: window.innerWidth,
        height: window.innerHeight, pageHeight: document.documentElement.scrollHeight,
      }));
      assert.ok(text.includes(reason), text);
      assert.ok(text.length < 200, `${text.length} characters: ${text.slice(0, 300)}`);
      assert.ok(box.left >= 0 && box.right <= width, `the message spans ${box.left} to ${box.right} of ${width}`);
      assert.ok(box.bottom <= height && pageHeight <= height,
                `the message ends at ${box.bottom}, the page at ${pageHeight}, of ${height}`);
      assert.equal(await page.$eval('#screen', (canvas) => canvas.dataset.firstFrameMs ?? null), null);
      assert.ok((await canvasPixels(page)).every((value) => value === 0), 'the canvas stays blank');
      await page.closeChecked();
    });
  }
});

describe('the page in its window', () => {
  // Each state with the most text under the picture it can have.
  const states = [
    {state: 'running', query: '?pause=20'},
    {state: 'ended', query: kWorkedRun},
    {state: 'still', query: '?pause=0', reducedMotion: true},
    {state: 'refused', query: `?pause=${'x'.repeat(500)}`},
    {state: 'reporting', query: kWorkedRun, noCanvas: true},
  ];
  const windows = [
    {name: 'a desktop', width: 1024, height: 768},
    {name: 'a small window', width: 640, height: 480},
    {name: 'a phone upright', width: 360, height: 640, isMobile: true, hasTouch: true},
    {name: 'a phone on its side', width: 640, height: 360, isMobile: true, hasTouch: true},
  ];
  let still;

  before(async () => {
    still = await launchBrowser(kBrowser, {reducedMotion: true});
  });

  after(async () => {
    await still?.close();
  });

  for (const {state, query, reducedMotion, noCanvas} of states) {
    test(`${state}: the picture and every line under it fit the window, which never scrolls`, async () => {
      const noDrawing = (setUp) =>
        setUp.evaluateOnNewDocument(() => { HTMLCanvasElement.prototype.getContext = () => null; });
      const page = await openPage(query, {on: reducedMotion ? still : browser, setUp: noCanvas ? noDrawing : undefined});
      await waitForState(page, state);
      for (const size of windows) {
        await page.setViewport(size);
        // The page aligns the picture on the resize that follows.
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50))));
        const shown = await page.evaluate(() => {
          const lowest = [...document.querySelectorAll('main > *:not(.unseen)')]
            .filter((element) => element.getClientRects().length > 0)
            .map((element) => element.getBoundingClientRect().bottom);
          return {width: innerWidth, height: innerHeight, pageWidth: document.documentElement.scrollWidth,
                  pageHeight: document.documentElement.scrollHeight, lowest: Math.max(...lowest),
                  box: document.getElementById('screen').getBoundingClientRect().toJSON()};
        });
        const said = `in ${size.name}: ${JSON.stringify(shown)}`;
        assert.ok(shown.pageWidth <= shown.width && shown.pageHeight <= shown.height, `the page scrolls ${said}`);
        assert.ok(shown.lowest <= shown.height, `the text is cut ${said}`);
        assert.ok(shown.box.width >= 160 && shown.box.top >= 0 && shown.box.left >= 0 &&
                  shown.box.right <= shown.width, `the picture does not fit ${said}`);
      }
      await page.closeChecked();
    });
  }
});

describe('a run-time error', () => {
  test('without a canvas that draws, the report stands under it exactly as its bytes say', async () => {
    const page = await openPage(kWorkedRun, {setUp: (setUp) =>
      setUp.evaluateOnNewDocument(() => { HTMLCanvasElement.prototype.getContext = () => null; })});
    const report = '\r\nIllegal function call in module GLIMMER3 at address 0000:0000\r\n' +
                   '\r\nHit any key to return to system';
    await page.waitForFunction((text) => document.getElementById('output').textContent === text, {}, report);
    // Keys typed before the prompt has stood a moment are thrown away; this one comes after it.
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.notEqual(await pageState(page), 'ended');
    await pressKey(page, 'x');
    await waitForState(page, 'ended');
    assert.equal(await page.$eval('#output', (output) => output.textContent), report + '\r\n');
    await page.closeChecked();
  });
});

describe('the site', () => {
  // Served as it is, the directory shows nothing of the build that made it.
  test('holds the page and nothing else', () => {
    assert.deepEqual(readdirSync(siteDirectory()), ['index.html']);
  });
});

describe('the budgets', () => {
  test('the page comes to at most 65 KB gzipped', () => {
    const bytes = gzipSync(readFileSync(path.join(siteDirectory(), 'index.html')), {level: 9}).length;
    console.log(`gzipped: index.html ${bytes} B`);
    assert.ok(bytes <= kGzippedBudgetBytes, `${bytes} bytes gzipped`);
  });
});

describe('the icon', () => {
  test('the page carries the program\'s 32 px icon, and the browser loads it', async () => {
    const page = await openPage('?passes=0');
    const size = await page.evaluate(async () => {
      const image = new Image();
      image.src = document.querySelector('link[rel="icon"]').href;
      await image.decode();
      return [image.naturalWidth, image.naturalHeight];
    });
    assert.deepEqual(size, [32, 32]);
    await page.close();
  });
});

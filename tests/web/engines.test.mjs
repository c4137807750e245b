// The page in the engine GLIMMER_BROWSER names (chromium, firefox or webkit), at the device pixel
// ratios visitors have, set the way each engine really takes them (see engines.mjs): at each, the
// exact picture on a canvas of 4:3 inside the window, its edges unblended with the page; then, at
// a ratio of 1, a space, a click, axe-core's rules and the refusals of a very long and of a
// bidirectional value. Every page must log no console error and throw no exception.

import assert from 'node:assert/strict';
import {createRequire} from 'node:module';
import {mkdirSync, readFileSync} from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {after, before, describe, test} from 'node:test';

import {PNG} from 'pngjs';

import {kLeastChromiumFactor, kProblemWatch, startEngine, waitForStateOn, waitOn} from './engines.mjs';
import {kScreenHeightPx, kScreenWidthPx, serveSite, siteDirectory} from './harness.mjs';
import {canvasMismatch} from './picture-check.mjs';

const kEngine = process.env.GLIMMER_BROWSER ?? 'chromium';
const kWorkedRun = '?time=12:34:56.78&passes=3&pause=0';
const kGolden = 'worked-seed-3-passes.png';
// Zoom levels from 33 % to 300 % and the usual screens; WebKitGTK scales by whole numbers only.
const kFractionalRatios = [0.33, 0.67, 0.8, 0.9, 1, 1.1, 1.2, 1.25, 1.333, 1.5, 2, 3];
const kRatios = kEngine === 'webkit' ? [1, 2, 3] : kFractionalRatios;
// The picture takes at least this share of the room above its status line.
const kLeastShare = 0.85;

let site;

before(async () => {
  site = await serveSite(siteDirectory(), {prelude: kProblemWatch});
});

after(async () => {
  await site?.close();
});

async function withEngine(ratio, body) {
  const engine = await startEngine(kEngine, ratio);
  try {
    await body(engine);
  } finally {
    await engine.close();
  }
}

async function openChecked(engine, query) {
  const tab = await engine.open(site.url(query));
  tab.closeChecked = async () => {
    const problems = await tab.problems();
    await tab.close();
    assert.deepEqual(problems, [], problems.join('\n'));
  };
  return tab;
}

function goldenColours() {
  const golden = PNG.sync.read(readFileSync(new URL(`../golden/${kGolden}`, import.meta.url)));
  const colours = new Set(['0,0,0']);
  for (let at = 0; at < golden.data.length; at += 4) {
    colours.add(golden.data.subarray(at, at + 3).join(','));
  }
  return colours;
}

// The canvas's own pixels, as a script on the page reads them.
async function canvasRgba(tab) {
  const encoded = await tab.evaluate(() => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let at = 0; at < data.length; at += 0x8000) {
      text += String.fromCharCode(...data.subarray(at, at + 0x8000));
    }
    return btoa(text);
  });
  return new Uint8Array(Buffer.from(encoded, 'base64'));
}

function layoutOf(tab) {
  return tab.evaluate(() => ({
    ratio: window.devicePixelRatio, width: window.innerWidth, height: window.innerHeight,
    pageWidth: document.documentElement.scrollWidth, pageHeight: document.documentElement.scrollHeight,
    box: document.getElementById('screen').getBoundingClientRect().toJSON(),
    room: document.getElementById('stage').getBoundingClientRect().toJSON(),
  }));
}

// Colours in the canvas and a frame of two device pixels around it that are neither the
// picture's nor the page's: where an edge off the device pixels blends the two.
function strays(shot, box, scale, colours) {
  const [left, top] = [Math.floor(box.left * scale) - 2, Math.floor(box.top * scale) - 2];
  const [right, bottom] = [Math.ceil(box.right * scale) + 2, Math.ceil(box.bottom * scale) + 2];
  const found = [];
  for (let y = Math.max(0, top); y < Math.min(shot.height, bottom) && found.length < 5; ++y) {
    for (let x = Math.max(0, left); x < Math.min(shot.width, right) && found.length < 5; ++x) {
      const at = (y * shot.width + x) * 4;
      const colour = Array.from(shot.data.subarray(at, at + 3)).join(',');
      if (!colours.has(colour)) {
        found.push(`(${x}, ${y}) ${colour}`);
      }
    }
  }
  return found;
}

describe(`the picture in ${kEngine}`, () => {
  const colours = goldenColours();
  for (const ratio of kRatios) {
    test(`at a device pixel ratio of ${ratio} is exact, at 4:3, inside the window, its edges unblended`, async () => {
      await withEngine(ratio, async (engine) => {
        const tab = await openChecked(engine, kWorkedRun);
        await waitForStateOn(tab, 'ended');
        const kept = `${siteDirectory()}-actual`;
        mkdirSync(kept, {recursive: true});
        const keptAs = path.join(kept, `${kEngine}-${ratio}-${path.parse(kGolden).name}.actual.ppm`);
        const mismatch = canvasMismatch(await canvasRgba(tab), kScreenWidthPx, kScreenHeightPx,
                                        fileURLToPath(new URL(`../golden/${kGolden}`, import.meta.url)), keptAs);
        assert.equal(mismatch, null, mismatch);

        const {ratio: shownRatio, width, height, pageWidth, pageHeight, box, room} = await layoutOf(tab);
        const said = JSON.stringify({shownRatio, width, height, box, room});
        // Chromium takes a ratio below 0.5 only as an emulated one (see engines.mjs); Firefox
        // rounds a ratio to whole 60ths of a CSS pixel.
        assert.ok(Math.abs(shownRatio - ratio) <= ratio * 0.05, `the ratio asked did not take: ${said}`);
        assert.ok(box.width > 0 && Math.abs(box.width * 3 / 4 - box.height) * shownRatio < 1, `not at 4:3: ${said}`);
        const fit = Math.min(room.width, room.height * 4 / 3);
        assert.ok(box.width >= fit * kLeastShare, `${box.width} wide in a room for ${fit}: ${said}`);
        assert.ok(box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height, `outside: ${said}`);
        assert.ok(pageWidth <= width && pageHeight <= height, `the page scrolls: ${pageWidth} x ${pageHeight}`);

        // Chromium's emulation below 0.5 draws the page at 1 and shrinks the whole screenshot,
        // blending every edge: there only the layout is the browser's own.
        if (kEngine === 'chromium' && ratio < kLeastChromiumFactor) {
          await tab.closeChecked();
          return;
        }
        const shot = PNG.sync.read(await tab.screenshot());
        const found = strays(shot, box, shot.width / width, colours);
        assert.deepEqual(found, [], `colours of neither the picture nor the page at ${found.join('; ')}`);
        await tab.closeChecked();
      });
    });
  }
});

describe(`the page in ${kEngine}`, () => {
  let engine;

  before(async () => {
    engine = await startEngine(kEngine, 1);
  });

  after(async () => {
    await engine?.close();
  });

  test('a space is heard at once and ends the picture after the pass under way', async () => {
    // A pass of four pauses of two seconds: the page says at once what the program does only when
    // the pass has ended, seconds later.
    const tab = await openChecked(engine, '?time=12:34:56.78&pause=2000');
    await waitForStateOn(tab, 'running');
    await tab.evaluate(() => {
      const status = document.getElementById('status');
      window.glimmerStates = [];
      new MutationObserver(() => window.glimmerStates.push(
        {state: status.dataset.state, text: status.textContent, atMs: performance.now()}))
        .observe(status, {attributes: true, childList: true, characterData: true, subtree: true});
    });
    await tab.press(' ');
    await waitForStateOn(tab, 'ended', 20000);
    const states = await tab.evaluate(() => window.glimmerStates);
    const ending = states.find(({state}) => state === 'ending');
    const ended = states.find(({state}) => state === 'ended');
    assert.ok(ending && ending.text === 'The picture ends after this pass.', JSON.stringify(states));
    assert.ok(ended.atMs - ending.atMs > 2000, `heard only ${ended.atMs - ending.atMs} ms before the end`);
    await tab.closeChecked();
  });

  test('a click on the picture ends it', async () => {
    const tab = await openChecked(engine, '?time=12:34:56.78&pause=20');
    await waitForStateOn(tab, 'running');
    await tab.click('#screen');
    await waitForStateOn(tab, 'ended', 5000);
    await tab.closeChecked();
  });

  // WCAG 2.x A and AA and axe's best practices, running and refused.
  for (const [query, state] of [['?pause=20', 'running'], ['?pause=fast', 'refused']]) {
    test(`axe-core finds no violation on the ${state} page`, async () => {
      const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
      const tab = await openChecked(engine, query);
      await waitForStateOn(tab, state);
      const violations = await tab.evaluate(async (source) => {
        const script = document.createElement('script');
        script.textContent = source;
        document.head.append(script);
        const results = await window.axe.run(document, {runOnly: {type: 'tag', values: [
          'wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice']}});
        return results.violations.map(({id, nodes}) => `${id}: ${nodes.map(({target}) => target.join(' ')).join(', ')}`);
      }, axeSource);
      assert.deepEqual(violations, []);
      await tab.closeChecked();
    });
  }

  const refusals = [
    {what: 'a value of 262,000 characters', query: `?pause=${'9'.repeat(262000)}`,
     says: 'the address\'s parameters are 262006 characters long'},
    {what: 'a right-to-left override', query: '?passes=%E2%80%AE3',
     says: 'bad value \'\u2068<U+202E>3\u2069\' for passes: expected'},
  ];
  for (const {what, query, says} of refusals) {
    test(`${what} is refused in a short message that reads left to right`, async () => {
      const tab = await openChecked(engine, query);
      await waitForStateOn(tab, 'refused');
      const text = await tab.evaluate(() => document.getElementById('status').textContent);
      assert.ok(text.includes(says) && text.length < 200, text.slice(0, 300));
      const {width, height, pageWidth, pageHeight} = await layoutOf(tab);
      assert.ok(pageWidth <= width && pageHeight <= height, `the page scrolls: ${pageWidth} x ${pageHeight}`);
      await tab.closeChecked();
    });
  }
});

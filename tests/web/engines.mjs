// One way to drive the page in each of the three browser engines at a device pixel ratio of its
// own: Debian's chromium (a real --force-device-scale-factor) and firefox-esr (its
// layout.css.devPixelsPerPx) through puppeteer-core, and WebKitGTK's MiniBrowser through
// Debian's WebKitWebDriver under an Xvfb of its own (GDK_SCALE, whole ratios only). Each engine
// gives tabs with the same few calls: evaluate, click, press, screenshot, and what went wrong on
// the page (console errors and uncaught exceptions).

import {spawn} from 'node:child_process';
import {existsSync, readdirSync} from 'node:fs';
import path from 'node:path';
import net from 'node:net';

import puppeteer from 'puppeteer-core';

import {findBrowser} from './harness.mjs';

export const kWindowWidthPx = 1024;
export const kWindowHeightPx = 768;

// The first of the page's scripts on a served page: it notes console errors and uncaught
// exceptions where the driver itself cannot see them (WebDriver has no console).
export const kProblemWatch = `<script>
  window.glimmerProblems = [];
  const logError = console.error;
  console.error = (...args) => { window.glimmerProblems.push('console error: ' + args.join(' ')); logError(...args); };
  window.addEventListener('error', (event) => window.glimmerProblems.push('uncaught: ' + event.message));
  window.addEventListener('unhandledrejection', (event) => window.glimmerProblems.push('uncaught: ' + event.reason));
</script>`;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Debian keeps WebKitGTK's own small browser beside the library, under the machine's triplet.
function miniBrowser() {
  for (const triplet of readdirSync('/usr/lib')) {
    for (const version of ['webkit2gtk-4.1', 'webkit2gtk-4.0']) {
      const candidate = path.join('/usr/lib', triplet, version, 'MiniBrowser');
      if (existsSync(candidate)) {
        return candidate;
      }
    }
  }
  return null;
}

// --- puppeteer: chromium and firefox ------------------------------------------------------------

function puppeteerOptions(name, ratio) {
  const size = `${kWindowWidthPx},${kWindowHeightPx}`;
  if (name === 'chromium') {
    return {
      browser: 'chrome',
      args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
             '--disable-sync', `--force-device-scale-factor=${ratio}`, `--window-size=${size}`,
             // The sandbox cannot start as root; an ordinary user keeps it.
             ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
    };
  }
  return {
    browser: 'firefox',
    args: [`--width=${kWindowWidthPx}`, `--height=${kWindowHeightPx}`],
    extraPrefsFirefox: {'layout.css.devPixelsPerPx': String(ratio)},
  };
}

// Chromium takes --force-device-scale-factor down to 0.5; below it, only its emulation.
export const kLeastChromiumFactor = 0.5;

async function puppeteerEngine(name, ratio) {
  const emulated = name === 'chromium' && ratio < kLeastChromiumFactor;
  // No emulated viewport: the window's own size and the real ratio.
  const browser = await puppeteer.launch({
    executablePath: findBrowser(name), headless: true, defaultViewport: null,
    ...puppeteerOptions(name, emulated ? 1 : ratio),
  });
  return {
    async open(url) {
      const page = await browser.newPage();
      const problems = [];
      page.on('console', (message) => {
        if (message.type() === 'error') {
          problems.push(`console error: ${message.text()}`);
        }
      });
      page.on('pageerror', (error) => problems.push(`uncaught: ${error.message ?? error}`));
      if (emulated) {
        const [width, height] = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
        await page.setViewport({width, height, deviceScaleFactor: ratio});
      }
      await page.goto(url);
      return {
        evaluate: (fn, ...args) => page.evaluate(fn, ...args),
        click: (selector) => page.click(selector),
        press: (key) => page.keyboard.press(key),
        screenshot: async () => Buffer.from(await page.screenshot({type: 'png'})),
        problems: async () => problems,
        close: () => page.close(),
      };
    },
    close: () => browser.close(),
  };
}

// --- WebDriver: WebKitGTK -----------------------------------------------------------------------

function unusedPort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
  });
}

// An Xvfb on a display it chooses itself (-displayfd), so that several runs never meet.
function startXvfb() {
  return new Promise((resolve, reject) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                       {stdio: ['ignore', 'ignore', 'ignore', 'pipe']});
    let said = '';
    xvfb.on('error', reject);
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended with ${code} before it gave its display`)));
    xvfb.stdio[3].on('data', (data) => {
      said += data;
      if (said.includes('\n')) {
        resolve({display: `:${said.trim()}`, stop: () => xvfb.kill()});
      }
    });
  });
}

const kElement = 'element-6066-11e4-a52e-4f735466cecf';

async function webDriverEngine(ratio) {
  if (!miniBrowser()) {
    throw new Error('WebKitGTK\'s MiniBrowser is not installed (Debian package libwebkit2gtk-4.1-0)');
  }
  const xvfb = await startXvfb();
  const port = await unusedPort();
  const driver = spawn('WebKitWebDriver', ['--host=127.0.0.1', `--port=${port}`], {
    stdio: 'ignore', env: {...process.env, DISPLAY: xvfb.display, GDK_SCALE: String(ratio), GDK_BACKEND: 'x11'},
  });
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, route, body) => {
    const response = await fetch(base + route, {
      method, headers: {'Content-Type': 'application/json'}, body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) {
      throw new Error(`WebDriver ${method} ${route}: ${answer.value?.error}: ${answer.value?.message}`);
    }
    return answer.value;
  };
  const stop = () => {
    driver.kill();
    xvfb.stop();
  };
  try {
    for (let tries = 0; ; ++tries) {
      try {
        await call('GET', '/status');
        break;
      } catch (error) {
        if (tries === 100) {
          throw error;
        }
        await sleep(50);
      }
    }
    const {sessionId} = await call('POST', '/session', {capabilities: {alwaysMatch: {
      browserName: 'MiniBrowser',
      'webkitgtk:browserOptions': {binary: miniBrowser(), args: ['--automation']},
    }}});
    const session = `/session/${sessionId}`;
    await call('POST', `${session}/window/rect`, {width: kWindowWidthPx, height: kWindowHeightPx});
    return {
      async open(url) {
        await call('POST', `${session}/url`, {url});
        const find = (selector) => call('POST', `${session}/element`, {using: 'css selector', value: selector});
        return {
          evaluate: (fn, ...args) =>
            call('POST', `${session}/execute/async`, {
              script: `const done = arguments[arguments.length - 1];
                       Promise.resolve((${fn}).apply(null, Array.from(arguments).slice(0, -1))).then(done,
                         (error) => done({glimmerThrew: String(error)}));`,
              args,
            }).then((value) => {
              if (value?.glimmerThrew) {
                throw new Error(value.glimmerThrew);
              }
              return value;
            }),
          click: async (selector) => call('POST', `${session}/element/${(await find(selector))[kElement]}/click`, {}),
          press: (key) => call('POST', `${session}/actions`, {actions: [{type: 'key', id: 'keys', actions: [
            {type: 'keyDown', value: key}, {type: 'keyUp', value: key}]}]}),
          screenshot: async () => Buffer.from(await call('GET', `${session}/screenshot`), 'base64'),
          problems: () => call('POST', `${session}/execute/sync`, {script: 'return window.glimmerProblems ?? []', args: []}),
          close: async () => {},
        };
      },
      async close() {
        await call('DELETE', session).catch(() => {});
        stop();
      },
    };
  } catch (error) {
    stop();
    throw error;
  }
}

// An engine showing the page at the device pixel ratio asked for.
export function startEngine(name, ratio) {
  return name === 'webkit' ? webDriverEngine(ratio) : puppeteerEngine(name, ratio);
}

// Waits until fn, evaluated on the tab, returns true.
export async function waitOn(tab, fn, arg, timeoutMs = 10000, what = String(fn)) {
  const until = Date.now() + timeoutMs;
  while (!(await tab.evaluate(fn, arg))) {
    if (Date.now() > until) {
      throw new Error(`waited ${timeoutMs} ms for ${what}`);
    }
    await sleep(20);
  }
}

export function waitForStateOn(tab, state, timeoutMs = 10000) {
  return waitOn(tab, (wanted) => document.getElementById('status').dataset.state === wanted, state, timeoutMs,
                `the state ${state}`);
}

// What the page tests and the measurements share: the built page, served from 127.0.0.1 by a small
// server of their own or opened from the disk, and the distribution's chromium or firefox-esr driven
// headless through puppeteer-core (the DevTools protocol for chromium, WebDriver BiDi for firefox).

import {accessSync, constants, readFileSync} from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {pathToFileURL} from 'node:url';

import puppeteer from 'puppeteer-core';

// Each browser the tests know: where the distribution puts it and how puppeteer starts it.
const kBrowsers = {
  chromium: {
    names: ['chromium', 'chromium-browser'],
    options: (reducedMotion) => ({
      browser: 'chrome',
      args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
             '--disable-sync', ...(reducedMotion ? ['--force-prefers-reduced-motion'] : []),
             // The sandbox cannot start as root; an ordinary user keeps it.
             ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
    }),
  },
  firefox: {
    names: ['firefox-esr', 'firefox'],
    options: (reducedMotion) => ({
      browser: 'firefox',
      extraPrefsFirefox: reducedMotion ? {'ui.prefersReducedMotion': 1} : {},
    }),
  },
};

export const kScreenWidthPx = 640;
export const kScreenHeightPx = 350;

export function findOnPath(names) {
  for (const directory of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(directory, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here; look further
      }
    }
  }
  return null;
}

export function browserNames() {
  return Object.keys(kBrowsers);
}

export function findBrowser(name) {
  return findOnPath(kBrowsers[name].names);
}

// The directory that holds index.html.
export function siteDirectory() {
  const directory = process.env.GLIMMER_WEB_DIR;
  if (!directory) {
    throw new Error('GLIMMER_WEB_DIR must name the directory of the built page');
  }
  return directory;
}

export function pageFileUrl(query = '') {
  return pathToFileURL(path.join(siteDirectory(), 'index.html')).href + query;
}

// Serves index.html of one directory, and nothing else, from an unused port on 127.0.0.1. Its
// addresses may be as long as the browsers' (2 MB), for the parameters the page itself refuses.
// A prelude goes in as the page's first script.
export async function serveSite(directory, {prelude = ''} = {}) {
  const server = http.createServer({maxHeaderSize: 4 << 20}, (request, response) => {
    const name = new URL(request.url, 'http://127.0.0.1').pathname;
    if (name !== '/' && name !== '/index.html') {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store'})
      .end(readFileSync(path.join(directory, 'index.html'), 'utf8').replace('<meta charset="utf-8">',
                                                                         `<meta charset="utf-8">${prelude}`));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const {port} = server.address();
  return {
    url: (query = '') => `http://127.0.0.1:${port}/index.html${query}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

export function launchBrowser(name, {reducedMotion = false} = {}) {
  return puppeteer.launch({
    executablePath: findBrowser(name), headless: true, ...kBrowsers[name].options(reducedMotion),
  });
}

// The state the page shows under the canvas: loading, running, still, ended, refused or failed.
export function pageState(page) {
  return page.$eval('#status', (status) => status.dataset.state);
}

export async function waitForState(page, state, timeoutMs = 10000) {
  await page.waitForFunction((wanted) => document.getElementById('status').dataset.state === wanted,
                             {timeout: timeoutMs, polling: 20}, state);
}

// Presses a key as puppeteer names it, with the modifiers before a '+' held: 'Control+f'.
export async function pressKey(page, combination) {
  const parts = combination === '+' ? ['+'] : combination.split('+');
  const key = parts.pop();
  for (const modifier of parts) {
    await page.keyboard.down(modifier);
  }
  await page.keyboard.press(key);
  for (const modifier of parts.reverse()) {
    await page.keyboard.up(modifier);
  }
}

// The canvas's RGBA pixels, read back as a script on the page sees them.
export async function canvasPixels(page) {
  const encoded = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const kChunk = 0x8000;
    let text = '';
    for (let at = 0; at < data.length; at += kChunk) {
      text += String.fromCharCode(...data.subarray(at, at + kChunk));
    }
    return btoa(text);
  });
  return new Uint8Array(Buffer.from(encoded, 'base64'));
}

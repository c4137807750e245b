// What the page tests and the measurements share: the built page served from 127.0.0.1 by a small
// server of their own, and Debian's chromium driven headless through playwright-core.

import {accessSync, constants, readFileSync} from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import {chromium} from 'playwright-core';

const kBrowserNames = ['chromium', 'chromium-browser'];
const kBrowserFlags = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                       '--disable-component-update', '--disable-sync'];
const kContentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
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

export function findBrowser() {
  return findOnPath(kBrowserNames);
}

// The directory that holds glimmer.js, glimmer.wasm and index.html.
export function siteDirectory() {
  const directory = process.env.GLIMMER_WEB_DIR;
  if (!directory) {
    throw new Error('GLIMMER_WEB_DIR must name the directory of the built page');
  }
  return directory;
}

// Serves the files of one directory, nothing above it, from an unused port on 127.0.0.1.
export async function serveSite(directory) {
  const server = http.createServer((request, response) => {
    const name = path.basename(new URL(request.url, 'http://127.0.0.1').pathname) || 'index.html';
    const type = kContentTypes[path.extname(name)];
    let body;
    try {
      body = type ? readFileSync(path.join(directory, name)) : null;
    } catch {
      body = null;
    }
    if (body === null) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {'Content-Type': type, 'Cache-Control': 'no-store'}).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const {port} = server.address();
  return {
    url: (query = '') => `http://127.0.0.1:${port}/index.html${query}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

export function launchBrowser() {
  return chromium.launch({executablePath: findBrowser(), headless: true, args: kBrowserFlags});
}

// The state the page shows under the canvas: loading, running, ended, refused or failed.
export function pageState(page) {
  return page.locator('#status').getAttribute('data-state');
}

export async function waitForState(page, state, timeoutMs = 10000) {
  await page.waitForFunction((wanted) => document.getElementById('status').dataset.state === wanted, state,
                             {timeout: timeoutMs});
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

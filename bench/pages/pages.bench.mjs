#!/usr/bin/env node
// Page benchmark in browser mode (headless Debian Chromium): start to overview drawn, the
// actions that only draw (to the next frame) and the changes that save (to their toast,
// with the longest main-thread task meanwhile), at three sizes in one run: the sample,
// 500 racks / 20,000 devices and 2,500 racks / 100,000 devices. Prints min and median.
//   node bench/pages/pages.bench.mjs [--runs N] [--sizes sample,500,2500]
import http from 'node:http';
import os from 'node:os';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { frontendRoot, launchBrowser } from '../../tests/e2e/harness.mjs';
import { generateWorkspace } from '../../tools/generate-workspace.mjs';
import { PAGE_SCENARIO } from './page-scenario.js';
import { SIZES, printFigures } from './sizes.mjs';

const { values } = parseArgs({
  options: { runs: { type: 'string', default: '5' }, sizes: { type: 'string', default: 'sample,500,2500' } },
});
const runs = Number(values.runs);

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png' };

// The pages, and the Workspace of the size being measured at /bench-workspace.json.
function startServer(workspaceText) {
  const server = http.createServer(async (request, response) => {
    const urlPath = new URL(request.url, 'http://localhost').pathname;
    if (urlPath === '/bench-workspace.json') {
      response.writeHead(200, { 'content-type': 'application/json' }).end(workspaceText.value);
      return;
    }
    const file = path.resolve(frontendRoot, urlPath === '/' ? 'index.html' : urlPath.slice(1));
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function waitReady(page) {
  await page.waitForFunction(() => document.documentElement.dataset.startup === 'ready'
    && performance.getEntriesByName('overview-drawn').length > 0, null, { timeout: 120000 });
}

// Stores the Workspace through the app's own save, so it is kept as the app keeps it.
async function storeWorkspace(page) {
  await page.evaluate(async () => {
    const storage = await import('/app/storage.js');
    const workspace = await (await fetch('/bench-workspace.json')).json();
    storage.adoptRestoredState(workspace);
    await storage.saveState();
  });
}

async function measureSize(browser, server, workspaceText, size) {
  workspaceText.value = size.racks ? JSON.stringify(generateWorkspace({ racks: size.racks, devices: size.devices, seed: 7 })) : '';
  const context = await browser.newContext({ viewport: { width: 1440, height: 920 } });
  const page = await context.newPage();
  const url = `http://127.0.0.1:${server.address().port}/`;
  await page.goto(url);
  await waitReady(page);
  if (size.racks) await storeWorkspace(page);
  const samples = [];
  for (let run = 0; run < runs; run += 1) {
    await page.reload();
    await waitReady(page);
    samples.push(await page.evaluate(`(async () => { ${PAGE_SCENARIO} })()`));
  }
  await context.close();
  return samples;
}

const browser = await launchBrowser();
const workspaceText = { value: '' };
const server = await startServer(workspaceText);
console.log(`browser mode, ${runs} runs per size; load average before: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
try {
  for (const size of SIZES.filter((item) => values.sizes.split(',').includes(item.key))) {
    printFigures(`browser ${size.label}`, await measureSize(browser, server, workspaceText, size));
  }
} finally {
  await browser.close();
  server.close();
}
console.log(`load average after: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);

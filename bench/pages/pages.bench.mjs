#!/usr/bin/env node
// Page benchmark in browser mode (headless Debian Chromium): start to overview drawn, the
// actions that only draw (to the next frame) and the changes that save (to their toast,
// with the longest main-thread task meanwhile), at three sizes in one run: the sample,
// 500 racks / 20,000 devices and 2,500 racks / 100,000 devices. Prints min and median.
//   node bench/pages/pages.bench.mjs [--runs N] [--sizes sample,500,2500]
import os from 'node:os';
import { parseArgs } from 'node:util';
import { launchBrowser } from '../../tests/e2e/harness.mjs';
import { startServer, waitReady, storeWorkspace } from './page-server.mjs';
import { generateWorkspace } from '../../tools/generate-workspace.mjs';
import { PAGE_SCENARIO } from './page-scenario.js';
import { SIZES, printFigures } from './sizes.mjs';

const { values } = parseArgs({
  options: { runs: { type: 'string', default: '5' }, sizes: { type: 'string', default: 'sample,500,2500' } },
});
const runs = Number(values.runs);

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

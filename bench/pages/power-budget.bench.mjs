#!/usr/bin/env node
// Power and weight figures in browser mode (headless Debian Chromium), at the sample, 500
// racks / 20,000 devices and 2,500 racks / 100,000 devices, each with one full 48U rack
// (72 devices, two 0U strips on each rail) put first: the rack detail's panel built for
// that rack, the rack chosen (the whole detail, to the next frame), the overview's tile
// over every rack with nothing kept and with every rack kept, and the overview shown after
// a change to one rack (to the next frame). Prints min and median over the runs.
//   node bench/pages/power-budget.bench.mjs [--runs N] [--sizes sample,500,2500]
import os from 'node:os';
import { parseArgs } from 'node:util';
import { launchBrowser } from '../../tests/e2e/harness.mjs';
import { generateWorkspace } from '../../tools/generate-workspace.mjs';
import { sampleState } from '../../src/frontend/domain/index.js';
import { startServer, waitReady, storeWorkspace } from './page-server.mjs';
import { SIZES, printFigures } from './sizes.mjs';

const { values } = parseArgs({
  options: { runs: { type: 'string', default: '10' }, sizes: { type: 'string', default: 'sample,500,2500' } },
});
const runs = Number(values.runs);

function strip(id, feed, railPosition) {
  return {
    id, assetTag: id, hostname: '', category: 'pdu', manufacturer: 'APC', model: 'Rack PDU 2G', mountingStyle: 'zeroU',
    railPosition, side: 'Rear', heightU: 0, startU: 0, depthMM: 80, weightKG: 5.5, maximumPowerWatts: 11000,
    notes: `Feed ${feed}`, blades: [],
  };
}

// 48 1U servers at the front and 24 2U units at the rear, each fed from an A and a B strip.
function fullRack() {
  const devices = [strip('FULL-PDU-A1', 'A', 'Left'), strip('FULL-PDU-B1', 'B', 'Left'),
    strip('FULL-PDU-A2', 'A', 'Right'), strip('FULL-PDU-B2', 'B', 'Right')];
  const add = (side, startU, heightU, n) => devices.push({
    id: `full-${side}-${startU}`, assetTag: `FULL-${side}-${startU}`, hostname: `full-${n}`, category: 'server',
    manufacturer: 'Dell', model: 'PowerEdge R660', side, startU, heightU, depthMM: 772, weightKG: heightU * 18,
    maximumPowerWatts: heightU * 700, numberOfPSUs: 2, mountingStyle: 'rack', railPosition: 'Left',
    powerAPDU: `FULL-PDU-A${1 + (n % 2)}`, powerAOutlet: String(n), powerBPDU: `FULL-PDU-B${1 + (n % 2)}`, powerBOutlet: String(n),
    blades: [],
  });
  for (let u = 1; u <= 48; u += 1) add('Front', u, 1, u);
  for (let u = 1; u <= 47; u += 2) add('Rear', u, 2, 48 + u);
  return {
    id: 'rack-full-48', name: 'FULL-48U', units: 48, depth: 1200, frontOffset: 75, rearOffset: 75, maximumWeightKG: 1500,
    notes: '', devices, updatedAt: '2030-01-01T00:00:00.000Z',
  };
}

function workspaceFor(size) {
  const workspace = size.racks
    ? generateWorkspace({ racks: size.racks, devices: size.devices, seed: 7 })
    : sampleState(new Date());
  workspace.racks.unshift(fullRack());
  return workspace;
}

// Runs inside the page once start-up is done and the overview is shown.
async function measureInPage(rounds) {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const { powerPanel, budgetTile } = await import('/app/power-panel.js');
  const store = await import('/app/store.js');
  const full = store.rackById('rack-full-48');
  const samples = [];
  for (let round = 0; round < rounds; round += 1) {
    const figures = {};
    // Start-up includes the tile's first count over every rack.
    if (round === 0) figures['start to overview drawn'] = performance.getEntriesByName('overview-drawn')[0]?.startTime;
    // A copy of each rack is a rack the cache has not seen: every budget is worked out again.
    const copies = store.state.racks.map((rack) => ({ ...rack }));
    let started = performance.now();
    budgetTile(copies);
    figures['overview tile, every rack worked out'] = performance.now() - started;
    started = performance.now();
    budgetTile(store.state.racks);
    figures['overview tile, every rack kept'] = performance.now() - started;
    started = performance.now();
    powerPanel({ ...full });
    figures['power panel of the full rack'] = performance.now() - started;

    document.querySelector('.nav-item[data-view="racks"]').click();
    await frame();
    store.select({ rackId: store.state.racks[1]?.id ?? null });
    await frame();
    started = performance.now();
    const row = document.querySelector('#rackBrowserList .rack-row[data-rack-id="rack-full-48"]');
    if (row) row.click();
    else store.select({ rackId: 'rack-full-48' });
    await frame();
    figures['choose the full rack (next frame)'] = performance.now() - started;

    full.notes = `Round ${round}`;
    full.updatedAt = new Date().toISOString();
    await store.commit([full.id], 'notes');
    started = performance.now();
    document.querySelector('.nav-item[data-view="overview"]').click();
    await frame();
    figures['overview after a change (next frame)'] = performance.now() - started;
    samples.push(figures);
  }
  return samples;
}

async function measureSize(browser, server, workspaceText, size) {
  workspaceText.value = JSON.stringify(workspaceFor(size));
  const context = await browser.newContext({ viewport: { width: 1440, height: 920 } });
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await waitReady(page);
  await storeWorkspace(page);
  await page.reload();
  await waitReady(page);
  const samples = await page.evaluate(measureInPage, runs);
  await context.close();
  return samples;
}

const load = () => os.loadavg().map((l) => l.toFixed(2)).join(' ');
const browser = await launchBrowser();
const workspaceText = { value: '' };
const server = await startServer(workspaceText);
console.log(`power and weight, browser mode, ${runs} runs per size; load average before: ${load()}`);
try {
  for (const size of SIZES.filter((item) => values.sizes.split(',').includes(item.key))) {
    printFigures(`browser ${size.label} + a full 48U rack`, await measureSize(browser, server, workspaceText, size));
  }
} finally {
  await browser.close();
  server.close();
}
console.log(`load average after: ${load()}`);

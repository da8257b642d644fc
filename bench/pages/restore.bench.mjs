#!/usr/bin/env node
// The busy restore in browser mode (headless Debian Chromium): a backup of 2,500 racks /
// 100,000 devices chosen in the transfer view, timed from the file's arrival in the page
// to the confirmation and to the toast, with the longest main-thread task of each part
// (the checking before the confirmation runs in steps, so the window keeps responding)
// and when the busy line first showed. Prints min and median.
//   node bench/pages/restore.bench.mjs [--runs N] [--racks 2500]
import os from 'node:os';
import path from 'node:path';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { parseArgs } from 'node:util';
import { answerConfirmations, launchBrowser, startServer, waitForStartup } from '../../tests/e2e/harness.mjs';
import { generateWorkspace } from '../../tools/generate-workspace.mjs';
import { backupText } from '../../src/frontend/domain/index.js';
import { printFigures } from './sizes.mjs';

const { values } = parseArgs({
  options: { runs: { type: 'string', default: '3' }, racks: { type: 'string', default: '2500' } },
});
const runs = Number(values.runs);
const racks = Number(values.racks);

// Marks the moments in the page: the file chosen, the busy line first shown, the
// confirmation opened and closed, the toast; and every long task with its time.
function watchRestore() {
  window.restoreMarks = {};
  window.longTasks = [];
  const mark = (name) => { window.restoreMarks[name] ??= performance.now(); };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.longTasks.push([entry.startTime, entry.duration]);
  }).observe({ type: 'longtask' });
  document.addEventListener('change', (event) => {
    if (event.target.id === 'restoreBackupPicker') mark('chosen');
  }, true);
  document.addEventListener('toggle', (event) => {
    if (event.target.id !== 'confirm-dialog') return;
    mark(event.newState === 'open' ? 'confirmation' : 'confirmed');
  }, true);
  const watch = () => {
    const line = document.getElementById('busyLine');
    const toast = document.getElementById('toast');
    new MutationObserver(() => { if (!line.hidden) mark('busy line'); }).observe(line, { attributes: true });
    new MutationObserver(() => {
      if (toast.textContent === 'Full workspace restored.') mark('toast');
    }).observe(toast, { childList: true, characterData: true, subtree: true });
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch);
  else watch();
}

function longestBetween(tasks, from, to) {
  return tasks.filter(([start]) => start >= from && start < to).reduce((most, [, duration]) => Math.max(most, duration), 0);
}

async function measureOnce(browser, server, file) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 920 } });
  await answerConfirmations(context, { answer: true, asked: [] });
  await context.addInitScript(watchRestore);
  const page = await context.newPage();
  await page.goto(server.url);
  await waitForStartup(page);
  await page.click('.nav-item[data-view="transfer"]');
  await page.setInputFiles('#restoreBackupPicker', file);
  await page.waitForFunction(() => window.restoreMarks.toast !== undefined, null, { timeout: 300000 });
  const { marks, tasks } = await page.evaluate(() => ({ marks: window.restoreMarks, tasks: window.longTasks }));
  await context.close();
  return {
    'chosen to busy line': marks['busy line'] - marks.chosen,
    'chosen to confirmation': marks.confirmation - marks.chosen,
    'longest task before confirmation': longestBetween(tasks, marks.chosen, marks.confirmation),
    'confirmed to toast': marks.toast - marks.confirmed,
    'longest task after confirmation': longestBetween(tasks, marks.confirmed, marks.toast + 1),
  };
}

const workspace = generateWorkspace({ racks, devices: 40, seed: 7 });
const text = Buffer.from(backupText(workspace));
// The file picker takes a file this large only from the disk.
const dir = await mkdtemp(path.join(os.tmpdir(), 'velmora-restore-bench-'));
const file = path.join(dir, 'large.json');
await writeFile(file, text);
const browser = await launchBrowser();
const server = await startServer();
console.log(`browser mode, busy restore of ${racks.toLocaleString('en-GB')} racks / ${(racks * 40).toLocaleString('en-GB')} devices `
  + `(${(text.length / 1e6).toFixed(0)} MB), ${runs} runs; load average before: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
try {
  const samples = [];
  for (let run = 0; run < runs; run += 1) samples.push(await measureOnce(browser, server, file));
  printFigures('restore', samples);
} finally {
  await browser.close();
  await server.close();
  await rm(dir, { recursive: true, force: true });
}
console.log(`load average after: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);

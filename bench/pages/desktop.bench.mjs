#!/usr/bin/env node
// Page benchmark in the desktop window (under a private Xvfb, driven by WebKitWebDriver):
// start to overview drawn with ten recovery snapshots kept, the page scenario's actions
// and saves, and the memory of the window's processes after 20 saves, at three sizes.
//   node bench/pages/desktop.bench.mjs [--runs N] [--sizes sample,500,2500] [--build DIR]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { WindowDriver } from '../../tests/desktop/window-driver.mjs';
import { generateWorkspace } from '../../tools/generate-workspace.mjs';
import { childrenOf, memoryOf } from '../desktop/processes.mjs';
import { PAGE_SCENARIO } from './page-scenario.js';
import { SIZES, printFigures } from './sizes.mjs';

const root = resolve(import.meta.dirname, '../..');
const { values } = parseArgs({
  options: {
    runs: { type: 'string', default: '3' },
    sizes: { type: 'string', default: 'sample,500,2500' },
    build: { type: 'string', default: join(root, 'build') },
  },
});
const runs = Number(values.runs);
const binary = join(values.build, 'velmora-business');
const commandTool = join(values.build, 'velmora-command');
const SNAPSHOTS = 10;
const SAVES_FOR_MEMORY = 20;

// The stored Workspace, saved ten times so the recovery list is as full as it gets.
function prepareData(dataHome, size) {
  if (!size.racks) return;
  const input = JSON.stringify({ state: generateWorkspace({ racks: size.racks, devices: size.devices, seed: 7 }) });
  for (let n = 0; n < SNAPSHOTS; n += 1) {
    execFileSync(commandTool, ['save_workspace', '-'], { env: { ...process.env, XDG_DATA_HOME: dataHome }, input, maxBuffer: 1 << 20 });
  }
}

// When a process started, in milliseconds since the epoch, from its start in clock ticks
// after boot (10 ms steps) set against /proc/uptime read at the same moment as the clock.
// (The boot time in /proc/stat has whole seconds only, which put every figure up to a
// second out.)
function processStartedAt(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const ticks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const hertz = Number(execFileSync('getconf', ['CLK_TCK']).toString());
  const now = Date.now();
  const uptimeSeconds = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return now - (uptimeSeconds - ticks / hertz) * 1000;
}

async function openWindow(dataHome) {
  const window = await WindowDriver.start({
    binary, env: { XDG_DATA_HOME: dataHome, GSETTINGS_BACKEND: 'memory', NO_AT_BRIDGE: '1' }, scriptTimeoutMs: 900000,
  });
  const { value: marks } = await window.waitFor(`const at = (name) => performance.getEntriesByName(name)[0];
    return at('overview-drawn') ? { value: { origin: performance.timeOrigin, read: at('workspace-read').startTime, drawn: at('overview-drawn').startTime } } : null;`, 300000);
  const [app] = windowProcesses(window);
  const started = app ? processStartedAt(app) : NaN;
  // Every start figure is counted from the window process's start.
  return {
    window,
    start: {
      'start: page loading': marks.origin - started,
      'start: workspace read': marks.origin + marks.read - started,
      'start to overview drawn': marks.origin + marks.drawn - started,
    },
  };
}

function windowProcesses(window) {
  const app = childrenOf(window.driver.pid).find((pid) => memoryOf(pid).name.startsWith('velmora'));
  return app ? [app, ...childrenOf(app)] : [];
}

async function memoryAfterSaves(window) {
  const pss = () => windowProcesses(window).map(memoryOf).reduce((sum, p) => sum + p.pss, 0);
  const figures = { 'PSS after start-up (MB)': pss() };
  await window.executeAsync(`
    document.querySelector('.nav-item[data-view="racks"]').click();
    for (let n = 0; n < ${SAVES_FOR_MEMORY}; n += 1) {
      const notes = document.querySelector('.rack-notes-field');
      notes.value = 'Memory run ' + n;
      const toast = document.getElementById('toast');
      toast.textContent = '';
      notes.dispatchEvent(new Event('change', { bubbles: true }));
      while (toast.textContent !== 'Rack notes saved locally.') await new Promise((r) => setTimeout(r, 20));
    }`);
  figures[`PSS after ${SAVES_FOR_MEMORY} saves (MB)`] = pss();
  return figures;
}

async function measureSize(size) {
  const dataHome = mkdtempSync(join(os.tmpdir(), 'velmora-page-bench-'));
  const samples = [];
  try {
    prepareData(dataHome, size);
    for (let run = 0; run < runs; run += 1) {
      const { window, start } = await openWindow(dataHome);
      try {
        const { value } = await window.executeAsync(PAGE_SCENARIO);
        const sample = { ...value, ...start };
        if (run === runs - 1) Object.assign(sample, await memoryAfterSaves(window));
        samples.push(sample);
      } finally {
        await window.stop();
      }
    }
  } finally {
    rmSync(dataHome, { recursive: true, force: true });
  }
  return samples;
}

console.log(`desktop window, ${runs} runs per size (start: process start to overview drawn, ${SNAPSHOTS} snapshots kept); load average before: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
for (const size of SIZES.filter((item) => values.sizes.split(',').includes(item.key))) {
  printFigures(`desktop ${size.label}`, await measureSize(size));
}
console.log(`load average after: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);

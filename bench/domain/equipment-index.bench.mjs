// Equipment index benchmark: building the index, re-reading one changed rack, and queries
// from the first typed character to a whole code, at three sizes. Prints one line per
// figure with the machine's load:   node bench/domain/equipment-index.bench.mjs
import os from 'node:os';
import { generateWorkspace } from '../../tools/generate-workspace.mjs';
import {
  buildEquipmentIndex, updateEquipmentIndex, findEquipment, equipmentDataChecks,
} from '../../src/frontend/domain/index.js';

const SIZES = [
  ['sample', 1, 4],
  ['500 racks / 20,000 devices', 500, 40],
  ['2,500 racks / 100,000 devices', 2500, 40],
];
const RUNS = 7;

function milliseconds(run) {
  const times = [];
  for (let i = 0; i < RUNS; i += 1) {
    const start = performance.now();
    run(i);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return `min ${times[0].toFixed(1).padStart(7)} ms, median ${times[Math.floor(RUNS / 2)].toFixed(1).padStart(7)} ms`;
}

const load = () => os.loadavg().map((value) => value.toFixed(2)).join(' ');
console.log(`load average before: ${load()}`);
for (const [label, racks, devices] of SIZES) {
  const { racks: list } = generateWorkspace({ racks, devices, seed: 7 });
  let index = null;
  console.log(`${label}: build the index: ${milliseconds(() => { index = buildEquipmentIndex(list); })}`);
  console.log(`${label}: re-read one changed rack: ${milliseconds((run) => {
    list[run % list.length].updatedAt = new Date(Date.UTC(2026, 0, 1, 0, run)).toISOString();
    updateEquipmentIndex(index, list, [list[run % list.length].id]);
  })}`);
  console.log(`${label}: data checks: ${milliseconds(() => equipmentDataChecks(index))}`);
  const device = list[Math.floor(list.length / 2)].devices.at(-1);
  const code = device.assetTag;
  const queries = [
    ['first character', code[0]],
    ['two characters', code.slice(0, 2)],
    ['half a code', code.slice(0, Math.ceil(code.length / 2))],
    ['a whole code (scan)', code],
    ['a serial number', device.serialNumber],
    ['a word in the notes', 'hot aisle'],
    ['no match', 'zz-no-such-thing'],
  ];
  for (const [name, query] of queries) {
    let found = null;
    const figure = milliseconds(() => { found = findEquipment(index, query); });
    console.log(`${label}: find ${name} (${found.total} found): ${figure}`);
  }
  const heap = process.memoryUsage().heapUsed / 1e6;
  console.log(`${label}: heap in use with the index: ${heap.toFixed(0)} MB`);
}
console.log(`load average after: ${load()}`);

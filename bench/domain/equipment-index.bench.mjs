// Equipment index benchmark: building the index, re-reading one changed rack, queries
// from the first typed character to a whole code, and a code typed key by key, at three sizes. Prints one line per
// figure with the machine's load:   node bench/domain/equipment-index.bench.mjs
import os from 'node:os';
import { generateWorkspace } from '../../tools/generate-workspace.mjs';
import {
  buildEquipmentIndex, updateEquipmentIndex, findEquipment, equipmentDataChecks,
} from '../../src/frontend/domain/index.js';
import { DOMAIN_SIZES, milliseconds } from './timing.mjs';

const load = () => os.loadavg().map((value) => value.toFixed(2)).join(' ');
console.log(`load average before: ${load()}`);
for (const [label, racks, devices] of DOMAIN_SIZES) {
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
    // Each query on its own, not narrowed from the one before.
    const figure = milliseconds(() => {
      index.last = null;
      found = findEquipment(index, query);
    });
    console.log(`${label}: find ${name} (${found.total} found): ${figure}`);
  }
  // Typing a code one character at a time: each keystroke searches where the last one matched.
  const keystrokes = [];
  index.last = null;
  for (let length = 1; length <= code.length; length += 1) {
    const start = performance.now();
    findEquipment(index, code.slice(0, length));
    keystrokes.push(performance.now() - start);
  }
  const later = keystrokes.slice(1).sort((a, b) => a - b);
  console.log(`${label}: typing ${code}: first character ${keystrokes[0].toFixed(1)} ms, then median ${later[Math.floor(later.length / 2)].toFixed(1)} ms, slowest ${later.at(-1).toFixed(1)} ms`);
  const heap = process.memoryUsage().heapUsed / 1e6;
  console.log(`${label}: heap in use with the index: ${heap.toFixed(0)} MB`);
}
console.log(`load average after: ${load()}`);

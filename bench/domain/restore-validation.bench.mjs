// Restore validation benchmark: reading and validating a backup text (nesting, identifiers,
// placement and blades of every rack), and the nesting measure alone, at three sizes.
// Prints one line per figure:   node bench/domain/restore-validation.bench.mjs
import { generateWorkspace } from '../../tools/generate-workspace.mjs';
import {
  backupText, validatedBackupText, nestedDeeperThan, MAX_WORKSPACE_DEPTH,
} from '../../src/frontend/domain/index.js';

const SIZES = [
  ['sample', 1, 4],
  ['500 racks / 20,000 devices', 500, 40],
  ['2,500 racks / 100,000 devices', 2500, 40],
];
const RUNS = 5;

function milliseconds(run) {
  const times = [];
  for (let i = 0; i < RUNS; i += 1) {
    const start = performance.now();
    run();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return `min ${times[0].toFixed(1)} ms, median ${times[Math.floor(RUNS / 2)].toFixed(1)} ms`;
}

for (const [label, racks, devices] of SIZES) {
  const workspace = generateWorkspace({ racks, devices, seed: 1 });
  const text = backupText(workspace);
  console.log(`${label}: validate backup text (${(text.length / 1e6).toFixed(1)} M characters): ${milliseconds(() => validatedBackupText(text))}`);
  console.log(`${label}: nesting measure alone: ${milliseconds(() => nestedDeeperThan(workspace, MAX_WORKSPACE_DEPTH))}`);
}

// Restore validation benchmark: reading and validating a backup text (nesting, identifiers,
// placement and blades of every rack), and the nesting measure alone, at three sizes.
// Prints one line per figure:   node bench/domain/restore-validation.bench.mjs
import { generateWorkspace } from '../../tools/generate-workspace.mjs';
import {
  backupText, validatedBackupText, nestedDeeperThan, MAX_WORKSPACE_DEPTH,
} from '../../src/frontend/domain/index.js';
import { DOMAIN_SIZES, milliseconds } from './timing.mjs';

for (const [label, racks, devices] of DOMAIN_SIZES) {
  const workspace = generateWorkspace({ racks, devices, seed: 1 });
  const text = backupText(workspace);
  console.log(`${label}: validate backup text (${(text.length / 1e6).toFixed(1)} M characters): ${milliseconds(() => validatedBackupText(text))}`);
  console.log(`${label}: nesting measure alone: ${milliseconds(() => nestedDeeperThan(workspace, MAX_WORKSPACE_DEPTH))}`);
}

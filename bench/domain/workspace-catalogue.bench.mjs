// The Workspace as a catalogue at 100,000 devices: building the index once, one look-up
// (the goal: within 50 ms), and keeping the index up to date after a one-rack change.
// Prints one line per figure:   node bench/domain/workspace-catalogue.bench.mjs
// The generated Workspace has few models, so every tenth device also gets a model of its
// own series (2,000 more), as a site with many models would.
import os from 'node:os';
import { generateWorkspace } from '../../tools/generate-workspace.mjs';
import {
  createWorkspaceCatalogue, filledFromWorkspace, indexWorkspaceRacks, lookUpWorkspace, updateWorkspaceRack,
} from '../../src/frontend/domain/index.js';

const RUNS = 21;

function figures(run) {
  const times = [];
  for (let i = 0; i < RUNS; i += 1) {
    const start = performance.now();
    run(i);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return `median ${times[Math.floor(RUNS / 2)].toFixed(2)} ms, max ${times[RUNS - 1].toFixed(2)} ms`;
}

const workspace = generateWorkspace({ racks: 2500, devices: 40, seed: 1 });
let count = 0;
for (const rack of workspace.racks) {
  for (const device of rack.devices) {
    count += 1;
    if (count % 10 === 0) device.model = `${device.model}-V${count % 2000}`;
  }
}
console.log(`load average ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}; ${workspace.racks.length} racks, ${count} devices`);

const catalogue = createWorkspaceCatalogue();
console.log(`index built from the whole Workspace: ${figures(() => indexWorkspaceRacks(catalogue, workspace.racks))}`);
console.log(`${catalogue.groups.size} makers and models indexed`);

const QUERIES = [
  { manufacturer: 'Dell', model: 'R660', category: 'server' },
  { manufacturer: 'hp', model: 'DL380 G11', category: 'server' },
  { manufacturer: 'Cisco', model: 'Nexus 93180YC-FX', category: 'networkSwitch' },
  { manufacturer: 'Arista Networks', model: '7050SX3', category: 'networkSwitch' },
  { manufacturer: 'Acme', model: 'X1', category: 'other' },
];
for (const query of QUERIES) {
  const found = lookUpWorkspace(catalogue, query);
  console.log(`look-up ${query.manufacturer} / ${query.model} (${found.length} offers): ${figures(() => lookUpWorkspace(catalogue, query))}`);
}
const entry = { manufacturer: 'HPE', model: 'ProLiant DL380 Gen11', specification: { heightU: 2 } };
console.log(`filling one catalogue entry's gaps: ${figures(() => filledFromWorkspace(catalogue, entry))}`);

console.log(`one rack changed (40 devices) kept up to date: ${figures((i) => {
  const rack = workspace.racks[i];
  rack.devices = rack.devices.map((device) => ({ ...device, depthMM: device.depthMM + 1 }));
  updateWorkspaceRack(catalogue, rack.id, rack);
})}`);

// Inventory CSV and audit benchmark: export + import cycles of large workspaces, the
// audit summary of a full hall, and the CSV reader beside papaparse on the same text.
// Prints one line per figure:   node bench/domain/csv-cycle.bench.mjs
import v8 from 'node:v8';
import vm from 'node:vm';
import Papa from 'papaparse';
import { generateWorkspace } from '../../tools/generate-workspace.mjs';
import { auditSummary, importRackCSV, parseCSV, racksToCSV } from '../../src/frontend/domain/index.js';

v8.setFlagsFromString('--expose-gc');
const collectGarbage = vm.runInNewContext('gc');

const GOALS = { cycle: 3, threeCycles: 9, summary: 0.2, parseRatio: 1, peakRSSGB: 1.5 };

function line(label, value, goal) {
  console.log(goal === undefined ? `${label}: ${value}` : `${label}: ${value} (goal ${goal})`);
}

function timed(run) {
  collectGarbage();
  const cpu = process.cpuUsage();
  const start = performance.now();
  const result = run();
  const seconds = (performance.now() - start) / 1000;
  const used = process.cpuUsage(cpu);
  return { result, seconds, cpuSeconds: (used.user + used.system) / 1e6 };
}

function seconds(figure) {
  return `${figure.seconds.toFixed(2)} s wall, ${figure.cpuSeconds.toFixed(2)} s CPU`;
}

function cycle(racks) {
  return importRackCSV(racksToCSV(racks));
}

function cycles(racks, count) {
  let current = racks;
  for (let i = 0; i < count; i += 1) current = cycle(current);
  return current;
}

// What must come back: racks, devices, blades and every audit status.
function counts(racks) {
  const tally = { racks: racks.length, devices: 0, blades: 0, statuses: {} };
  const status = (audit) => {
    const key = audit?.status || 'pending';
    tally.statuses[key] = (tally.statuses[key] ?? 0) + 1;
  };
  for (const rack of racks) {
    for (const device of rack.devices) {
      tally.devices += 1;
      status(device.audit);
      for (const blade of device.blades ?? []) {
        tally.blades += 1;
        status(blade.audit);
      }
    }
  }
  return tally;
}

function describe(tally) {
  const statuses = Object.keys(tally.statuses).sort().map((key) => `${key} ${tally.statuses[key]}`).join(', ');
  return `${tally.racks} racks, ${tally.devices} devices, ${tally.blades} blades; ${statuses}`;
}

function checkCounts(label, before, after) {
  const same = JSON.stringify(before) === JSON.stringify(after);
  line(`${label} came back`, `${describe(after)} — ${same ? 'all present' : `MISMATCH, expected ${describe(before)}`}`);
  if (!same) process.exitCode = 1;
}

function peakRSSGB() {
  return process.resourceUsage().maxRSS / 1024 / 1024;
}

function hallCycles() {
  const workspace = generateWorkspace({ racks: 2500, devices: 40 });
  const before = counts(workspace.racks);

  // The first cycle runs cold: nothing has been exported or imported before it.
  const one = timed(() => cycle(workspace.racks));
  line('2,500 racks x 40 devices, one export + import cycle', seconds(one), `<= ${GOALS.cycle} s`);
  line('peak RSS during the 100,000-device cycle', `${peakRSSGB().toFixed(2)} GB`, `< ${GOALS.peakRSSGB} GB`);
  checkCounts('after one cycle', before, counts(one.result));

  const three = timed(() => cycles(workspace.racks, 3));
  line('2,500 racks x 40 devices, three cycles in a row', seconds(three), `<= ${GOALS.threeCycles} s`);
  checkCounts('after three cycles', before, counts(three.result));
  const text = racksToCSV(workspace.racks);
  line('100,000-device CSV size', `${(text.length / 1e6).toFixed(1)} million characters`);
  return text;
}

function officeCycles() {
  const workspace = generateWorkspace({ racks: 1000, devices: 40, seed: 2 });
  const before = counts(workspace.racks);
  const five = timed(() => cycles(workspace.racks, 5));
  line('1,000 racks x 40 devices, five cycles in a row', seconds(five), '<= 25 s');
  checkCounts('after five cycles', before, counts(five.result));
}

function summaries() {
  const workspace = generateWorkspace({ racks: 1000, devices: 40, seed: 3, audited: 100 });
  const items = workspace.racks.reduce((total, rack) => total + auditSummary(rack).total, 0);
  const figure = timed(() => workspace.racks.map(auditSummary));
  line(`auditSummary over 1,000 racks (${items} items)`, seconds(figure), `<= ${GOALS.summary} s`);
}

// Best of several alternating runs, so both readers meet the same machine load.
function parseThroughput(text) {
  const megabytes = Buffer.byteLength(text, 'utf8') / 1e6;
  const best = { ours: Infinity, papaparse: Infinity };
  // papaparse is told the delimiter and row end, so it spends nothing on guessing them.
  const papaOptions = { delimiter: ',', newline: '\r\n' };
  const readers = { ours: () => parseCSV(text).length, papaparse: () => Papa.parse(text, papaOptions).data.length };
  for (let round = 0; round < 3; round += 1) {
    for (const [name, read] of Object.entries(readers)) {
      best[name] = Math.min(best[name], timed(read).seconds);
    }
  }
  line('parseCSV throughput', `${(megabytes / best.ours).toFixed(1)} MB/s (${megabytes.toFixed(1)} MB in ${best.ours.toFixed(2)} s)`);
  line('papaparse throughput', `${(megabytes / best.papaparse).toFixed(1)} MB/s (${best.papaparse.toFixed(2)} s)`);
  line('parseCSV time / papaparse time', (best.ours / best.papaparse).toFixed(2), `<= ${GOALS.parseRatio.toFixed(1)}`);
}

const text = hallCycles();
officeCycles();
summaries();
parseThroughput(text);

// The three sizes every page benchmark measures, and how their figures are printed.
export const SIZES = [
  { key: 'sample', label: 'sample (1 rack, 4 devices)', racks: 0, devices: 0 },
  { key: '500', label: '500 racks / 20,000 devices', racks: 500, devices: 40 },
  { key: '2500', label: '2,500 racks / 100,000 devices', racks: 2500, devices: 40 },
];

function median(sorted) {
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// Figures print in the order the scenario takes them, whatever order a driver returns.
const ORDER = [
  'start: page loading', 'start: workspace read', 'start to overview drawn', 'open racks view', 'select a rack', 'switch face',
  'switch face back', 'type in the filter', 'clear the filter', 'open the device dialog', 'save rack notes',
  'save a device edit', 'remove a device', 'undo the removal', 'delete a rack', 'undo the deletion',
  'open the audit view', 'choose a rack to audit', 'choose a queue item',
  'record an audit result', 'open the overview', 'find: index built after drawing', 'find: first character',
  'find: keystroke', 'find: slowest keystroke', 'find: a common word', 'find: scan and Enter to found device',
];

function rank(name) {
  const base = ORDER.indexOf(name.replace(/ longest task$/, ''));
  return base < 0 ? ORDER.length : base + (name.endsWith('longest task') ? 0.5 : 0);
}

/** One line per figure: its name, min and median over the runs (ms, or MB where named). */
export function printFigures(heading, samples) {
  console.log(`== ${heading}`);
  const names = [...new Set(samples.flatMap((sample) => Object.keys(sample)))]
    .sort((a, b) => rank(a) - rank(b));
  for (const name of names) {
    const values = samples.map((sample) => sample[name]).filter(Number.isFinite).sort((a, b) => a - b);
    if (values.length === 0) continue;
    const unit = name.includes('(MB)') ? 'MB' : 'ms';
    console.log(`${name.padEnd(36)} min ${values[0].toFixed(1).padStart(8)} ${unit}   median ${median(values).toFixed(1).padStart(8)} ${unit}`);
  }
}

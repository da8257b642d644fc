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

/** One line per figure: its name, min and median in milliseconds over the runs. */
export function printFigures(heading, samples) {
  console.log(`== ${heading}`);
  const names = [...new Set(samples.flatMap((sample) => Object.keys(sample)))];
  for (const name of names) {
    const values = samples.map((sample) => sample[name]).filter(Number.isFinite).sort((a, b) => a - b);
    if (values.length === 0) continue;
    console.log(`${name.padEnd(36)} min ${values[0].toFixed(1).padStart(8)} ms   median ${median(values).toFixed(1).padStart(8)} ms`);
  }
}

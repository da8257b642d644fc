// What the rule benchmarks share: the three Workspace sizes and a timer that runs a step a
// few times and prints its least and median time.
export const DOMAIN_SIZES = [
  ['sample', 1, 4],
  ['500 racks / 20,000 devices', 500, 40],
  ['2,500 racks / 100,000 devices', 2500, 40],
];

/** Runs `run(round)` `runs` times: "min … ms, median … ms". */
export function milliseconds(run, runs = 5) {
  const times = [];
  for (let round = 0; round < runs; round += 1) {
    const start = performance.now();
    run(round);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return `min ${times[0].toFixed(1)} ms, median ${times[Math.floor(runs / 2)].toFixed(1)} ms`;
}

// The share of the technician table whose meant model comes first, for the literal query
// (what a team server is sent first) and as the pages send it (candidates, then fallbacks):
//   node bench/matching/technician-lookups.bench.mjs [LOOKUP-PROGRAM ...]
// Each program is a build of tools/catalogue/lookup.cpp (default build/velmora-catalogue-lookup);
// give an older build first to print before and after side by side.
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { firstFound, readLookupTable, verdict } from '../../tools/catalogue/lookup-table.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const rows = readLookupTable(path.join(ROOT, 'tests', 'catalogue', 'technician-lookups.json'));
const programs = process.argv.slice(2);
if (programs.length === 0) programs.push(path.join(ROOT, 'build', 'velmora-catalogue-lookup'));

console.log(`load average ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}; ${rows.length} look-ups `
  + `(${rows.filter((row) => row.meant === null).length} of models the data lacks, which must find nothing)`);
for (const program of programs) {
  const started = process.hrtime.bigint();
  const results = firstFound(program, rows);
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  for (const form of ['literal', 'pages']) {
    const counts = { right: 0, wrong: 0, none: 0 };
    const misses = [];
    for (const result of results) {
      const v = verdict(result.row, result[form]);
      counts[v] += 1;
      if (v !== 'right') misses.push(`${result.row.manufacturer} / ${result.row.model}${v === 'wrong' ? ` -> ${result[form]}` : ''}`);
    }
    const share = ((100 * counts.right) / rows.length).toFixed(1);
    console.log(`${program} ${form.padEnd(7)}: right first ${counts.right}/${rows.length} (${share}%), `
      + `wrong first ${counts.wrong}, nothing found ${counts.none}`);
    if (misses.length) console.log(`  missed: ${misses.join('; ')}`);
  }
  console.log(`  (${ms.toFixed(0)} ms for every query of both forms, process starts included)`);
}

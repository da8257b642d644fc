// The technician table through the real matcher and dataset: each look-up, typed as a
// technician types it, finds the model meant first, both as typed (what a team server is
// sent first) and as the pages send it; a model the data lacks finds nothing, and a known
// miss finds nothing rather than a wrong model.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { firstFound, readLookupTable, verdict } from '../../tools/catalogue/lookup-table.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const PROGRAM = process.env.VELMORA_CATALOGUE_LOOKUP ?? path.join(HERE, '..', '..', 'build', 'velmora-catalogue-lookup');
const rows = readLookupTable(path.join(HERE, 'technician-lookups.json'));

for (const form of ['literal', 'pages']) {
  test(`each look-up finds the model meant first (${form})`, () => {
    const failures = firstFound(PROGRAM, rows)
      .filter((result) => {
        const v = verdict(result.row, result[form]);
        return result.row.knownMiss ? v === 'wrong' : v !== 'right';
      })
      .map((result) => `${result.row.manufacturer} / ${result.row.model} [${result.row.category}]: `
        + `${result[form] ?? 'nothing'} instead of ${result.row.meant?.join(' or ') ?? 'nothing'}`);
    assert.deepEqual(failures, []);
  });
}

// Runs a table of look-ups through the C++ matcher (the lookup program built beside the
// window) both as typed and as the pages send them, and tells what each found first.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { catalogueFallbackQueries, catalogueQueryCandidates } from '../../src/frontend/domain/catalogue.js';

/**
 * The rows of a technician table file: { manufacturer, model, category, meant: [models] | null,
 * knownMiss: why | null }.
 */
export function readLookupTable(file) {
  const { lookups } = JSON.parse(fs.readFileSync(file, 'utf8'));
  return lookups.map(([manufacturer, model, category, meant, knownMiss = null]) => ({
    manufacturer, model, category, meant: meant === null ? null : [].concat(meant), knownMiss,
  }));
}

/** The models each query finds, closest first, from one run of the lookup program. */
export function findAll(program, queries) {
  if (queries.length === 0) return [];
  const input = queries.map((q) => `${q.manufacturer}\t${q.model}\t${q.category}\n`).join('');
  const output = execFileSync(program, { input, encoding: 'utf8', maxBuffer: 64 << 20 });
  const lines = output.split('\n').slice(0, queries.length);
  if (lines.length !== queries.length) throw new Error(`${program} answered ${lines.length} of ${queries.length} look-ups`);
  return lines.map((line) => (line === '' ? [] : line.split('\t')));
}

// The pages send every candidate at once, then every fallback when none found anything,
// and show the merged lists in query order.
function pagesFound(lists) {
  return [...new Set(lists.flat())];
}

/** For each row: the first model found for the literal query and for the pages' queries. */
export function firstFound(program, rows) {
  const literal = findAll(program, rows);
  const candidates = rows.map((row) => catalogueQueryCandidates(row));
  const candidateLists = findAll(program, candidates.flat());
  const fallbacks = rows.map((row) => catalogueFallbackQueries(row));
  const fallbackLists = findAll(program, fallbacks.flat());
  let c = 0;
  let f = 0;
  return rows.map((row, i) => {
    let pages = pagesFound(candidateLists.slice(c, c + candidates[i].length));
    c += candidates[i].length;
    if (pages.length === 0) pages = pagesFound(fallbackLists.slice(f, f + fallbacks[i].length));
    f += fallbacks[i].length;
    return { row, literal: literal[i][0] ?? null, pages: pages[0] ?? null };
  });
}

/** The verdict on one first model: "right", "wrong" or "none" (nothing found). */
export function verdict(row, first) {
  if (first === null) return row.meant === null ? 'right' : 'none';
  return row.meant !== null && row.meant.includes(first) ? 'right' : 'wrong';
}

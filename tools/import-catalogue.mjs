#!/usr/bin/env node
// Builds the built-in catalogue from the community device-type library's archive:
//   node tools/import-catalogue.mjs path/to/devicetype-library-cc0.tar.gz [output-directory]
// writes catalogue.json and the library's LICENSE.txt into data/catalogue/ (or the given
// directory) and prints the number of entries per category.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parse } from 'yaml';
import { readTarEntries } from './catalogue/tar.mjs';
import { catalogueEntry } from './catalogue/mapping.mjs';
import { FAMILIES, MAKERS } from './catalogue/makers.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const DEFINITION = /(?:^|\/)device-types\/(.+\.ya?ml)$/;

/** The catalogue document of an archive's bytes: { format, entries } and the licence text. */
export function importArchive(archive) {
  const files = readTarEntries(archive);
  const licence = files.find((file) => /(?:^|\/)LICENSE\.txt$/.test(file.path));
  if (!licence) throw new Error('The archive holds no LICENSE.txt; it is not the library\'s archive.');
  const entries = [];
  for (const file of files) {
    const match = DEFINITION.exec(file.path);
    if (!match) continue;
    let definition;
    try {
      definition = parse(file.bytes.toString('utf8'));
    } catch (error) {
      throw new Error(`${match[1]}: ${error.message}`);
    }
    entries.push(catalogueEntry(definition, match[1]));
  }
  if (entries.length === 0) throw new Error('The archive holds no device-type definitions.');
  // By identifier, then by file, so a regeneration gives the same text whatever the archive's order.
  const order = (entry) => `${entry.modelId}\u0000${entry.source.url}`;
  entries.sort((a, b) => (order(a) < order(b) ? -1 : order(a) > order(b) ? 1 : 0));
  // Two files may name the same model; each keeps its own identifier.
  for (let i = 1; i < entries.length; i += 1) {
    let n = 2;
    const base = entries[i].modelId;
    while (entries.slice(0, i).some((entry) => entry.modelId === entries[i].modelId)) entries[i].modelId = `${base}-${n++}`;
  }
  return { document: { format: 'velmora-catalogue', version: 1, makers: MAKERS, families: FAMILIES, entries }, licence: licence.bytes };
}

/** The dataset as text: one maker, family or entry per line, so a regeneration shows as a readable diff. */
export function catalogueText(document) {
  const list = (items) => `[\n${items.map((item) => `    ${JSON.stringify(item)}`).join(',\n')}\n  ]`;
  return `{\n  "format": ${JSON.stringify(document.format)},\n  "version": ${document.version},\n`
    + `  "makers": ${list(document.makers)},\n  "families": ${list(document.families)},\n`
    + `  "entries": ${list(document.entries)}\n}\n`;
}

function main([archivePath, outputDirectory = path.join(ROOT, 'data', 'catalogue')]) {
  if (!archivePath) {
    console.error('usage: node tools/import-catalogue.mjs ARCHIVE.tar.gz [OUTPUT-DIRECTORY]');
    return 2;
  }
  const { document, licence } = importArchive(fs.readFileSync(archivePath));
  fs.mkdirSync(outputDirectory, { recursive: true });
  fs.writeFileSync(path.join(outputDirectory, 'catalogue.json'), catalogueText(document));
  fs.writeFileSync(path.join(outputDirectory, 'LICENSE.txt'), licence);
  const counts = {};
  for (const entry of document.entries) counts[entry.category] = (counts[entry.category] ?? 0) + 1;
  console.log(`${document.entries.length} entries: ${Object.entries(counts).map(([k, v]) => `${k} ${v}`).join(', ')}`);
  return 0;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    process.exitCode = main(process.argv.slice(2));
  } catch (error) {
    console.error(error.message);
    process.exitCode = 1;
  }
}

// The app modules form a one-way graph: views reach each other only through the store, the
// notice module and the dialog registry, so no import circle can come back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const appDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../src/frontend/app');

function importsOf(file) {
  const text = readFileSync(path.join(appDir, file), 'utf8');
  return [...text.matchAll(/^\s*(?:import|export)\s[^'"]*from\s+'\.\/([\w-]+\.js)'/gm)].map((match) => match[1]);
}

const graph = new Map(readdirSync(appDir).filter((file) => file.endsWith('.js'))
  .map((file) => [file, importsOf(file)]));

test('no view module imports another view module', () => {
  const views = [...graph.keys()].filter((file) => file.endsWith('-view.js'));
  assert.ok(views.length >= 5, 'the views are found');
  for (const view of views) {
    const imported = graph.get(view).filter((file) => file.endsWith('-view.js'));
    assert.deepEqual(imported, [], `${view} imports ${imported.join(', ')}`);
  }
});

test('the app modules import each other without a circle', () => {
  const visiting = new Set();
  const done = new Set();
  function visit(file, trail) {
    if (done.has(file)) return;
    assert.ok(!visiting.has(file), `import circle: ${[...trail, file].join(' → ')}`);
    visiting.add(file);
    for (const next of graph.get(file) ?? []) visit(next, [...trail, file]);
    visiting.delete(file);
    done.add(file);
  }
  for (const file of graph.keys()) visit(file, []);
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  workspaceText, forgetRackTexts, changesText, markSaved,
} from '../../../src/frontend/app/workspace-text.js';

function rack(id, extra = {}) {
  return { id, name: id, units: 42, updatedAt: '2026-01-01T00:00:00.000Z', devices: [{ id: `${id}-d`, startU: 1 }], ...extra };
}

test('the text is exactly what JSON.stringify writes', () => {
  const cases = [
    ['an empty workspace', { racks: [] }],
    ['members before and after the racks', { version: 2, racks: [rack('a')], note: 'x' }],
    ['members JSON leaves out', { racks: [rack('a')], gone: undefined, fn() {}, nothing: null }],
    ['holes and non-records in the list', { racks: [rack('a'), undefined, null, 3, () => 1] }],
    ['text that needs escaping', { racks: [rack('"q"\\\n\u2028 😀 \ud83d')], 'odd "name"': 'é' }],
    ['racks that are not a list', { racks: 'none' }],
    ['not an object', null],
  ];
  for (const [name, workspace] of cases) {
    assert.equal(workspaceText(workspace), JSON.stringify(workspace), name);
  }
});

test('a rack changed in place is written again', () => {
  const workspace = { racks: [rack('a'), rack('b')] };
  workspaceText(workspace);
  const cases = [
    ['notes with a new time, named in the change', (r) => { r.notes = 'n'; r.updatedAt = '2026-02-01T00:00:00.000Z'; }, true],
    ['an audit result, named in the change', (r) => { r.devices[0].audit = { status: 'matched' }; }, true],
    ['a new devices list with a new time, not named', (r) => { r.devices = [...r.devices, { id: 'x' }]; r.updatedAt = '2026-03-01T00:00:00.000Z'; }, false],
    ['a new time alone, not named', (r) => { r.name = 'renamed'; r.updatedAt = '2026-04-01T00:00:00.000Z'; }, false],
  ];
  for (const [name, change, named] of cases) {
    change(workspace.racks[0]);
    if (named) forgetRackTexts([workspace.racks[0]]);
    assert.equal(workspaceText(workspace), JSON.stringify(workspace), name);
  }
  workspace.racks[1].notes = 'everything forgotten';
  forgetRackTexts(null);
  assert.equal(workspaceText(workspace), JSON.stringify(workspace), 'all forgotten');
});

// What the host is sent: each rack by its place in the host's save, or as [rack].
function sentKinds(workspace, base) {
  const { racks } = JSON.parse(changesText(workspace, base).text);
  return racks.map((entry) => (Array.isArray(entry) ? 'sent' : entry));
}

test('a save sends the racks changed since the host stored its base, and places for the rest', () => {
  const workspace = { version: 1, racks: [rack('a'), rack('b'), null, rack('c')], after: 'z' };
  const first = changesText(workspace, { name: '', mark: null }, 'CSV import: 3 racks');
  assert.deepEqual(JSON.parse(first.text), {
    base: '', description: 'CSV import: 3 racks', head: { version: 1, racks: [], after: 'z' },
    racks: workspace.racks.map((r) => [r]),
  });
  const mark = {};
  first.saved(mark);
  const base = { name: 'b1', mark };
  const cases = [
    ['nothing changed', () => {}, [0, 1, 'sent', 3]],
    ['a rack named in a change', (w) => { w.racks[1].notes = 'n'; forgetRackTexts([w.racks[1]]); }, [0, 'sent', 'sent', 3]],
    ['a rack with a new time, not named', (w) => { w.racks[0].updatedAt = '2026-05-01T00:00:00.000Z'; }, ['sent', 'sent', 'sent', 3]],
    ['racks moved and one added', (w) => { w.racks.reverse(); w.racks.push(rack('d')); }, [3, 'sent', 'sent', 'sent', 'sent']],
  ];
  for (const [name, change, expected] of cases) {
    change(workspace);
    assert.deepEqual(sentKinds(workspace, base), expected, name);
  }
  assert.ok(sentKinds(workspace, { name: 'other', mark: {} }).every((kind) => kind === 'sent'), 'another base');
  assert.ok(sentKinds(workspace, { name: '', mark }).every((kind) => kind === 'sent'), 'a base without a name');
});

test('a rack changed while its save is on the way is sent again by the next save', () => {
  const workspace = { racks: [rack('a'), rack('b')] };
  const mark = {};
  markSaved(workspace.racks, mark);
  workspace.racks[0].notes = 'before the save';
  forgetRackTexts([workspace.racks[0]]);
  const args = changesText(workspace, { name: 'b1', mark });
  workspace.racks[0].notes = 'while it was on the way';
  forgetRackTexts([workspace.racks[0]]);
  const next = {};
  args.saved(next);
  assert.deepEqual(sentKinds(workspace, { name: 'b2', mark: next }), ['sent', 1]);
  assert.equal(JSON.parse(changesText(workspace, { name: 'b2', mark: next }).text).racks[0][0].notes, 'while it was on the way');
  // A rack's text is still right after it was marked and its kept text let go.
  assert.equal(workspaceText(workspace), JSON.stringify(workspace));
});

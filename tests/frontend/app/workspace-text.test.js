import { test } from 'node:test';
import assert from 'node:assert/strict';
import { workspaceText, workspaceBytes, forgetRackTexts } from '../../../src/frontend/app/workspace-text.js';

function rack(id, extra = {}) {
  return { id, name: id, units: 42, updatedAt: '2026-01-01T00:00:00.000Z', devices: [{ id: `${id}-d`, startU: 1 }], ...extra };
}

const decoded = (bytes) => new TextDecoder().decode(bytes);

test('the text, and its bytes, are exactly what JSON.stringify writes', () => {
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
    assert.equal(decoded(workspaceBytes(workspace, '{"state":', '}')), `{"state":${JSON.stringify(workspace)}}`, name);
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
    assert.equal(decoded(workspaceBytes(workspace)), JSON.stringify(workspace), `${name}, as bytes`);
  }
  workspace.racks[1].notes = 'everything forgotten';
  forgetRackTexts(null);
  assert.equal(workspaceText(workspace), JSON.stringify(workspace), 'all forgotten');
});

test('a rack kept as bytes still gives its text, and a change after either form is written again', () => {
  const workspace = { version: 1, racks: [rack('a'), rack('b')], after: 'z' };
  assert.equal(decoded(workspaceBytes(workspace)), JSON.stringify(workspace));
  assert.equal(workspaceText(workspace), JSON.stringify(workspace), 'text from kept bytes');
  workspace.racks[1].devices[0].audit = { status: 'missing' };
  forgetRackTexts([workspace.racks[1]]);
  assert.equal(workspaceText(workspace), JSON.stringify(workspace), 'text after a change');
  workspace.racks[1].notes = 'kept as text, then encoded';
  forgetRackTexts([workspace.racks[1]]);
  workspaceText(workspace);
  assert.equal(decoded(workspaceBytes(workspace)), JSON.stringify(workspace), 'bytes from a kept text');
});

import test from 'node:test';
import assert from 'node:assert/strict';
import {
  describeChange, auditDescription, importDescription, historyRacksText, historyTimeText,
} from '../../../src/frontend/domain/index.js';

test('a change is described from its kind and the racks it touched', () => {
  const cases = [
    ['notes', ['DH1-R0001'], 'Notes of DH1-R0001'],
    ['audit', ['DH1-R0001'], 'Audit of DH1-R0001'],
    ['devices', ['  DH1-R0002 '], 'Devices of DH1-R0002'],
    ['rack', [''], 'Properties of an unnamed rack'],
    ['racks', ['DH1-R0003'], 'Racks changed: DH1-R0003'],
    ['devices', ['A', 'B'], '2 racks changed'],
    ['all', null, 'Workspace changed'],
    ['notes', [], 'Workspace changed'],
  ];
  for (const [kind, names, expected] of cases) assert.equal(describeChange(kind, names), expected, `${kind} ${names}`);
});

test('audits and imports are described with their result and count', () => {
  assert.equal(auditDescription('AT-10001', 'match'), 'Audit of AT-10001: matched');
  assert.equal(auditDescription('AT-10002', 'notFound'), 'Audit of AT-10002: not found');
  assert.equal(auditDescription('', 'observed'), 'Audit of an unnamed item: observed');
  assert.equal(importDescription(1), 'CSV import: 1 rack');
  assert.equal(importDescription(12), 'CSV import: 12 racks');
});

test('a history entry names its first racks and counts the rest', () => {
  const racks = [{ name: 'R1' }, { name: 'R2' }, { name: 'R3' }, { name: 'R4' }];
  assert.equal(historyRacksText(racks.slice(0, 1), 1), 'R1');
  assert.equal(historyRacksText(racks, 12), 'R1, R2, R3 and 9 more racks');
  assert.equal(historyRacksText(racks.slice(0, 3), 4), 'R1, R2, R3 and 1 more rack');
  assert.equal(historyRacksText([], 0), 'No racks changed');
  assert.equal(historyTimeText(0), 'Time unavailable');
  assert.match(historyTimeText(Date.UTC(2026, 11, 13, 9, 30, 5)), /2026/);
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  checkRackName, freeImportedName, sharedRackNames, sharedNamesExportText,
} from '../../../src/frontend/domain/index.js';

const racks = [
  { id: 'a', name: 'DH1-R0001' },
  { id: 'b', name: ' Lab Rack ' },
  { id: 'c', name: 'ärack' },
];

test('a rack name another rack has, ignoring case and outer white space, is refused', () => {
  const cases = [
    ['a new rack with a taken name', 'DH1-R0001', null, 'A rack named DH1-R0001 already exists.'],
    ['case ignored', 'dh1-r0001', null, 'A rack named dh1-r0001 already exists.'],
    ['outer white space ignored on both sides', '  lab rack', null, 'A rack named lab rack already exists.'],
    ['Unicode lower-casing', 'ÄRACK', null, 'A rack named ÄRACK already exists.'],
    ['a free name', 'DH1-R0002', null, ''],
    ['a rack keeps its own name', 'dh1-R0001', 'a', ''],
    ['another rack renamed onto it', 'DH1-R0001', 'b', 'A rack named DH1-R0001 already exists.'],
    ['blank is left to the other checks', '   ', null, ''],
  ];
  for (const [name, value, rackId, expected] of cases) {
    assert.equal(checkRackName(racks, value, rackId), expected, name);
  }
});

test('an imported name that is taken gets the first free numbered suffix', () => {
  const taken = new Set(['x', 'x (imported)', 'x (imported 2)', 'y (imported)']);
  const cases = [
    ['free', 'Z', 'Z'],
    ['taken twice already', 'X', 'X (Imported 3)'],
    ['only the suffix taken', 'Y', 'Y'],
  ];
  for (const [name, value, expected] of cases) assert.equal(freeImportedName(value, taken), expected, name);
});

test('names shared by two racks are named for the export refusal', () => {
  assert.deepEqual(sharedRackNames(racks), []);
  const older = [...racks, { id: 'd', name: 'dh1-r0001' }, { id: 'e', name: 'LAB RACK' }, { id: 'f', name: 'DH1-R0001' }];
  assert.deepEqual(sharedRackNames(older), ['DH1-R0001', 'Lab Rack']);
  assert.equal(sharedNamesExportText(['DUP-TEST-1']),
    'Two racks are named DUP-TEST-1: rename one before exporting, as the CSV file would merge them into one rack.');
  assert.match(sharedNamesExportText(['A', 'B']), /^Racks share the names A, B: rename one/);
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  createId, CATALOGUE_CATEGORIES, CATEGORY_KEYS, categoryLabel, categoryOf, isZeroU, railPositionOf,
  numberOrZero, auditStatusOf, sampleState,
} from '../../../src/frontend/domain/records.js';
import { usedUnits, largestFreeSpace, usableDepth, occupiedUnits } from '../../../src/frontend/domain/placement.js';
import { auditItemsForRack } from '../../../src/frontend/domain/audit.js';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

test('createId joins the prefix and a random version-4 UUID', () => {
  for (const [prefix, expectedPrefix] of [['rack', 'rack-'], ['device', 'device-'], ['blade', 'blade-'], [undefined, 'id-']]) {
    const id = createId(prefix);
    assert.ok(id.startsWith(expectedPrefix), id);
    assert.match(id.slice(expectedPrefix.length), UUID);
  }
  assert.notEqual(createId('rack'), createId('rack'));
});

test('createId falls back to time and random digits without a UUID source', (t) => {
  const original = Object.getOwnPropertyDescriptor(globalThis, 'crypto');
  Object.defineProperty(globalThis, 'crypto', { value: {}, configurable: true });
  t.after(() => Object.defineProperty(globalThis, 'crypto', original));
  const id = createId('device');
  assert.match(id, /^device-\d{13,}-[0-9a-f]+$/);
  assert.notEqual(createId('device'), id);
});

test('categories come in catalogue order with their labels', () => {
  assert.deepEqual(CATALOGUE_CATEGORIES.map((c) => [c.value, c.label]), [
    ['server', 'Server'],
    ['networkSwitch', 'Network switch'],
    ['storage', 'Storage'],
    ['bladeChassis', 'Blade / modular chassis'],
    ['networkAppliance', 'Network appliance'],
    ['pdu', 'PDU / power strip'],
    ['other', 'Other'],
  ]);
  assert.deepEqual(CATEGORY_KEYS, CATALOGUE_CATEGORIES.map((c) => c.value));
  assert.ok(Object.isFrozen(CATALOGUE_CATEGORIES) && Object.isFrozen(CATALOGUE_CATEGORIES[0]));
  assert.equal(categoryLabel('bladeChassis'), 'Blade / modular chassis');
  assert.equal(categoryLabel('Firewall'), 'Firewall'); // kept as imported
});

test('reading rules for absent or unusual members', () => {
  const cases = [
    // [device, category, zeroU, rail]
    [{}, 'other', false, 'Left'],
    [undefined, 'other', false, 'Left'],
    [{ category: '', mountingStyle: 'rack', railPosition: '' }, 'other', false, 'Left'],
    [{ category: 'pdu', mountingStyle: 'zeroU', railPosition: 'Right' }, 'pdu', true, 'Right'],
    [{ category: 'server', mountingStyle: 'ZeroU' }, 'server', false, 'Left'],
    [{ mountingStyle: 'vertical' }, 'other', false, 'Left'],
  ];
  for (const [device, category, zeroU, rail] of cases) {
    assert.equal(categoryOf(device), category);
    assert.equal(isZeroU(device), zeroU);
    assert.equal(railPositionOf(device), rail);
  }
});

test('numbers for arithmetic treat absent, empty and non-numbers as 0', () => {
  const cases = [[undefined, 0], [null, 0], ['', 0], ['12', 12], [75, 75], ['abc', 0], [' 5 ', 5], [Infinity, 0], [-3, -3]];
  for (const [value, expected] of cases) assert.equal(numberOrZero(value), expected, String(value));
});

test('only the four statuses count as recorded; anything else is pending', () => {
  const cases = [
    [undefined, 'pending'], [{}, 'pending'], [{ status: '' }, 'pending'], [{ status: 'Pending' }, 'pending'],
    [{ status: 'Matched' }, 'pending'], [{ status: 'verified' }, 'pending'],
    [{ status: 'matched' }, 'matched'], [{ status: 'difference' }, 'difference'],
    [{ status: 'partial' }, 'partial'], [{ status: 'notFound' }, 'notFound'],
  ];
  for (const [audit, expected] of cases) assert.equal(auditStatusOf(audit), expected, JSON.stringify(audit));
});

test('the sample workspace holds one rack with four devices', () => {
  const state = sampleState('2026-09-28T01:00:00.000Z');
  assert.equal(state.racks.length, 1);
  const [rack] = state.racks;
  assert.equal(rack.id, 'rack-sample-01');
  assert.equal(rack.name, 'LAB-RACK-01');
  assert.equal(rack.notes, 'Example rack — safe to edit or delete.');
  assert.equal(rack.updatedAt, '2026-09-28T01:00:00.000Z');
  assert.deepEqual(rack.devices.map((d) => [d.id, d.assetTag, d.startU, d.heightU, d.side]), [
    ['dev-01', 'CORE-SW-01', 39, 2, 'Front'],
    ['dev-02', 'SRV-001', 21, 1, 'Front'],
    ['dev-03', 'SRV-002', 18, 2, 'Front'],
    ['dev-04', 'PDU-B', 0, 0, 'Rear'],
  ]);
  const pdu = rack.devices[3];
  assert.equal(pdu.hostname, '');
  assert.deepEqual([pdu.mountingStyle, pdu.railPosition, pdu.category], ['zeroU', 'Right', 'pdu']);
  assert.equal(rack.devices[0].powerAOutlet, '08');
  for (const device of rack.devices) {
    assert.equal('serialNumber' in device || 'audit' in device || 'blades' in device, false, device.id);
  }
  assert.equal('mountingStyle' in rack.devices[0], false);
});

test('the sample workspace capacity, depth and audit queue', () => {
  const [rack] = sampleState('2026-09-28T01:00:00.000Z').racks;
  assert.equal(rack.units, 42);
  assert.deepEqual([...occupiedUnits(rack)].sort((a, b) => a - b), [18, 19, 21, 39, 40]);
  assert.equal(usedUnits(rack), 5);
  assert.equal(usedUnits(rack, 'Front'), 5);
  assert.equal(largestFreeSpace(rack), 17);
  assert.equal(usableDepth(rack), 1050);
  assert.deepEqual(auditItemsForRack(rack).map((item) => item.key), ['device:dev-01', 'device:dev-02', 'device:dev-03', 'device:dev-04']);
});

test('each sample is a fresh deep copy', () => {
  const first = sampleState('2026-01-01T00:00:00.000Z');
  first.racks[0].devices[0].assetTag = 'CHANGED';
  first.racks[0].devices.pop();
  first.racks.push({});
  const second = sampleState('2026-01-02T00:00:00.000Z');
  assert.equal(second.racks.length, 1);
  assert.equal(second.racks[0].devices.length, 4);
  assert.equal(second.racks[0].devices[0].assetTag, 'CORE-SW-01');
  assert.equal(second.racks[0].updatedAt, '2026-01-02T00:00:00.000Z');
  assert.equal(sampleState(new Date(Date.UTC(2026, 0, 3))).racks[0].updatedAt, '2026-01-03T00:00:00.000Z');
});

test('the rule module entry point re-exports every rule under its own name', async () => {
  const domain = await import('../../../src/frontend/domain/index.js');
  const names = [
    'createId', 'CATALOGUE_CATEGORIES', 'sampleState', 'isBlank', 'trimWhiteSpace', 'collapseWhiteSpace', 'lowerCase',
    'normalisedSide', 'usableDepth', 'occupiedUnits', 'usedUnits', 'largestFreeSpace', 'validatePlacement', 'withSavedDevice',
    'normaliseBlade', 'validateBladeInventory', 'POWER_FIELD_NAMES', 'normalisePowerFields', 'legacyPowerColumns',
    'AUDIT_COMPARISON_FIELDS', 'BLADE_AUDIT_COMPARISON_FIELDS', 'normaliseAuditValue', 'auditDifferencesFor', 'auditStatusFor',
    'bladeAuditDifferencesFor', 'bladeAuditStatusFor', 'auditMissingFieldChoices', 'encodedMissingFieldsFor',
    'decodedMissingFields', 'auditItemsForRack', 'auditSummary',
    'csvCell', 'rowsToCSV', 'parseCSV', 'CSV_HEADERS', 'REQUIRED_HEADERS', 'racksToCSV', 'csvTemplate', 'importRackCSV',
    'catalogueURL', 'catalogueQueryCandidates', 'catalogueFallbackQueries', 'catalogueMatchToDevice',
  ];
  const absent = names.filter((name) => domain[name] === undefined);
  assert.deepEqual(absent, []);
});

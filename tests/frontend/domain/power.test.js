import { test } from 'node:test';
import assert from 'node:assert/strict';
import { POWER_FIELD_NAMES, normalisePowerFields, legacyPowerColumns } from '../../../src/frontend/domain/power.js';

const EMPTY_FEEDS = Object.fromEntries(POWER_FIELD_NAMES.map((name) => [name, '']));

function feeds(a, b = ['', '', '', '']) {
  return Object.fromEntries(POWER_FIELD_NAMES.map((name, i) => [name, i < 4 ? a[i] : b[i - 4]]));
}

test('the eight feed fields in order', () => {
  assert.deepEqual(POWER_FIELD_NAMES, [
    'powerAPDU', 'powerAOutlet', 'powerACableLabel', 'powerASupplySource',
    'powerBPDU', 'powerBOutlet', 'powerBCableLabel', 'powerBSupplySource',
  ]);
  assert.ok(Object.isFrozen(POWER_FIELD_NAMES));
});

test('connection entries split at the last separator into PDU and outlet', () => {
  const cases = [
    ['PDU-A:12', 'PDU-A', '12'],
    ['PDU-B/08', 'PDU-B', '08'],
    ['PDU A : 12', 'PDU A', '12'],
    ['PDU/A:12', 'PDU/A', '12'],
    ['A:B:C', 'A:B', 'C'],
    ['PDU-A#Port 5', 'PDU-A', 'Port 5'],
    [':12', '', '12'],
    ['PDU-A', 'PDU-A', ''],
    ['PDU-A:', 'PDU-A:', ''],
    ['PDU-A:\u00a012', 'PDU-A', '12'],
    ['  PDU-A:12  ', 'PDU-A', '12'],
  ];
  for (const [entry, pdu, outlet] of cases) {
    const power = normalisePowerFields({ powerConnections: entry });
    assert.deepEqual([power.powerAPDU, power.powerAOutlet], [pdu, outlet], entry);
  }
});

test('combined fields fill feed A from the first entry and feed B from the second', () => {
  const cases = [
    ['both feeds', { powerConnections: 'PDU-A:12; PDU-B/08', powerCableLabels: 'CAB-A-12; CAB-B-08', pduSupplySources: 'Tap-off A7; Tap-off B7' },
      feeds(['PDU-A', '12', 'CAB-A-12', 'Tap-off A7'], ['PDU-B', '08', 'CAB-B-08', 'Tap-off B7'])],
    ['an empty piece holds no place', { powerConnections: '; PDU-B:08' }, feeds(['PDU-B', '08', '', ''])],
    ['a third entry is ignored', { powerConnections: 'P1:1;P2:2;P3:3', powerCableLabels: 'L1;;L2;L3' },
      feeds(['P1', '1', 'L1', ''], ['P2', '2', 'L2', ''])],
    ['only semicolons and spaces', { powerConnections: ' ; ;\t; ' }, EMPTY_FEEDS],
    ['a number in a combined field', { powerCableLabels: 17 }, feeds(['', '', '17', ''])],
  ];
  for (const [name, device, expected] of cases) assert.deepEqual(normalisePowerFields(device), expected, name);
});

test('a stored feed member wins over the combined fields, even when empty', () => {
  const device = { powerBOutlet: '', powerConnections: 'PDU-A:12; PDU-B/08' };
  const power = normalisePowerFields(device);
  assert.equal(power.powerBOutlet, '');
  assert.equal(power.powerBPDU, 'PDU-B');
  assert.equal(power.powerAPDU, 'PDU-A');
  assert.equal(normalisePowerFields({ powerAPDU: null, powerConnections: 'X:1' }).powerAPDU, 'X', 'null reads as absent');
});

test('feed members are read as trimmed text', () => {
  const power = normalisePowerFields({ powerAOutlet: 8, powerAPDU: '  PDU-A \t', powerBOutlet: '08', powerBPDU: '\ufeffPDU-B\u3000' });
  assert.equal(power.powerAOutlet, '8');
  assert.equal(power.powerAPDU, 'PDU-A');
  assert.equal(power.powerBOutlet, '08');
  assert.equal(power.powerBPDU, 'PDU-B');
  assert.deepEqual(Object.keys(power), POWER_FIELD_NAMES);
});

test('no power data reads as eight empty texts and rebuilds to three empty texts', () => {
  for (const device of [undefined, null, {}, { powerConnections: '', powerCableLabels: null }]) {
    const power = normalisePowerFields(device);
    assert.deepEqual(power, EMPTY_FEEDS);
    assert.deepEqual(legacyPowerColumns(power), { powerConnections: '', powerCableLabels: '', pduSupplySources: '' });
  }
  assert.deepEqual(legacyPowerColumns(undefined), { powerConnections: '', powerCableLabels: '', pduSupplySources: '' });
});

test('combined fields are rebuilt from the feed fields', () => {
  const cases = [
    ['both feeds complete', feeds(['PDU-A', '12', 'CAB-A-12', 'Tap-off A7'], ['PDU-B', '08', 'CAB-B-08', 'Tap-off B7']),
      ['PDU-A:12; PDU-B:08', 'CAB-A-12; CAB-B-08', 'Tap-off A7; Tap-off B7']],
    ['PDU without outlet, feed B empty', feeds(['PDU-A', '', '', '']), ['PDU-A', '', '']],
    ['outlet without PDU', feeds(['', '12', '', '']), ['12', '', '']],
    ['feed A empty', feeds(['', '', '', ''], ['PDU-B', '08', 'CAB-B', 'Tap B']), ['PDU-B:08', 'CAB-B', 'Tap B']],
    ['labels of one feed only', feeds(['PDU-A', '1', '', 'Tap A'], ['PDU-B', '', 'CAB-B', '']), ['PDU-A:1; PDU-B', 'CAB-B', 'Tap A']],
  ];
  for (const [name, power, [connections, labels, sources]] of cases) {
    assert.deepEqual(legacyPowerColumns(power), { powerConnections: connections, powerCableLabels: labels, pduSupplySources: sources }, name);
  }
});

test('rebuilt combined fields read back to the same feeds', () => {
  const power = feeds(['PDU-A', '12', 'CAB-A-12', 'Tap-off A7'], ['PDU-B', '08', 'CAB-B-08', 'Tap-off B7']);
  assert.deepEqual(normalisePowerFields(legacyPowerColumns(power)), power);
});

test('the device given is not changed', () => {
  const device = { powerAPDU: ' PDU-A ', powerConnections: 'X:1; Y:2' };
  const copy = structuredClone(device);
  legacyPowerColumns(normalisePowerFields(device));
  assert.deepEqual(device, copy);
});

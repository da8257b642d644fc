import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  AUDIT_COMPARISON_FIELDS, BLADE_AUDIT_COMPARISON_FIELDS, normaliseAuditValue, auditComparison,
  auditDifferencesFor, auditStatusFor, bladeAuditDifferencesFor, bladeAuditStatusFor,
  auditMissingFieldChoices, encodedMissingFieldsFor, decodedMissingFields, auditItemsForRack, auditSummary,
} from '../../../src/frontend/domain/audit.js';
import { sampleState } from '../../../src/frontend/domain/records.js';

test('comparison tables in order', () => {
  assert.deepEqual(AUDIT_COMPARISON_FIELDS.map((r) => [r.key, r.observedKey, r.label]), [
    ['assetTag', 'observedAssetTag', 'Asset tag'],
    ['serialNumber', 'observedSerialNumber', 'Serial number'],
    ['hostname', 'observedHostname', 'Hostname'],
    ['manufacturer', 'observedManufacturer', 'Manufacturer'],
    ['model', 'observedModel', 'Model'],
    ['startU', 'observedStartU', 'Starting U'],
    ['powerAPDU', 'observedPowerAPDU', 'Power A PDU'],
    ['powerAOutlet', 'observedPowerAOutlet', 'Power A outlet'],
    ['powerACableLabel', 'observedPowerACableLabel', 'Power A cable label'],
    ['powerASupplySource', 'observedPowerASupplySource', 'Power A supply source'],
    ['powerBPDU', 'observedPowerBPDU', 'Power B PDU'],
    ['powerBOutlet', 'observedPowerBOutlet', 'Power B outlet'],
    ['powerBCableLabel', 'observedPowerBCableLabel', 'Power B cable label'],
    ['powerBSupplySource', 'observedPowerBSupplySource', 'Power B supply source'],
  ]);
  assert.deepEqual(BLADE_AUDIT_COMPARISON_FIELDS.map((r) => [r.key, r.observedKey, r.label]), [
    ['slot', 'observedSlot', 'Blade slot'],
    ['assetTag', 'observedAssetTag', 'Asset tag'],
    ['serialNumber', 'observedSerialNumber', 'Serial number'],
    ['hostname', 'observedHostname', 'Hostname'],
    ['manufacturer', 'observedManufacturer', 'Manufacturer'],
    ['model', 'observedModel', 'Model'],
  ]);
  assert.ok(Object.isFrozen(AUDIT_COMPARISON_FIELDS) && Object.isFrozen(AUDIT_COMPARISON_FIELDS[0]));
});

test('values are compared trimmed, lower-cased and with collapsed white space', () => {
  const cases = [
    [undefined, ''], [null, ''], ['', ''], [12, '12'], [0, '0'],
    [' ASSET-1 ', 'asset-1'], ['PowerEdge   R660', 'poweredge r660'], ['\ufeffA\u00a0\u3000B\t', 'a b'],
    ['08', '08'], ['A\u180eB', 'a\u180eb'], ['ÄBC', 'äbc'],
  ];
  for (const [value, expected] of cases) assert.equal(normaliseAuditValue(value), expected, String(value));
});

const SERVER = { assetTag: ' ASSET-1 ', serialNumber: 'ABC123', hostname: 'WEB-01', manufacturer: 'Dell', model: 'PowerEdge R660', startU: 12 };
const SERVER_SEEN = {
  observedAssetTag: 'asset-1', observedSerialNumber: 'abc123', observedHostname: 'web-01',
  observedManufacturer: 'dell', observedModel: 'poweredge  r660', observedStartU: '12',
};
const PARTLY = { assetTag: 'ASSET-1', serialNumber: 'SER-1', manufacturer: 'Dell', model: 'R660', startU: 12 };
const FEEDS = {
  powerAPDU: 'PDU-A', powerAOutlet: '12', powerACableLabel: 'CAB-A-12', powerASupplySource: 'Tap-off A7',
  powerBPDU: 'PDU-B', powerBOutlet: '08', powerBCableLabel: 'CAB-B-08', powerBSupplySource: 'Tap-off B7',
};
const FEEDS_SEEN = {
  observedPowerAPDU: 'pdu-a', observedPowerAOutlet: '12', observedPowerACableLabel: 'cab-a-12', observedPowerASupplySource: 'TAP-OFF A7',
  observedPowerBPDU: 'pdu-b', observedPowerBOutlet: '08', observedPowerBCableLabel: 'cab-b-08', observedPowerBSupplySource: 'tap-off b7',
};

test('device comparison: status and differences', () => {
  const cases = [
    ['all observed in another case and spacing', SERVER, SERVER_SEEN, 'matched', []],
    ['one serial differs', SERVER, { ...SERVER_SEEN, observedSerialNumber: 'DIFFERENT' }, 'difference', ['Serial number']],
    ['serial and start differ, in table order', SERVER, { ...SERVER_SEEN, observedSerialNumber: 'DIFFERENT', observedStartU: 14 },
      'difference', ['Serial number', 'Starting U']],
    ['only some fields observed', PARTLY, { observedSerialNumber: 'SER-1', observedStartU: 12 }, 'partial', []],
    ['a field marked missing', PARTLY, { observedSerialNumber: 'SER-1', observedStartU: 12, missingFields: ['observedAssetTag'] },
      'difference', ['Asset tag']],
    ['missing and differing', PARTLY, { observedSerialNumber: 'SER-2', observedStartU: 12, missingFields: ['observedAssetTag'] },
      'difference', ['Asset tag', 'Serial number']],
    ['a hostname where none is expected', PARTLY, { observedHostname: 'web-9' }, 'difference', ['Hostname']],
    ['missing name of a field with no expected value counts for nothing', PARTLY,
      { observedAssetTag: 'ASSET-1', observedSerialNumber: 'SER-1', observedManufacturer: 'Dell', observedModel: 'R660', observedStartU: 12,
        observedHostname: 'ghost', missingFields: ['observedHostname'] }, 'matched', []],
    ['missingFields that is not a list is ignored', PARTLY, { observedSerialNumber: 'SER-1', missingFields: 'observedAssetTag' }, 'partial', []],
    ['feeds observed in another case', FEEDS, FEEDS_SEEN, 'matched', []],
    ['feed B outlet 09 instead of 08', FEEDS, { ...FEEDS_SEEN, observedPowerBOutlet: '09' }, 'difference', ['Power B outlet']],
    ['08 and 8 differ', FEEDS, { ...FEEDS_SEEN, observedPowerBOutlet: '8' }, 'difference', ['Power B outlet']],
    ['feeds expected from the combined fields',
      { powerConnections: 'PDU-A:12; PDU-B/08', powerCableLabels: 'CAB-A-12; CAB-B-08', pduSupplySources: 'Tap-off A7; Tap-off B7' },
      FEEDS_SEEN, 'matched', []],
    ['nothing expected and nothing observed', {}, {}, 'matched', []],
    ['nothing observed at all', SERVER, undefined, 'partial', []],
    ['absent device', undefined, { observedModel: 'X' }, 'difference', ['Model']],
  ];
  for (const [name, device, observed, status, differences] of cases) {
    assert.equal(auditStatusFor(device, observed), status, name);
    assert.deepEqual(auditDifferencesFor(device, observed), differences, name);
  }
});

test('the comparison reports unchecked fields beside differences', () => {
  const result = auditComparison({ assetTag: 'A', serialNumber: 'S', model: 'M' }, { observedSerialNumber: 'X' }, AUDIT_COMPARISON_FIELDS);
  assert.deepEqual(result, { differences: ['Serial number'], unchecked: ['Asset tag', 'Model'] });
});

const BLADE = { slot: 'A1', assetTag: 'BLD-001', serialNumber: 'SER-001', hostname: 'esx-01', manufacturer: 'HPE', model: 'Synergy 480 Gen11' };
const BLADE_SEEN = {
  observedSlot: 'a1', observedAssetTag: 'bld-001', observedSerialNumber: 'ser-001', observedHostname: 'ESX-01',
  observedManufacturer: 'hpe', observedModel: 'Synergy  480 Gen11',
};

test('blade comparison: status and differences', () => {
  const sparse = { slot: 'A1', serialNumber: 'SER-1', manufacturer: 'HPE' };
  const cases = [
    ['all observed', BLADE, BLADE_SEEN, 'matched', []],
    ['another slot', BLADE, { ...BLADE_SEEN, observedSlot: 'A2' }, 'difference', ['Blade slot']],
    ['slot and serial', BLADE, { ...BLADE_SEEN, observedSlot: 'A2', observedSerialNumber: 'SER-999' }, 'difference', ['Blade slot', 'Serial number']],
    ['slot only', sparse, { observedSlot: 'A1' }, 'partial', []],
    ['serial marked missing', sparse, { observedSlot: 'A1', missingFields: ['observedSerialNumber'] }, 'difference', ['Serial number']],
    ['start unit is not a blade field', sparse, { observedSlot: 'A1', observedSerialNumber: 'SER-1', observedManufacturer: 'HPE', observedStartU: 99 }, 'matched', []],
  ];
  for (const [name, blade, observed, status, differences] of cases) {
    assert.equal(bladeAuditStatusFor(blade, observed), status, name);
    assert.deepEqual(bladeAuditDifferencesFor(blade, observed), differences, name);
  }
});

test('missing-field choices are the fields with an expected value', () => {
  const [rack] = sampleState('2026-01-01T00:00:00.000Z').racks;
  const pdu = rack.devices[3];
  const labels = (choices) => choices.map((choice) => choice.label);
  assert.deepEqual(labels(auditMissingFieldChoices(pdu)), ['Asset tag', 'Manufacturer', 'Model']);
  assert.deepEqual(auditMissingFieldChoices(pdu)[0], { observedKey: 'observedAssetTag', label: 'Asset tag' });
  assert.deepEqual(labels(auditMissingFieldChoices(rack.devices[0])), [
    'Asset tag', 'Hostname', 'Manufacturer', 'Model', 'Starting U',
    'Power A PDU', 'Power A outlet', 'Power A cable label', 'Power A supply source',
    'Power B PDU', 'Power B outlet', 'Power B cable label', 'Power B supply source',
  ]);
  assert.deepEqual(labels(auditMissingFieldChoices({ slot: 'A1', model: ' ', hostname: 'h' }, true)), ['Blade slot', 'Hostname']);
  assert.deepEqual(labels(auditMissingFieldChoices({ powerConnections: 'P:1' })), ['Power A PDU', 'Power A outlet']);
  assert.deepEqual(auditMissingFieldChoices(undefined), []);
});

const OLDER = { assetTag: 'ASSET-2', serialNumber: 'SER-1', manufacturer: 'Dell', model: 'R660', startU: 14 };

test('missing fields encoded for export', () => {
  const cases = [
    ['no audit', OLDER, undefined, false, ''],
    ['list stored', OLDER, { status: 'difference', missingFields: ['observedAssetTag'] }, false, 'observedAssetTag'],
    ['list of two, stored order kept', OLDER, { status: 'difference', missingFields: ['observedModel', 'observedAssetTag'] }, false, 'observedModel;observedAssetTag'],
    ['empty list', OLDER, { status: 'difference', missingFields: [] }, false, ''],
    ['older difference reads its blanks as missing', OLDER, { status: 'difference', observedSerialNumber: 'SER-1' }, false,
      'observedAssetTag;observedManufacturer;observedModel;observedStartU'],
    ['older partial', OLDER, { status: 'partial', observedSerialNumber: 'SER-1' }, false, ''],
    ['older matched', OLDER, { status: 'matched' }, false, ''],
    ['older blade difference', { slot: 'A1', serialNumber: 'S' }, { status: 'difference', observedSlot: 'A1' }, true, 'observedSerialNumber'],
    ['older 0U difference leaves out the start unit', { assetTag: 'P', startU: 0, mountingStyle: 'zeroU' }, { status: 'difference' }, false, 'observedAssetTag'],
  ];
  for (const [name, record, audit, blade, expected] of cases) assert.equal(encodedMissingFieldsFor(record, audit, blade), expected, name);
});

test('missing fields decoded on import', () => {
  const cases = [
    // [name, record, observed, status, cell, blade, expected]
    ['named in the cell, in choice order', OLDER, {}, 'difference', 'observedModel; observedAssetTag', false, ['observedAssetTag', 'observedModel']],
    ['unknown and not-expected names dropped', OLDER, {}, 'difference', 'observedHostname;bogus;;observedStartU', false, ['observedStartU']],
    ['empty cell', OLDER, {}, 'difference', '', false, []],
    ['cell applies to any status', OLDER, {}, 'partial', 'observedAssetTag', false, ['observedAssetTag']],
    ['no column, difference: blanks are missing', OLDER, { observedSerialNumber: 'SER-1', observedStartU: null }, 'difference', null, false,
      ['observedAssetTag', 'observedManufacturer', 'observedModel', 'observedStartU']],
    ['no column, other status: none', OLDER, { observedSerialNumber: 'SER-1' }, 'partial', undefined, false, []],
    ['no column, Difference in another case: none', OLDER, {}, 'Difference', null, false, []],
    ['blade form', { slot: 'A1', serialNumber: 'S' }, {}, 'difference', 'observedSerialNumber;observedStartU', true, ['observedSerialNumber']],
  ];
  for (const [name, record, observed, status, cell, blade, expected] of cases) {
    assert.deepEqual(decodedMissingFields(record, observed, status, cell, blade), expected, name);
  }
});

test('encoding then decoding keeps the list', () => {
  const audit = { status: 'difference', missingFields: ['observedAssetTag', 'observedStartU'] };
  assert.deepEqual(decodedMissingFields(OLDER, audit, audit.status, encodedMissingFieldsFor(OLDER, audit)), audit.missingFields);
});

function auditedRack() {
  return {
    id: 'rack-1', units: 42,
    devices: [
      { id: 'chassis', startU: 10, heightU: 6, category: 'bladeChassis', audit: { status: 'matched' },
        blades: [
          { id: 'blade-1', slot: ' 2 ', colour: 'red', audit: { status: 'difference', differences: ['Serial number'] } },
          { id: 'blade-2', slot: '1' },
        ] },
      { id: 'server', startU: 30, heightU: 1, audit: { status: 'matched' } },
    ],
  };
}

test('audit order: highest start first, then each device\'s blades in stored order', () => {
  const rack = auditedRack();
  const items = auditItemsForRack(rack);
  assert.deepEqual(items.map((item) => item.key), ['device:server', 'device:chassis', 'blade:chassis:blade-1', 'blade:chassis:blade-2']);
  assert.deepEqual(items.map((item) => item.type), ['device', 'device', 'blade', 'blade']);
  const blade = items[2];
  assert.equal(blade.device, rack.devices[0]);
  assert.equal(blade.blade.slot, '2');
  assert.equal('colour' in blade.blade, false);
  assert.equal(blade.audit, rack.devices[0].blades[0].audit);
  assert.equal(items[3].audit, undefined);
  assert.equal(items[0].audit, rack.devices[1].audit);
  assert.equal('blade' in items[0], false);
  assert.deepEqual(auditSummary(rack), { total: 4, pending: 1, matched: 2, difference: 1, notFound: 0 });
});

test('audit order mixes faces, keeps stored order among equals and puts 0U devices last', () => {
  const rack = {
    devices: [
      { id: 'pdu', startU: 0, mountingStyle: 'zeroU' },
      { id: 'low', startU: '5', side: 'Rear' },
      { id: 'twin-1', startU: 20, side: 'Front' },
      { id: 'unknown', startU: 'n/a' },
      { id: 'twin-2', startU: 20, side: 'Rear' },
      { id: 'high', startU: 40 },
    ],
  };
  const copy = structuredClone(rack);
  assert.deepEqual(auditItemsForRack(rack).map((item) => item.key),
    ['device:high', 'device:twin-1', 'device:twin-2', 'device:low', 'device:pdu', 'device:unknown']);
  assert.deepEqual(rack, copy, 'the stored order is untouched');
  for (const empty of [undefined, null, {}, { devices: [] }]) assert.deepEqual(auditItemsForRack(empty), []);
});

test('the summary counts every status; partial and unknown texts are pending', () => {
  const withStatuses = (...statuses) => ({
    devices: statuses.map((status, i) => ({ id: `d${i}`, startU: i + 1, ...(status === undefined ? {} : { audit: { status } }) })),
  });
  const cases = [
    [withStatuses(undefined, 'matched', 'difference', 'notFound'), { total: 4, pending: 1, matched: 1, difference: 1, notFound: 1 }],
    [withStatuses('partial', 'Pending', '', 'MATCHED', 'notfound'), { total: 5, pending: 5, matched: 0, difference: 0, notFound: 0 }],
    [{ devices: [] }, { total: 0, pending: 0, matched: 0, difference: 0, notFound: 0 }],
    [undefined, { total: 0, pending: 0, matched: 0, difference: 0, notFound: 0 }],
  ];
  for (const [rack, expected] of cases) assert.deepEqual(auditSummary(rack), expected);
});

test('the summary agrees with the audit queue', () => {
  const rack = auditedRack();
  rack.devices.push({ id: 'pdu', startU: 0, mountingStyle: 'zeroU', audit: { status: 'notFound' }, blades: [{ id: 'b', slot: '1', audit: { status: 'partial' } }] });
  const items = auditItemsForRack(rack);
  const counted = { total: items.length, pending: 0, matched: 0, difference: 0, notFound: 0 };
  for (const item of items) {
    const status = item.audit?.status;
    counted[['matched', 'difference', 'notFound'].includes(status) ? status : 'pending'] += 1;
  }
  assert.deepEqual(auditSummary(rack), counted);
  assert.equal(counted.total, 6);
});

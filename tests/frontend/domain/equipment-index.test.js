import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildEquipmentIndex, updateEquipmentIndex, findEquipment, equipmentWithCode, equipmentDataChecks,
  equipmentCheckResults, FIND_RESULT_LIMIT,
} from '../../../src/frontend/domain/equipment-index.js';

function device(id, extra = {}) {
  return {
    id, assetTag: '', serialNumber: '', hostname: '', manufacturer: 'Maker', model: 'Box', category: 'server',
    startU: 1, heightU: 1, depthMM: 700, side: 'Front', ...extra,
  };
}

function rack(id, name, devices, extra = {}) {
  return {
    id, name, units: 42, depth: 1200, frontOffset: 75, rearOffset: 75, notes: '', devices,
    updatedAt: '2026-01-01T00:00:00.000Z', ...extra,
  };
}

function workspace() {
  return [
    rack('rack-a', 'DH1-R0001', [
      device('d1', {
        assetTag: 'AT-100', serialNumber: 'SN-A-1', hostname: 'web-01', manufacturer: 'Dell', model: 'PowerEdge R660',
        productNumber: 'P123-B21', partNumber: 'PN-77', startU: 10, notes: 'Replaced   fan module',
        powerAPDU: 'DH1-R0001-PDU-A', powerBPDU: 'DH1-R0001-PDU-B',
      }),
      device('d2', { assetTag: 'AT-1000', serialNumber: 'SN-B-2', hostname: 'db-at-100', side: 'rear', startU: 12 }),
      device('pdu', {
        assetTag: 'DH1-R0001-PDU-A', serialNumber: 'PDUSN1', category: 'pdu', mountingStyle: 'zeroU',
        railPosition: 'Left', side: 'Rear', startU: 0, heightU: 0, depthMM: 80,
      }),
      device('ch', {
        assetTag: 'CH-20', category: 'bladeChassis', startU: 20, heightU: 10,
        blades: [{ id: 'b3', slot: '3', assetTag: 'BL-3', serialNumber: 'BSN-3', hostname: 'esx-3', notes: 'Boot from SAN' }],
      }),
      // Older records carry their feeds only in the combined field.
      device('old', { assetTag: 'OLD-1', startU: 5, powerConnections: 'OLD-PDU-1:04; OLD-PDU-2:04' }),
    ], { notes: 'Cold aisle 3, key from security' }),
    rack('rack-b', 'DH2-R0040', [], { notes: 'Spare AT-100 labels in drawer', units: 48 }),
  ];
}

const summary = (result) => [result.label, result.field, result.rank, result.position];

test('each field is found, with case and white space ignored, and placed for the list', () => {
  const index = buildEquipmentIndex(workspace());
  const cases = [
    ['AT-100', [['AT-100', 'Asset tag', 'exact', 'U10 · Front'], ['AT-1000', 'Asset tag', 'prefix', 'U12 · Rear'],
      ['DH2-R0040', 'Rack notes', 'contains', '48U rack']]],
    ['  at-100\t', [['AT-100', 'Asset tag', 'exact', 'U10 · Front'], ['AT-1000', 'Asset tag', 'prefix', 'U12 · Rear'],
      ['DH2-R0040', 'Rack notes', 'contains', '48U rack']]],
    ['sn-a-1', [['AT-100', 'Serial number', 'exact', 'U10 · Front']]],
    ['WEB-01', [['AT-100', 'Hostname', 'prefix', 'U10 · Front']]],
    ['dell', [['AT-100', 'Manufacturer', 'prefix', 'U10 · Front']]],
    ['edge   r660', [['AT-100', 'Model', 'contains', 'U10 · Front']]],
    ['p123', [['AT-100', 'Product number', 'prefix', 'U10 · Front']]],
    ['pn-77', [['AT-100', 'Part number', 'prefix', 'U10 · Front']]],
    ['fan module', [['AT-100', 'Notes', 'contains', 'U10 · Front']]],
    ['old-pdu-2', [['OLD-1', 'Feed B PDU', 'prefix', 'U5 · Front']]],
    ['dh1-r0001-pdu-a', [['DH1-R0001-PDU-A', 'Asset tag', 'exact', 'Left rail · Rear'],
      ['AT-100', 'Feed A PDU', 'prefix', 'U10 · Front']]],
    ['bl-3', [['BL-3', 'Asset tag', 'exact', 'Blade 3 in CH-20']]],
    ['from san', [['BL-3', 'Notes', 'contains', 'Blade 3 in CH-20']]],
    ['dh2', [['DH2-R0040', 'Rack name', 'prefix', '48U rack']]],
    ['security', [['DH1-R0001', 'Rack notes', 'contains', '42U rack']]],
    ['no such thing', []],
    ['   ', []],
  ];
  for (const [query, expected] of cases) {
    const found = findEquipment(index, query);
    assert.deepEqual(found.results.map(summary), expected, query);
    assert.equal(found.total, expected.length, query);
    assert.equal(found.more, 0, query);
  }
});

test('a blade result names its chassis and the ids to go to; a rack result names the rack', () => {
  const index = buildEquipmentIndex(workspace());
  const [blade] = findEquipment(index, 'esx-3').results;
  assert.deepEqual(
    [blade.kind, blade.rackId, blade.deviceId, blade.bladeId, blade.bladeSlot, blade.rackName, blade.face],
    ['blade', 'rack-a', 'ch', 'b3', '3', 'DH1-R0001', 'Front'],
  );
  const byName = findEquipment(index, 'dh2-r0040');
  assert.deepEqual([byName.exact?.kind, byName.exact?.rackId, byName.exact?.deviceId, byName.exact?.rank],
    ['rack', 'rack-b', null, 'exact'], 'a whole rack name is gone to at once');
  // Devices named after their rack follow the rack itself.
  const named = findEquipment(index, 'dh1-r0001');
  assert.deepEqual(named.results.map((result) => [result.label, result.rank]),
    [['DH1-R0001', 'exact'], ['DH1-R0001-PDU-A', 'prefix'], ['AT-100', 'prefix']]);
  const [pdu] = findEquipment(index, 'pdusn1').results;
  assert.equal(pdu.face, 'Rear', 'a 0U strip is gone to on its own face');
});

test('a scan goes at once only to the one item whose asset tag or serial number is exactly the text', () => {
  const racks = workspace();
  const index = buildEquipmentIndex(racks);
  assert.equal(findEquipment(index, 'bsn-3').exact?.bladeId, 'b3');
  assert.equal(findEquipment(index, 'AT-10').exact, null, 'a prefix is not a scan');
  assert.equal(findEquipment(index, 'web-01').exact, null, 'a host name is not a code');
  racks[1].devices = [device('twin', { serialNumber: 'at-100' })];
  updateEquipmentIndex(index, racks, ['rack-b']);
  const found = findEquipment(index, 'AT-100');
  assert.equal(found.exact, null, 'two items hold the code: the list decides');
  assert.deepEqual(found.results.slice(0, 2).map((result) => [result.deviceId, result.rank]), [['d1', 'exact'], ['twin', 'exact']]);
});

test('at most 50 results, exact before prefix before contains wherever they are stored', () => {
  const many = Array.from({ length: 60 }, (_, i) => device(`x${i}`, { hostname: `node-x-${String(i).padStart(3, '0')}` }));
  const racks = [
    rack('r1', 'ONE', many),
    rack('r2', 'TWO', [device('late-prefix', { assetTag: 'x-0 spare' }), device('late-exact', { serialNumber: 'X-0' })]),
  ];
  const found = findEquipment(buildEquipmentIndex(racks), 'x-0');
  assert.equal(found.results.length, FIND_RESULT_LIMIT);
  assert.equal(found.total, 62);
  assert.equal(found.more, 12);
  assert.deepEqual(found.results.slice(0, 3).map((result) => [result.deviceId, result.rank]),
    [['late-exact', 'exact'], ['late-prefix', 'prefix'], ['x0', 'contains']]);
  assert.equal(found.results.at(-1).deviceId, 'x47', 'the contains matches in stored order');
});

test('a change re-reads only the racks it names; others keep their part of the index', () => {
  const racks = workspace();
  const index = buildEquipmentIndex(racks);
  const untouched = index.parts.get('rack-b');
  const reads = index.reads;

  racks[0].devices = racks[0].devices.map((item) => (item.id === 'd1' ? { ...item, assetTag: 'AT-200' } : item));
  updateEquipmentIndex(index, racks, ['rack-a']);
  assert.equal(index.reads, reads + 1);
  assert.equal(index.parts.get('rack-b'), untouched);
  assert.equal(findEquipment(index, 'at-200').exact?.deviceId, 'd1');
  assert.equal(findEquipment(index, 'AT-100').exact, null);

  racks.push(rack('rack-c', 'NEW-RACK', [device('n1', { assetTag: 'NEW-1' })]));
  updateEquipmentIndex(index, racks, ['rack-c']);
  assert.equal(findEquipment(index, 'new-1').exact?.rackId, 'rack-c');

  racks.splice(0, 1);
  updateEquipmentIndex(index, racks, ['rack-a']);
  assert.equal(findEquipment(index, 'at-200').total, 0, 'a deleted rack leaves the index');
  assert.equal(index.parts.get('rack-b'), untouched);
});

test('without named racks, only racks whose record, devices or time changed are read again', () => {
  const racks = workspace();
  const index = buildEquipmentIndex(racks);
  const reads = index.reads;
  // An import appends racks and leaves the others as they were.
  const imported = [...racks, rack('rack-i', 'IMPORTED', [device('i1', { assetTag: 'IMP-1' })])];
  updateEquipmentIndex(index, imported, null);
  assert.equal(index.reads, reads + 1);
  // A rack changed in place with its time renewed is caught as well.
  imported[1].notes = 'Moved to hall 4';
  imported[1].updatedAt = '2026-02-01T00:00:00.000Z';
  updateEquipmentIndex(index, imported, null);
  assert.equal(index.reads, reads + 2);
  assert.equal(findEquipment(index, 'hall 4').results[0]?.rackId, 'rack-b');
  // A restore replaces everything: every rack is new.
  updateEquipmentIndex(index, [rack('rack-r', 'RESTORED', [])], null);
  assert.deepEqual([...index.parts.keys()], ['rack-r']);
  assert.equal(findEquipment(index, 'at-100').total, 0);
});

test('data checks count codes used more than once and devices deeper than their rack, and follow changes', () => {
  const racks = [
    rack('r1', 'R1', [
      device('a', { assetTag: 'DUP-1', serialNumber: 'S-1' }),
      device('deep', { assetTag: 'DEEP', depthMM: 1100 }),
      device('ch', {
        assetTag: 'CH', category: 'bladeChassis',
        blades: [{ id: 'bl', slot: '1', assetTag: 'BL-1', serialNumber: 's-1' }],
      }),
    ]),
    rack('r2', 'R2', [device('b', { assetTag: 'dup-1 ', serialNumber: 'S-2' }), device('c', { assetTag: 'DUP-1' })]),
  ];
  const index = buildEquipmentIndex(racks);
  assert.deepEqual(equipmentDataChecks(index), { assetTags: 1, serialNumbers: 1, tooDeep: 1 });
  assert.deepEqual(equipmentWithCode(index, 'assetTag', ' Dup-1').map((result) => result.deviceId), ['a', 'b', 'c']);
  assert.deepEqual(equipmentWithCode(index, 'serialNumber', 'S-1').map((result) => [result.kind, result.bladeId]),
    [['device', null], ['blade', 'bl']]);
  assert.deepEqual(equipmentWithCode(index, 'assetTag', 'S-1'), [], 'asset tags and serial numbers are apart');

  const tags = equipmentCheckResults(index, 'assetTags');
  assert.deepEqual([tags.total, tags.results.map((result) => [result.deviceId, result.field])],
    [3, [['a', 'Asset tag'], ['b', 'Asset tag'], ['c', 'Asset tag']]]);
  const deep = equipmentCheckResults(index, 'tooDeep');
  assert.deepEqual(deep.results.map((result) => [result.deviceId, result.value]), [['deep', '1100 mm deep; 1050 mm usable']]);

  racks[1].devices = [device('b', { assetTag: 'OTHER', serialNumber: 'S-2' })];
  updateEquipmentIndex(index, racks, ['r2']);
  assert.deepEqual(equipmentDataChecks(index), { assetTags: 0, serialNumbers: 1, tooDeep: 1 });
  racks[0].depth = 1400;
  updateEquipmentIndex(index, racks, ['r1']);
  assert.deepEqual(equipmentDataChecks(index), { assetTags: 0, serialNumbers: 1, tooDeep: 0 });
  assert.equal(equipmentCheckResults(index, 'unknown').total, 0);
});

test('damaged records and hostile text neither break the index nor leak between fields', () => {
  const racks = [
    rack('r1', 'R1', [null, 'text', device('d', { assetTag: 'A\u0000B', notes: 'x' }), device('e', { blades: [null, { id: 'z', slot: '9' }] })]),
    null,
    { id: 'r2', name: 'NO-DEVICES' },
  ];
  const index = buildEquipmentIndex(racks);
  assert.equal(findEquipment(index, 'a b').results[0]?.deviceId, 'd', 'the separator is never part of a value');
  assert.equal(findEquipment(index, 'b\u0000x').total, 0, 'a query never spans two fields');
  assert.equal(findEquipment(index, 'no-dev').results[0]?.rackId, 'r2');
});

test('a rack id stored twice gives its results once', () => {
  const racks = [rack('same', 'FIRST', [device('a', { assetTag: 'TWICE-1' })]), rack('same', 'SECOND', [device('b', { assetTag: 'TWICE-1' })])];
  const found = findEquipment(buildEquipmentIndex(racks), 'twice-1');
  assert.deepEqual(found.results.map((result) => result.rackName), ['SECOND']);
});

test('typing on searches only the racks that matched so far, and never misses what a change added', () => {
  const racks = workspace();
  const index = buildEquipmentIndex(racks);
  const fresh = (query) => findEquipment(buildEquipmentIndex(racks), query).results.map(summary);
  for (const query of ['a', 'at', 'at-', 'at-1', 'at-10', 'at-100', 'at-1000']) {
    assert.deepEqual(findEquipment(index, query).results.map(summary), fresh(query), query);
  }
  findEquipment(index, 'new');
  racks.push(rack('rack-n', 'ANOTHER', [device('n', { assetTag: 'NEW-2' })]));
  updateEquipmentIndex(index, racks, ['rack-n']);
  assert.equal(findEquipment(index, 'new-').results[0]?.deviceId, 'n');
});

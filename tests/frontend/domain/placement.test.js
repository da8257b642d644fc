import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  normalisedSide, usableDepth, occupiedUnits, usedUnits, largestFreeSpace, validatePlacement,
  withSavedDevice, normaliseBlade, validateBladeInventory,
} from '../../../src/frontend/domain/placement.js';

const START_HEIGHT = 'Start U and height must be whole numbers greater than zero.';
const NOT_A_PDU = 'Vertical 0U mounting is available for PDUs and power strips.';
const NO_RAIL = 'Choose the left or right side rail for this 0U PDU.';

function device(id, startU, heightU, extra = {}) {
  return { id, assetTag: id.toUpperCase(), model: `Model ${id}`, manufacturer: 'Dell', startU, heightU, depthMM: 700, side: 'Front', ...extra };
}

function rackWith(devices, extra = {}) {
  return { id: 'rack-1', name: 'R1', units: 42, depth: 1200, frontOffset: 75, rearOffset: 75, devices, updatedAt: '2026-01-01T00:00:00.000Z', ...extra };
}

function zeroUPdu(id, extra = {}) {
  return { id, assetTag: id, category: 'pdu', mountingStyle: 'zeroU', railPosition: 'Left', side: 'Rear', startU: 0, heightU: 0, depthMM: 80, ...extra };
}

test('a device face is rear only for "rear" in any case', () => {
  const cases = [
    ['Rear', 'Rear'], ['rear', 'Rear'], ['REAR', 'Rear'], ['rEaR', 'Rear'],
    ['Front', 'Front'], ['front', 'Front'], ['FRONT', 'Front'], [undefined, 'Front'], [null, 'Front'], ['', 'Front'], [' rear', 'Front'], ['back', 'Front'], [1, 'Front'],
  ];
  for (const [side, expected] of cases) {
    assert.equal(normalisedSide(side), expected, String(side));
    assert.equal(normalisedSide({ side }), expected, `device with side ${side}`);
  }
  assert.equal(normalisedSide({}), 'Front');
});

test('usable depth is the depth less both offsets, never below 0', () => {
  const cases = [
    [{ depth: 1200, frontOffset: 75, rearOffset: 75 }, 1050],
    [{ depth: '1000', frontOffset: '', rearOffset: null }, 1000],
    [{ depth: 1000 }, 1000],
    [{ depth: 100, frontOffset: 75, rearOffset: 75 }, 0],
    [{}, 0],
    [undefined, 0],
  ];
  for (const [rack, expected] of cases) assert.equal(usableDepth(rack), expected, JSON.stringify(rack));
});

test('capacity per face and with both faces combined', () => {
  const rack = rackWith([
    device('a', 3, 2),
    device('b', 3, 2, { side: 'rear' }),
    device('c', 10, 1, { side: 'REAR' }),
    device('d', 20, 4, { mountingStyle: 'rack', side: undefined }),
    zeroUPdu('pdu-1', { startU: 30, heightU: 5 }),
  ]);
  const cases = [
    // [side, occupied units, used, largest free]
    [undefined, [3, 4, 10, 20, 21, 22, 23], 7, 19],
    [null, [3, 4, 10, 20, 21, 22, 23], 7, 19],
    ['Front', [3, 4, 20, 21, 22, 23], 6, 19],
    ['Rear', [3, 4, 10], 3, 32],
    ['front', [], 0, 42],
    ['rear', [], 0, 42],
  ];
  for (const [side, units, used, free] of cases) {
    assert.deepEqual([...occupiedUnits(rack, side)].sort((x, y) => x - y), units, `occupied ${side}`);
    assert.equal(usedUnits(rack, side), used, `used ${side}`);
    assert.equal(largestFreeSpace(rack, side), free, `free ${side}`);
  }
});

test('capacity of full, empty and partly filled racks', () => {
  const forty = Array.from({ length: 40 }, (_, i) => device(`d${i + 1}`, i + 1, 1));
  const fullFront = Array.from({ length: 42 }, (_, i) => device(`f${i + 1}`, i + 1, 1));
  const cases = [
    ['40 one-unit devices', rackWith(forty), 40, 2],
    ['full rack', rackWith(fullFront), 42, 0],
    ['empty rack', rackWith([]), 0, 42],
    ['no device list', { units: 42 }, 0, 42],
    ['numeric strings', rackWith([device('s', '5', '2')], { units: '10' }), 2, 4],
    ['top run is the largest', rackWith([device('x', 1, 10)]), 10, 32],
    ['units outside the rack do not count as free space', rackWith([device('x', 40, 5)], { units: 42 }), 5, 39],
    ['a start that is not a number occupies nothing', rackWith([device('x', 'abc', 2), device('y', undefined, 3), device('z', 5, 1)]), 1, 37],
  ];
  for (const [name, rack, used, free] of cases) {
    assert.equal(usedUnits(rack), used, name);
    assert.equal(largestFreeSpace(rack), free, name);
  }
});

test('a damaged device taller than any rack does not run away', () => {
  const rack = rackWith([device('x', 1, Infinity), device('y', -1e12, 2e12), device('z', 1e16, 3), device('w', -Infinity, 2)]);
  assert.equal(largestFreeSpace(rack), 0);
  assert.ok(usedUnits(rack) <= 42 * 4);
});

test('placement in a 42-unit rack with a 2-unit device "A" at U3', () => {
  const rack = rackWith([device('a', 3, 2, { assetTag: 'A' })]);
  const cases = [
    ['1U at U4 overlaps A', device('new', 4, 1), 'This position overlaps A at U3.'],
    ['2U at U5 fits', device('new', 5, 2), ''],
    ['2U at U3 on the rear fits', device('new', 3, 2, { side: 'Rear' }), ''],
    ['2U at U3 on the rear in lower case fits', device('new', 3, 2, { side: 'rear' }), ''],
    ['2U at U2 overlaps from below', device('new', 2, 2), 'This position overlaps A at U3.'],
    ['1U at U42 fits', device('new', 42, 1), ''],
    ['2U at U42 extends beyond', device('new', 42, 2), 'The device would extend beyond U42.'],
    ['start 0', device('new', 0, 1), START_HEIGHT],
    ['height 0', device('new', 10, 0), START_HEIGHT],
    ['start 1.5', device('new', 1.5, 1), START_HEIGHT],
    ['start not a number', device('new', 'abc', 1), START_HEIGHT],
    ['start absent', device('new', undefined, 1), START_HEIGHT],
    ['start empty text', device('new', '', 1), START_HEIGHT],
    ['negative height', device('new', 10, -1), START_HEIGHT],
    ['numeric strings fit', device('new', '10', '2'), ''],
    ['0U server', device('new', 0, 0, { mountingStyle: 'zeroU', category: 'server', railPosition: 'Left' }), NOT_A_PDU],
    ['0U PDU with lower-case rail', zeroUPdu('new', { railPosition: 'left' }), NO_RAIL],
    ['0U PDU without rail', zeroUPdu('new', { railPosition: undefined }), NO_RAIL],
    ['0U PDU on the left rail', zeroUPdu('new'), ''],
    ['0U PDU with unit values over A', zeroUPdu('new', { startU: 3, heightU: 2, side: 'Front' }), ''],
    ['"zeroU" in another case is rack-mounted', device('new', 3, 1, { mountingStyle: 'ZEROU', category: 'pdu' }), 'This position overlaps A at U3.'],
  ];
  for (const [name, candidate, expected] of cases) assert.equal(validatePlacement(rack, candidate, null), expected, name);
});

test('the beyond-the-top message names the rack height as stored', () => {
  assert.equal(validatePlacement(rackWith([], { units: '45' }), device('n', 45, 2), null), 'The device would extend beyond U45.');
  assert.equal(validatePlacement(rackWith([], { units: undefined }), device('n', 1, 1), null), 'The device would extend beyond Uundefined.');
});

test('an overlap names the first blocking device by asset tag, else by model, and its stored start', () => {
  const rack = rackWith([
    device('p', 10, 2, { assetTag: '', model: 'R660' }),
    device('q', 11, 3, { assetTag: 'Q-1' }),
    device('r', '20', 1, { assetTag: 'R-1' }),
  ]);
  const cases = [
    [device('n', 11, 1), 'This position overlaps R660 at U10.'],
    [device('n', 9, 2), 'This position overlaps R660 at U10.'],
    [device('n', 13, 1), 'This position overlaps Q-1 at U11.'],
    [device('n', 20, 1), 'This position overlaps R-1 at U20.'],
  ];
  for (const [candidate, expected] of cases) assert.equal(validatePlacement(rack, candidate, null), expected);
  assert.equal(validatePlacement(rack, device('n', 11, 1), 'p'), 'This position overlaps Q-1 at U11.');
});

test('moving a stored device onto its own old span is allowed, onto another is not', () => {
  const rack = rackWith([device('a', 10, 2), device('b', 20, 1, { assetTag: '', model: 'Catalyst 9300' })]);
  assert.equal(validatePlacement(rack, device('a', 11, 2), 'a'), '');
  assert.equal(validatePlacement(rack, device('a', 11, 2), null), 'This position overlaps A at U10.');
  assert.equal(validatePlacement(rack, device('a', 19, 2), 'a'), 'This position overlaps Catalyst 9300 at U20.');
});

test('a 0U PDU fits a full rack, is appended and changes no capacity figure', () => {
  const full = rackWith(Array.from({ length: 42 }, (_, i) => device(`f${i}`, i + 1, 1))
    .concat(Array.from({ length: 42 }, (_, i) => device(`r${i}`, i + 1, 1, { side: 'Rear' }))));
  const pdu = zeroUPdu('pdu-new', { railPosition: 'Left' });
  const before = [usedUnits(full), largestFreeSpace(full), usedUnits(full, 'Rear'), largestFreeSpace(full, 'Rear')];
  const saved = withSavedDevice(full, pdu);
  assert.equal(saved.devices.length, 85);
  assert.equal(saved.devices.at(-1), pdu);
  assert.deepEqual([usedUnits(saved), largestFreeSpace(saved), usedUnits(saved, 'Rear'), largestFreeSpace(saved, 'Rear')], before);
  assert.deepEqual(before, [42, 0, 42, 0]);
  assert.equal(withSavedDevice(saved, zeroUPdu('pdu-2')).devices.length, 86, 'any number of 0U devices share a rail');
});

test('saving an edited device keeps its place and the members the dialog does not own', () => {
  const audit = { status: 'matched', differences: [], auditedAt: '2026-01-01T00:00:00.000Z' };
  const rack = rackWith([
    device('a', 1, 1),
    device('b', 5, 2, { audit, powerConnections: 'PDU-A:1', colour: 'blue' }),
    device('c', 9, 1),
  ]);
  const snapshot = structuredClone(rack);
  const before = Date.now();
  const saved = withSavedDevice(rack, device('b', 6, 2, { assetTag: 'B-NEW', serialNumber: 'SER-9' }));
  assert.deepEqual(saved.devices.map((d) => d.id), ['a', 'b', 'c']);
  const edited = saved.devices[1];
  assert.equal(edited.assetTag, 'B-NEW');
  assert.equal(edited.startU, 6);
  assert.equal(edited.audit, audit);
  assert.equal(edited.powerConnections, 'PDU-A:1');
  assert.equal(edited.colour, 'blue');
  assert.equal(saved.name, 'R1');
  assert.ok(Date.parse(saved.updatedAt) >= before - 1 && saved.updatedAt.endsWith('Z'));
  assert.match(saved.updatedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual(rack, snapshot, 'the given rack is untouched');
  assert.notEqual(saved.devices, rack.devices);
});

test('saving a new device appends it; a refusal throws the message and changes nothing', () => {
  const rack = rackWith([device('a', 3, 2, { assetTag: 'A' })]);
  const snapshot = structuredClone(rack);
  const added = withSavedDevice(rack, device('n', 10, 1));
  assert.deepEqual(added.devices.map((d) => d.id), ['a', 'n']);
  const refusals = [
    [device('n', 4, 1), 'This position overlaps A at U3.'],
    [device('n', 41, 3), 'The device would extend beyond U42.'],
    [device('n', 0, 1), START_HEIGHT],
    [device('n', 10, 1, { category: 'bladeChassis', blades: [{ slot: 'A1' }, { slot: 'a1' }] }), 'Blade slot a1 is already occupied.'],
    [device('n', 4, 1, { blades: [{ slot: '' }] }), 'This position overlaps A at U3.'], // placement before blades
  ];
  for (const [candidate, message] of refusals) {
    assert.throws(() => withSavedDevice(rack, candidate), (error) => error instanceof Error && error.message === message);
  }
  assert.deepEqual(rack, snapshot);
});

test('a rack without a device list gets one on save', () => {
  const saved = withSavedDevice({ id: 'r', units: 42 }, device('n', 1, 1));
  assert.deepEqual(saved.devices.map((d) => d.id), ['n']);
});

test('normaliseBlade keeps exactly the blade members, trimmed', () => {
  const audit = { status: 'difference', differences: ['Serial number'] };
  const source = { id: 'blade-1', slot: ' 7 ', assetTag: ' BLD-1\u00a0', serialNumber: 12, hostname: null, colour: 'red', audit };
  const blade = normaliseBlade(source);
  assert.deepEqual(Object.keys(blade), ['id', 'slot', 'assetTag', 'serialNumber', 'hostname', 'manufacturer', 'model', 'notes', 'audit']);
  assert.deepEqual({ ...blade, audit: undefined }, {
    id: 'blade-1', slot: '7', assetTag: 'BLD-1', serialNumber: '12', hostname: '', manufacturer: '', model: '', notes: '', audit: undefined,
  });
  assert.deepEqual(blade.audit, audit);
  assert.notEqual(blade.audit, audit, 'the audit is a copy');
  assert.equal(source.slot, ' 7 ', 'the source is untouched');
});

test('normaliseBlade makes an identifier only when none is present', () => {
  const cases = [undefined, {}, { id: '' }, { id: null }];
  for (const source of cases) {
    const blade = normaliseBlade(source);
    assert.match(blade.id, /^blade-[0-9a-f-]{36}$/);
    assert.equal('audit' in blade, false);
  }
  assert.equal(normaliseBlade({ id: 42 }).id, '42');
});

test('blade inventory checks', () => {
  const cases = [
    [undefined, ''],
    [[], ''],
    [[{ slot: 'A1' }, { slot: 'A2' }], ''],
    [[{ slot: 'A1' }, { slot: 'a1' }], 'Blade slot a1 is already occupied.'],
    [[{ slot: '1' }, { slot: ' 1 ' }], 'Blade slot 1 is already occupied.'],
    [[{ slot: 'Bay-Ä' }, { slot: 'bay-ä' }], 'Blade slot bay-ä is already occupied.'],
    [[{}], 'Blade 1 requires a slot or bay.'],
    [[{ slot: 'A1' }, { slot: '\u3000' }], 'Blade 2 requires a slot or bay.'],
    [[{ slot: 'A1' }, null], 'Blade 2 requires a slot or bay.'],
    [[{ slot: 'A1' }, { slot: 'A1' }, { slot: '' }], 'Blade slot A1 is already occupied.'],
  ];
  for (const [blades, expected] of cases) assert.equal(validateBladeInventory(blades), expected, JSON.stringify(blades));
});

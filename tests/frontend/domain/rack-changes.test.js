import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  deviceName, devicePosition, heightChangeMessage, validateRackProperties, withRackProperties,
  isDeeperThanRack, depthWarning, devicesTooDeep,
} from '../../../src/frontend/domain/rack-changes.js';

function device(id, startU, heightU, extra = {}) {
  return { id, assetTag: id.toUpperCase(), model: `Model ${id}`, startU, heightU, depthMM: 700, side: 'Front', ...extra };
}

function rackWith(devices, extra = {}) {
  return { id: 'rack-1', name: 'R1', units: 42, depth: 1200, frontOffset: 75, rearOffset: 75, notes: 'n', devices, updatedAt: '2026-01-01T00:00:00.000Z', ...extra };
}

const pdu = { id: 'pdu', assetTag: 'PDU-B', category: 'pdu', mountingStyle: 'zeroU', railPosition: 'Right', side: 'Rear', startU: 0, heightU: 0, depthMM: 80 };

test('a device is named by asset tag, else host name, else model, and placed by unit or rail and face', () => {
  const cases = [
    [device('a', 21, 1), 'A', 'U21 · Front'],
    [device('b', 18, 2, { assetTag: '', hostname: 'esx-02', side: 'REAR' }), 'esx-02', 'U18 · Rear'],
    [device('c', 5, 1, { assetTag: '', hostname: '', side: undefined }), 'Model c', 'U5 · Front'],
    [pdu, 'PDU-B', '0U Right rail · Rear'],
    [{ ...pdu, railPosition: undefined, side: 'Front' }, 'PDU-B', '0U Left rail · Front'],
  ];
  for (const [item, name, position] of cases) {
    assert.equal(deviceName(item), name, item.id);
    assert.equal(devicePosition(item), position, item.id);
  }
});

test('a new height is refused while a device would stand above it, naming the first in stored order', () => {
  // C spans U39–U40 and is stored before A at U41: at 39U both stand above, and C is named.
  // The PDU hangs on a rail and never blocks.
  const rack = rackWith([device('c', 39, 2), device('a', 41, 1), device('b', 1, 1), pdu]);
  const above = (name, start, units) => `${name} at U${start} would stand above the top of a ${units}U rack. Move or remove it first.`;
  const cases = [
    [48, ''],
    [42, ''],
    [41, ''],
    ['40', above('A', 41, 40)],
    [39, above('C', 39, 39)],
    [0, 'Rack height must be a whole number from 1 to 100.'],
    [42.5, 'Rack height must be a whole number from 1 to 100.'],
    [101, 'Rack height must be a whole number from 1 to 100.'],
    ['abc', 'Rack height must be a whole number from 1 to 100.'],
  ];
  for (const [units, expected] of cases) assert.equal(heightChangeMessage(rack, units), expected, String(units));
  assert.equal(heightChangeMessage(rackWith([device('a', 10, 1)]), 24), '', 'a height outside the offered sizes');
  assert.equal(heightChangeMessage(rackWith([device('z', 'x', 1)]), 10), '', 'units that are not numbers do not block');
  assert.equal(heightChangeMessage({ units: 42 }, 24), '', 'no device list');
});

test('rack properties are checked as on creation, then applied keeping id, notes and devices', () => {
  const audited = device('a', 30, 2, { audit: { status: 'matched', auditedAt: '2026-01-02T00:00:00.000Z' } });
  const rack = rackWith([audited]);
  const base = { name: ' R1-NEW ', units: 45, depth: 1000, frontOffset: '', rearOffset: 50 };
  const cases = [
    [{}, ''],
    [{ name: '   ' }, 'Enter a rack name.'],
    [{ depth: 99 }, 'Cabinet depth must be a whole number of at least 100 mm.'],
    [{ depth: 'deep' }, 'Cabinet depth must be a whole number of at least 100 mm.'],
    [{ frontOffset: -1 }, 'Rail offsets must be whole numbers of 0 mm or more.'],
    [{ rearOffset: 7.5 }, 'Rail offsets must be whole numbers of 0 mm or more.'],
    [{ units: 30 }, 'A at U30 would stand above the top of a 30U rack. Move or remove it first.'],
  ];
  for (const [change, expected] of cases) {
    assert.equal(validateRackProperties(rack, { ...base, ...change }), expected, JSON.stringify(change));
  }
  assert.throws(() => withRackProperties(rack, { ...base, units: 30 }), /A at U30/);

  const before = structuredClone(rack);
  const changed = withRackProperties(rack, base);
  assert.deepEqual(rack, before, 'the given rack is left as it was');
  assert.deepEqual({ ...changed, updatedAt: 'now' }, {
    ...rack, name: 'R1-NEW', units: 45, depth: 1000, frontOffset: 0, rearOffset: 50, updatedAt: 'now',
  });
  assert.equal(changed.devices, rack.devices, 'the devices, audits included, are the same records');
  assert.ok(Date.parse(changed.updatedAt) >= Date.parse(rack.updatedAt));
});

test('devices deeper than the usable depth are flagged, never at or below it', () => {
  // Usable depth 1200 - 75 - 75 = 1050.
  const cases = [
    ['deeper', rackWith([]), device('d', 1, 1, { depthMM: 1051 }), '1051 mm deep; 1050 mm usable'],
    ['exactly usable', rackWith([]), device('d', 1, 1, { depthMM: 1050 }), ''],
    ['numeric text', rackWith([]), device('d', 1, 1, { depthMM: '1100' }), '1100 mm deep; 1050 mm usable'],
    ['offsets take the space', rackWith([], { frontOffset: 250, rearOffset: 200 }), device('d', 21, 1, { depthMM: 772 }), '772 mm deep; 750 mm usable'],
    ['offsets beyond the depth', rackWith([], { depth: 100 }), { ...pdu }, '80 mm deep; 0 mm usable'],
    ['no depth recorded', rackWith([]), device('d', 1, 1, { depthMM: undefined }), ''],
    ['depth not a number', rackWith([]), device('d', 1, 1, { depthMM: 'n/a' }), ''],
  ];
  for (const [name, rack, item, warning] of cases) {
    assert.equal(depthWarning(rack, item), warning, name);
    assert.equal(isDeeperThanRack(rack, item), warning !== '', name);
  }
  const rack = rackWith([device('a', 1, 1, { depthMM: 772 }), device('b', 2, 1, { depthMM: 700 }), { ...pdu }]);
  assert.deepEqual([1050, 750, 0].map((usable) => devicesTooDeep({ ...rack, depth: usable + 150 })), [0, 1, 3]);
  assert.equal(devicesTooDeep({ depth: 1 }), 0);
});

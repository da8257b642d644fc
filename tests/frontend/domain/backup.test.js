import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  backupText, backupFileName, inventoryFileName, validatedBackupState, validatedBackupText,
  withMissingIds, mergeImportedRacks, restoreConfirmText, importResultText, snapshotLabel,
  snapshotStatusText, MAX_WORKSPACE_DEPTH,
} from '../../../src/frontend/domain/backup.js';
import { importRackCSV, racksToCSV } from '../../../src/frontend/domain/inventory-csv.js';
import { generateWorkspace } from '../../../tools/generate-workspace.mjs';

const NOT_A_BACKUP = 'This is not a Velmora Desktop backup.';
const NO_WORKSPACE = 'The backup does not contain a valid rack workspace.';
const INVALID_RACK = 'The backup contains an invalid rack record.';
const INVALID_DEVICE = 'The backup contains an invalid device record.';
const DUPLICATE_DEVICE = 'The backup contains two devices with the same identifier in one rack.';
const DUPLICATE_BLADE = 'The backup contains two blades with the same identifier in one blade chassis.';
const TOO_DEEP = 'The backup contains values nested more than 1023 levels deep, which cannot be stored.';

function device(id, startU, extra = {}) {
  return { id, assetTag: id.toUpperCase(), manufacturer: 'Dell', model: 'R660', heightU: 2, startU, depthMM: 700, side: 'Front', ...extra };
}

function rack(extra = {}) {
  return { id: 'rack-1', name: 'R1', units: 42, depth: 1200, frontOffset: 75, rearOffset: 75, notes: '', devices: [], updatedAt: '2026-01-01T00:00:00.000Z', ...extra };
}

function backup(state, extra = {}) {
  return { format: 'velmora-desktop-backup', schemaVersion: 1, exportedAt: '2026-01-01T00:00:00.000Z', state, ...extra };
}

test('the backup text: members in order, two-space indent, absent members left out, NaN as null', () => {
  const workspace = { racks: [rack({ devices: [device('d1', 1, { weightKG: NaN, notes: undefined, blades: [] })] })] };
  const text = backupText(workspace, new Date('2026-03-04T05:06:07.089Z'));
  const parsed = JSON.parse(text);
  assert.deepEqual(Object.keys(parsed), ['format', 'schemaVersion', 'exportedAt', 'state']);
  assert.equal(parsed.format, 'velmora-desktop-backup');
  assert.equal(parsed.schemaVersion, 1);
  assert.equal(parsed.exportedAt, '2026-03-04T05:06:07.089Z');
  assert.ok(text.startsWith('{\n  "format": "velmora-desktop-backup",\n  "schemaVersion": 1,\n'));
  assert.ok(text.endsWith('\n}'), 'no line end after the closing brace');
  assert.match(text, /\n {12}"weightKG": null,\n/);
  assert.match(text, /"blades": \[\]/);
  assert.ok(!text.includes('"notes": null'), 'an absent member is left out');
  assert.deepEqual(parsed.state.racks[0].devices[0].blades, []);
});

test('file names carry the UTC date of the moment, whatever the local zone', (t) => {
  const zone = process.env.TZ;
  process.env.TZ = 'Europe/Berlin';
  t.after(() => {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  });
  const cases = [
    // 00:30 in a zone ahead of UTC is still the previous day in UTC.
    ['2026-05-01T00:30:00.000+02:00', '2026-04-30'],
    ['2026-12-31T23:59:59.999Z', '2026-12-31'],
    ['2027-01-01T00:00:00.000Z', '2027-01-01'],
  ];
  for (const [moment, date] of cases) {
    assert.equal(backupFileName(new Date(moment)), `velmora-workspace-${date}.json`);
    assert.equal(inventoryFileName(new Date(moment)), `velmora-inventory-${date}.csv`);
  }
});

test('validation refuses each kind of bad input with its message', () => {
  const overlapping = [device('a', 10), device('b', 11)];
  const cases = [
    ['another format', backup({ racks: [] }, { format: 'other' }), NOT_A_BACKUP],
    ['a format that is not text', { format: 7, racks: [] }, NOT_A_BACKUP],
    ['null', null, NO_WORKSPACE],
    ['a number', 42, NO_WORKSPACE],
    ['a list', [], NO_WORKSPACE],
    ['no racks', {}, NO_WORKSPACE],
    ['racks not a list', backup({ racks: {} }), NO_WORKSPACE],
    ['a backup whose state is null and no racks', backup(null), NO_WORKSPACE],
    ['a null rack', { racks: [null] }, INVALID_RACK],
    ['a rack that is text', { racks: ['R1'] }, INVALID_RACK],
    ['a rack without a name', { racks: [rack({ name: undefined })] }, INVALID_RACK],
    ['a rack with an empty name', { racks: [rack({ name: '' })] }, INVALID_RACK],
    ['units 42.5', { racks: [rack({ units: 42.5 })] }, INVALID_RACK],
    ['units beyond any real rack', { racks: [rack({ units: 1e9 })] }, INVALID_RACK],
    ['units 0', { racks: [rack({ units: 0 })] }, INVALID_RACK],
    ['units missing', { racks: [rack({ units: undefined })] }, INVALID_RACK],
    ['units null', { racks: [rack({ units: null })] }, INVALID_RACK],
    ['units empty text', { racks: [rack({ units: '' })] }, INVALID_RACK],
    ['units true', { racks: [rack({ units: true })] }, INVALID_RACK],
    ['devices not a list', { racks: [rack({ devices: {} })] }, INVALID_RACK],
    ['a later rack invalid', { racks: [rack(), rack({ id: 'r2', units: 'x' })] }, INVALID_RACK],
    ['an overlap on one side', { racks: [rack({ devices: overlapping })] }, 'This position overlaps A at U10.'],
    ['beyond the top', { racks: [rack({ units: 10, devices: [device('a', 10)] })] }, 'The device would extend beyond U10.'],
    ['a duplicate blade slot', { racks: [rack({ devices: [device('a', 1, { blades: [{ slot: '1' }, { slot: ' 1 ' }] })] })] }, 'Blade slot 1 is already occupied.'],
    ['a blade that is null', { racks: [rack({ devices: [device('a', 1, { blades: [null] })] })] }, 'Blade 1 requires a slot or bay.'],
    ['a null device', { racks: [rack({ devices: [null] })] }, INVALID_DEVICE],
    ['a device that is a number', { racks: [rack({ devices: [5] })] }, INVALID_DEVICE],
    ['blades that are not a list', { racks: [rack({ devices: [device('a', 1, { blades: { slot: '1' } })] })] }, INVALID_DEVICE],
    // A repeated identifier would count as an edit of the first device and hide the overlap.
    ['two overlapping devices with one identifier', { racks: [rack({ devices: [device('same', 10), device('same', 11)] })] }, DUPLICATE_DEVICE],
    ['two apart devices with one identifier', { racks: [rack({ devices: [device('same', 1), device('x', 5), device('same', 20)] })] }, DUPLICATE_DEVICE],
    ['two blades of a chassis with one identifier', { racks: [rack({ devices: [device('a', 1, { blades: [{ id: 'b', slot: '1' }, { id: 'b', slot: '2' }] })] })] }, DUPLICATE_BLADE],
  ];
  for (const [name, input, message] of cases) {
    assert.throws(() => validatedBackupState(input), { message }, name);
  }
});

test('validation accepts backups and bare workspaces and answers an untouched deep copy', () => {
  const audited = device('d1', 1, { audit: { status: 'partial', observedSerialNumber: 'S-1', missingFields: [] }, extra: { kept: true } });
  const workspace = {
    racks: [
      rack({ units: '42', devices: [audited, device('front', 20), device('rear', 20, { side: 'rear' })] }),
      rack({ id: 'r2', name: 'R2', devices: [{ id: 'pdu', category: 'pdu', mountingStyle: 'zeroU', railPosition: 'Left', heightU: 0, startU: 0 }] }),
    ],
    extraMember: 'kept',
  };
  const cases = [
    ['a backup file', backup(workspace)],
    ['a backup with an empty format', backup(workspace, { format: '' })],
    ['a bare workspace', workspace],
    ['a backup whose state is empty text, holding racks itself', { format: 'velmora-desktop-backup', state: '', ...workspace }],
  ];
  for (const [name, input] of cases) {
    const result = validatedBackupState(input);
    const expected = { ...workspace };
    if (name.includes('empty text')) Object.assign(expected, { format: 'velmora-desktop-backup', state: '' });
    assert.deepEqual(result, expected, name);
    assert.notEqual(result.racks[0], workspace.racks[0], `${name}: a copy`);
    assert.equal(result.racks[0].updatedAt, '2026-01-01T00:00:00.000Z', `${name}: nothing renewed`);
  }
  assert.deepEqual(validatedBackupState({ racks: [] }), { racks: [] });
});

test('identifiers repeat freely across racks and chassis, and absent ones never clash', () => {
  const chassis = (id, startU) => device(id, startU, { blades: [{ id: 'blade', slot: '1' }, { slot: '2' }, { id: '', slot: '3' }] });
  const workspace = { racks: [
    rack({ devices: [chassis('same', 1), ...[undefined, null, ''].map((id, i) => ({ ...device('x', 20 + 2 * i), id }))] }),
    rack({ id: 'r2', devices: [chassis('same', 1)] }),
  ] };
  assert.deepEqual(validatedBackupState(workspace), workspace);
});

// A Workspace whose first rack's notes are lists nested down to `depth` levels in all
// (the Workspace is level 1, its racks list 2, the rack 3).
function nestedWorkspace(depth) {
  let notes = [];
  for (let level = 4; level < depth; level += 1) notes = [notes];
  return { racks: [rack({ notes })] };
}

test('nesting the host could not store is refused with the backup\'s message, at any depth', () => {
  const accepted = [
    ['a workspace at the limit', nestedWorkspace(MAX_WORKSPACE_DEPTH)],
    ['a backup file around a workspace at the limit', backup(nestedWorkspace(MAX_WORKSPACE_DEPTH))],
  ];
  for (const [name, input] of accepted) assert.doesNotThrow(() => validatedBackupState(input), name);
  const refused = [
    ['a workspace one level deeper', nestedWorkspace(MAX_WORKSPACE_DEPTH + 1)],
    ['a backup file around it', backup(nestedWorkspace(MAX_WORKSPACE_DEPTH + 1))],
    ['deep nesting inside a device', { racks: [rack({ devices: [device('a', 1, { extra: nestedWorkspace(MAX_WORKSPACE_DEPTH) })] })] }],
  ];
  for (const [name, input] of refused) assert.throws(() => validatedBackupState(input), { message: TOO_DEEP }, name);
  // Far deeper texts end in the same message, never in an exhausted stack.
  for (const levels of [2000, 6000, 200_000]) {
    const text = `{"racks":[{"name":"R1","units":42,"devices":[],"notes":${'['.repeat(levels)}${']'.repeat(levels)}}]}`;
    assert.throws(() => validatedBackupText(text), { message: TOO_DEEP }, `${levels} levels`);
  }
});

test('every workspace an import makes restores from its own backup', () => {
  const heading = 'Record Type,Rack Name,Rack Units,Cabinet Depth mm,Manufacturer,Model,Height U,Start U,Chassis Depth mm,'
    + 'Category,Mounting Format,Rack Side Position,Asset Tag,Parent Chassis Asset Tag,Blade Slot,Front Rail Offset mm\r\n';
  const cases = [
    ['rack heights written in other forms', `${heading}Rack,A,42.0,1200\r\nRack,B,4.2e1,1200\r\nRack,C,+42,1200\r\nRack,D,042,1200\r\n`],
    ['a 0U PDU with text units', `${heading}Device,A,42,1200,APC,PDU,x,y,80,pdu,vertical0u,Right\r\n`],
    ['a chassis with blades, offsets not numbers', `${heading}Device,A,42,1200,HPE,Frame,10,1,900,bladeChassis,,,CH,,,abc\r\n`
      + 'Blade,A,42,1200,HPE,480,,,,,,,B1,CH,1\r\nBlade,A,42,1200,HPE,480,,,,,,,B2,CH,2\r\n'],
    ['a generated inventory', racksToCSV(generateWorkspace({ racks: 3, devices: 14, seed: 5 }).racks)],
  ];
  for (const [name, csv] of cases) {
    const workspace = { racks: importRackCSV(csv) };
    assert.ok(workspace.racks.length > 0, name);
    assert.deepEqual(validatedBackupText(backupText(workspace)), workspace, name);
  }
  // What a restore would refuse is refused by the import already, with a row message.
  assert.throws(() => importRackCSV(`${heading}Rack,A,42.5,1200\r\n`), { message: 'Row 2 has a rack height that is not a whole number.' });
  assert.throws(() => validatedBackupState({ racks: [rack({ units: 42.5 })] }), { message: INVALID_RACK });
});

test('a restore text that is not JSON fails with the reader\'s own message', () => {
  let readerMessage = '';
  try { JSON.parse('{"racks": ['); } catch (error) { readerMessage = error.message; }
  assert.throws(() => validatedBackupText('{"racks": ['), { message: readerMessage });
  assert.deepEqual(validatedBackupText('{"racks": []}'), { racks: [] });
  assert.deepEqual(validatedBackupText('\uFEFF{"racks": []}'), { racks: [] }, 'a byte-order mark first');
});

test('missing identifiers are given once; present ones and every other member stay', () => {
  const workspace = {
    racks: [
      rack({ id: '', devices: [
        device('', 1, { blades: [{ slot: '1', audit: { status: 'matched' } }, { id: 'blade-kept', slot: '2' }] }),
        { ...device('x', 5), id: undefined },
        device('dev-kept', 9),
      ] }),
    ],
  };
  const result = withMissingIds(workspace);
  const [first, second, kept] = result.racks[0].devices;
  assert.match(result.racks[0].id, /^rack-/);
  assert.match(first.id, /^device-/);
  assert.match(second.id, /^device-/);
  assert.notEqual(first.id, second.id);
  assert.equal(kept.id, 'dev-kept');
  assert.match(first.blades[0].id, /^blade-/);
  assert.deepEqual(first.blades[0].audit, { status: 'matched' });
  assert.equal(first.blades[1].id, 'blade-kept');
  assert.equal(kept, workspace.racks[0].devices[2], 'a complete device is not copied');
  assert.equal(workspace.racks[0].devices[0].id, '', 'the argument is unchanged');
  assert.deepEqual(withMissingIds(result), result, 'a second pass changes nothing');
});

test('imported racks go after the others, renamed when a name was already there', () => {
  const existing = [{ name: 'r1' }, { name: 'Core' }, { name: 'ÄRACK' }];
  const cases = [
    ['no clash', ['R2'], ['R2']],
    ['a clash ignoring case', ['R1'], ['R1 (Imported)']],
    ['Unicode lower-casing', ['ärack'], ['ärack (Imported)']],
    ['two clashing racks in one file, each once', ['R1', 'CORE'], ['R1 (Imported)', 'CORE (Imported)']],
    ['a renamed name is not compared again', ['R1 (Imported)'], ['R1 (Imported)']],
    ['nothing imported', [], []],
  ];
  for (const [name, importedNames, expected] of cases) {
    const imported = importedNames.map((rackName) => ({ id: rackName, name: rackName }));
    const result = mergeImportedRacks(existing, imported);
    assert.deepEqual(result.imported.map((r) => r.name), expected, name);
    assert.deepEqual(result.racks.map((r) => r.name), [...existing.map((r) => r.name), ...expected], name);
    assert.deepEqual(imported.map((r) => r.name), importedNames, `${name}: arguments unchanged`);
  }
  const once = mergeImportedRacks(existing, [{ name: 'R1' }]);
  const twice = mergeImportedRacks(once.racks, [{ name: 'R1' }]);
  assert.deepEqual(twice.imported.map((r) => r.name), ['R1 (Imported 2)'], 'the same file imported again');
  const thrice = mergeImportedRacks(twice.racks, [{ name: 'r1' }, { name: 'R1 (imported 3)' }]);
  assert.deepEqual(thrice.imported.map((r) => r.name), ['r1 (Imported 3)', 'R1 (imported 3) (Imported)'],
    'names given in this import are taken too');
});

test('count texts agree with their nouns', () => {
  const cases = [
    [0, 'Replace this workspace with 0 racks?', '0 racks validated and imported locally.', 'A recovery snapshot will appear after the workspace is changed.'],
    [1, 'Replace this workspace with 1 rack?', '1 rack validated and imported locally.', '1 recent automatic snapshot is available on this computer.'],
    [2, 'Replace this workspace with 2 racks?', '2 racks validated and imported locally.', '2 recent automatic snapshots are available on this computer.'],
  ];
  for (const [count, confirm, imported, status] of cases) {
    assert.equal(restoreConfirmText(count), `${confirm} Your recent automatic snapshots remain available if you need to undo this.`);
    assert.equal(importResultText(count), imported);
    assert.equal(snapshotStatusText(count), status);
  }
});

test('a snapshot entry reads the local time, then racks and equipment records', () => {
  const formatTime = (epoch) => `T${epoch}`;
  const cases = [
    [{ savedAtEpoch: 1700000000, rackCount: 1, equipmentCount: 1 }, 'T1700000000 · 1 rack · 1 equipment record'],
    [{ savedAtEpoch: 5, rackCount: 0, equipmentCount: 12 }, 'T5 · 0 racks · 12 equipment records'],
    [{ savedAtEpoch: 0, rackCount: 2, equipmentCount: 0 }, 'Time unavailable · 2 racks · 0 equipment records'],
    [{ rackCount: 3, equipmentCount: 2 }, 'Time unavailable · 3 racks · 2 equipment records'],
  ];
  for (const [snapshot, label] of cases) assert.equal(snapshotLabel(snapshot, formatTime), label);
  assert.equal(snapshotLabel({ savedAtEpoch: 1700000000, rackCount: 1, equipmentCount: 1 }),
    `${new Date(1700000000 * 1000).toLocaleString()} · 1 rack · 1 equipment record`);
});

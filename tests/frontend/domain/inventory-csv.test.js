import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  CSV_HEADERS, REQUIRED_HEADERS, SEMICOLON_HINT, csvTemplate, importRackCSV, racksToCSV,
} from '../../../src/frontend/domain/inventory-csv.js';
import { parseCSV, rowsToCSV } from '../../../src/frontend/domain/csv.js';
import { validatePlacement } from '../../../src/frontend/domain/placement.js';

const RACK = { 'Rack Name': 'R1', 'Rack Units': '42', 'Cabinet Depth mm': '1200' };

// A CSV text with the given headings and one row per object (cells by heading).
function csvOf(headings, rows) {
  return rowsToCSV([headings, ...rows.map((row) => headings.map((heading) => row[heading] ?? ''))]);
}

function fullCSV(rows) {
  return csvOf(CSV_HEADERS, rows);
}

function device(fields = {}) {
  return {
    ...RACK, 'Record Type': 'Device', Manufacturer: 'Dell', Model: 'R660', 'Height U': '1', 'Chassis Depth mm': '772', ...fields,
  };
}

function exportedRows(racks) {
  return parseCSV(racksToCSV(racks));
}

function cellOf(row, heading) {
  return row[CSV_HEADERS.indexOf(heading)];
}

test('the layout has 71 headings, four required, and the template is the heading row alone', () => {
  assert.equal(CSV_HEADERS.length, 71);
  assert.equal(new Set(CSV_HEADERS).size, 71);
  assert.deepEqual(REQUIRED_HEADERS, ['Record Type', 'Rack Name', 'Rack Units', 'Cabinet Depth mm']);
  assert.deepEqual([CSV_HEADERS[0], CSV_HEADERS[21], CSV_HEADERS[43], CSV_HEADERS[68], CSV_HEADERS[70]],
    ['Record Type', 'Parent Chassis Asset Tag', 'Item Notes', 'Observed Missing Fields', 'Audited At']);
  assert.equal(csvTemplate(), `\ufeff${CSV_HEADERS.join(',')}\r\n`);
  assert.deepEqual(importRackCSV(csvTemplate()), []);
});

const chassis = {
  id: 'd-2', assetTag: 'CH-1', category: 'bladeChassis', manufacturer: 'HPE', model: 'Synergy 12000',
  heightU: 10, startU: 1, depthMM: 900, side: 'Front',
  blades: [
    { id: 'b-1', slot: ' 1 ', assetTag: 'BL-1', notes: 'boot from SAN', colour: 'red' },
    { id: 'b-2', slot: '2', assetTag: 'BL-2', audit: { status: 'matched', observedSlot: '2', missingFields: [] } },
  ],
};

test('racks, devices and blades export in stored order, every row with 71 cells', () => {
  const rows = exportedRows([
    { name: 'Empty', units: 42, depth: 1000, frontOffset: 0, rearOffset: 0, notes: '', devices: [] },
    { name: 'R2', units: 42, depth: 1200, frontOffset: 75, rearOffset: 75, notes: 'North, row', devices: [
      { id: 'd-1', assetTag: 'SRV-9', manufacturer: 'Dell', model: 'R660', heightU: 1, startU: 30, depthMM: 772 },
      chassis,
    ] },
  ]);
  assert.deepEqual(rows.map((row) => cellOf(row, 'Record Type')), ['Record Type', 'Rack', 'Rack', 'Device', 'Device', 'Blade', 'Blade']);
  assert.ok(rows.every((row) => row.length === 71));
  const [, emptyRack, rack, server, , blade1, blade2] = rows;
  assert.equal(cellOf(emptyRack, 'Rack Name'), 'Empty');
  assert.equal(cellOf(rack, 'Rack Notes'), 'North, row');
  assert.equal(cellOf(rack, 'Asset Tag'), '');
  assert.equal(cellOf(server, 'Rack Notes'), 'North, row');
  assert.deepEqual([cellOf(blade1, 'Blade Slot'), cellOf(blade1, 'Category'), cellOf(blade1, 'Parent Chassis Asset Tag'),
    cellOf(blade1, 'Parent Chassis Start U'), cellOf(blade1, 'Item Notes'), cellOf(blade1, 'Audit Status')],
  ['1', 'blade', 'CH-1', '1', 'boot from SAN', '']);
  assert.deepEqual([cellOf(blade2, 'Observed Blade Slot'), cellOf(blade2, 'Audit Status'), cellOf(blade2, 'Height U')], ['2', 'matched', '']);
});

test('device rows write defaults, 0 as 0, rebuilt power columns and encoded missing fields', () => {
  const [, , server, switched, pdu] = exportedRows([{ name: 'R', units: 42, depth: 1200, devices: [
    {
      assetTag: 'ASSET-2', serialNumber: 'SER-1', manufacturer: 'Dell', model: 'R660', heightU: 1, startU: 14, depthMM: 772,
      weightKG: 0, numberOfPSUs: null, audit: { status: 'difference', observedSerialNumber: 'SER-1' },
    },
    {
      assetTag: 'SW-1', category: 'networkSwitch', side: 'rear', manufacturer: 'Cisco', model: '9300', heightU: 1, startU: 20,
      depthMM: 400, powerConnections: 'OLD:1; OLD:2', powerAPDU: 'PDU-A', powerAOutlet: '12', powerBPDU: '', powerBOutlet: '',
      audit: { status: 'matched', observedStartU: 0, missingFields: ['observedModel', 'observedHostname'] },
    },
    {
      assetTag: 'PDU-B', category: 'pdu', manufacturer: 'APC', model: 'Rack PDU 2G', mountingStyle: 'zeroU',
      side: 'Rear', heightU: 0, startU: 0, depthMM: 80, powerConnections: 'UPS-1:4', audit: { status: 'Pending' },
    },
  ] }]);
  const cells = (row, headings) => headings.map((heading) => cellOf(row, heading));
  assert.deepEqual(cells(server, ['Category', 'Mounting Side', 'Mounting Format', 'Rack Side Position', 'Weight kg', 'Number of PSUs',
    'Power Connections', 'Observed Start U', 'Observed Missing Fields']),
  ['other', 'Front', 'Rack mounted', '', '0', '', '', '', 'observedAssetTag;observedManufacturer;observedModel;observedStartU']);
  assert.deepEqual(cells(switched, ['Category', 'Mounting Side', 'Power Connections', 'Power A PDU', 'Power B PDU', 'Observed Start U',
    'Observed Missing Fields']),
  ['networkSwitch', 'rear', 'PDU-A:12', 'PDU-A', '', '0', 'observedModel;observedHostname']);
  assert.deepEqual(cells(pdu, ['Category', 'Mounting Side', 'Mounting Format', 'Rack Side Position', 'Height U', 'Start U',
    'Power Connections', 'Power A PDU', 'Power A Outlet', 'Audit Status', 'Observed Missing Fields']),
  ['pdu', 'Rear', 'Vertical 0U', 'Left', '0', '0', 'UPS-1:4', 'UPS-1', '4', 'Pending', '']);
});

test('the import refuses a file with one exact message', () => {
  const cases = [
    ['no rows at all', '', 'The CSV file is empty.'],
    ['only blank lines', '\ufeff\r\n\r\n,,,\r\n   \r\n', 'The CSV file is empty.'],
    ['two headings missing', csvOf(['Record Type', 'Rack Name'], []), 'Missing required headings: Rack Units, Cabinet Depth mm.'],
    ['heading in lower case', csvOf(['Record Type', 'rack name', 'Rack Units', 'Cabinet Depth mm'], []), 'Missing required headings: Rack Name.'],
    ['all headings missing', 'a,b\r\n', 'Missing required headings: Record Type, Rack Name, Rack Units, Cabinet Depth mm.'],
    ['semicolons between the columns', '\ufeffRecord Type;Rack Name;Rack Units;Cabinet Depth mm\r\nRack;R1;42;1200\r\n',
      `Missing required headings: Record Type, Rack Name, Rack Units, Cabinet Depth mm. ${SEMICOLON_HINT}`],
    ['semicolons after two comma-separated headings', 'Record Type,Rack Name;Rack Units; Cabinet Depth mm\r\n',
      `Missing required headings: Rack Name, Rack Units, Cabinet Depth mm. ${SEMICOLON_HINT}`],
    ['a semicolon in a heading that is not required', 'Record Type,Rack Name,Rack Units,Notes;Extra\r\n',
      'Missing required headings: Cabinet Depth mm.'],
    ['rack name blank', fullCSV([{ ...RACK, 'Rack Name': '  ' }]), 'Row 2 has incomplete rack information.'],
    ['rack units blank', fullCSV([{ ...RACK, 'Rack Units': '' }]), 'Row 2 has incomplete rack information.'],
    ['rack units below 1', fullCSV([{ ...RACK, 'Rack Units': '0.5' }]), 'Row 2 has incomplete rack information.'],
    // A restore refuses such a rack, so a Workspace holding it could never come back from a backup.
    ['rack units fractional', fullCSV([{ ...RACK, 'Rack Units': '42.5' }]), 'Row 2 has a rack height that is not a whole number.'],
    ['rack units fractional in a later row of the rack', fullCSV([device({ 'Start U': '1' }), { ...RACK, 'Record Type': 'Rack', 'Rack Units': '1.25e1' }]),
      'Row 3 has a rack height that is not a whole number.'],
    ['rack units not a number', fullCSV([{ ...RACK, 'Rack Units': '42U' }]), 'Row 2 has incomplete rack information.'],
    ['rack units hexadecimal', fullCSV([{ ...RACK, 'Rack Units': '0x2A' }]), 'Row 2 has incomplete rack information.'],
    ['rack units infinite', fullCSV([{ ...RACK, 'Rack Units': '1e999' }]), 'Row 2 has incomplete rack information.'],
    ['rack units beyond any real rack', fullCSV([{ ...RACK, 'Rack Units': '1000000000' }]), 'Row 2 has a rack taller than 100U.'],
    ['depth zero', fullCSV([{ ...RACK, 'Cabinet Depth mm': '0' }]), 'Row 2 has incomplete rack information.'],
    ['depth negative', fullCSV([{ ...RACK, 'Cabinet Depth mm': '-1' }]), 'Row 2 has incomplete rack information.'],
    ['later row of a known rack checked too', fullCSV([device({ 'Start U': '1' }), { ...RACK, 'Record Type': 'Rack', 'Rack Units': '' }]), 'Row 3 has incomplete rack information.'],
    ['blade without parent', fullCSV([{ ...RACK, 'Record Type': 'Blade', 'Blade Slot': '1' }]), 'Row 2 does not identify its parent blade chassis.'],
    ['blade above its chassis', fullCSV([
      { ...RACK, 'Record Type': 'Blade', 'Blade Slot': '1', 'Parent Chassis Asset Tag': 'CH-1' },
      device({ 'Asset Tag': 'CH-1', Category: 'bladeChassis', 'Start U': '1', 'Height U': '10' }),
    ]), 'Row 2 refers to a blade chassis that has not been imported yet.'],
    ['blade whose parent is not a chassis', fullCSV([
      device({ 'Asset Tag': 'CH-1', Category: 'server', 'Start U': '1' }),
      { ...RACK, 'Record Type': 'Blade', 'Blade Slot': '1', 'Parent Chassis Asset Tag': 'CH-1' },
    ]), 'Row 3 refers to a blade chassis that has not been imported yet.'],
    ['blade whose parent start differs', fullCSV([
      device({ 'Asset Tag': 'CH-1', Category: 'bladeChassis', 'Start U': '1' }),
      { ...RACK, 'Record Type': 'Blade', 'Blade Slot': '1', 'Parent Chassis Asset Tag': 'ch-1', 'Parent Chassis Start U': '2' },
    ]), 'Row 3 refers to a blade chassis that has not been imported yet.'],
    ['blade of a chassis in another rack', fullCSV([
      device({ 'Asset Tag': 'CH-1', Category: 'bladeChassis', 'Start U': '1' }),
      { ...RACK, 'Rack Name': 'R2', 'Record Type': 'Blade', 'Blade Slot': '1', 'Parent Chassis Asset Tag': 'CH-1' },
    ]), 'Row 3 refers to a blade chassis that has not been imported yet.'],
    ['blade without slot', fullCSV([
      device({ 'Asset Tag': 'CH-1', Category: 'bladeChassis', 'Start U': '1' }),
      { ...RACK, 'Record Type': 'Blade', 'Parent Chassis Asset Tag': 'CH-1' },
    ]), 'Row 3: Blade 1 requires a slot or bay.'],
    ['second blade without slot', fullCSV([
      device({ 'Asset Tag': 'CH-1', Category: 'bladeChassis', 'Start U': '1' }),
      { ...RACK, 'Record Type': 'Blade', 'Blade Slot': 'A1', 'Parent Chassis Asset Tag': 'CH-1' },
      { ...RACK, 'Record Type': 'Blade', 'Blade Slot': ' ', 'Parent Chassis Start U': '1' },
    ]), 'Row 4: Blade 2 requires a slot or bay.'],
    ['blade slot repeated in another case', fullCSV([
      device({ 'Asset Tag': 'CH-1', Category: 'bladeChassis', 'Start U': '1' }),
      { ...RACK, 'Record Type': 'Blade', 'Blade Slot': 'A1', 'Parent Chassis Asset Tag': 'CH-1' },
      { ...RACK, 'Record Type': 'Blade', 'Blade Slot': 'a1', 'Parent Chassis Start U': '1' },
    ]), 'Row 4: Blade slot a1 is already occupied.'],
    ['device without manufacturer', fullCSV([device({ Manufacturer: '', 'Start U': '1' })]), 'Row 2 has incomplete required device information.'],
    ['device without model', fullCSV([device({ Model: '', 'Start U': '1' })]), 'Row 2 has incomplete required device information.'],
    ['device depth zero', fullCSV([device({ 'Chassis Depth mm': '0', 'Start U': '1' })]), 'Row 2 has incomplete required device information.'],
    ['device depth not a number', fullCSV([device({ 'Chassis Depth mm': 'deep', 'Start U': '1' })]), 'Row 2 has incomplete required device information.'],
    ['rack device without start', fullCSV([device({ 'Start U': '' })]), 'Row 2 has incomplete required device information.'],
    ['rack device with text height', fullCSV([device({ 'Start U': '3', 'Height U': 'two' })]), 'Row 2 has incomplete required device information.'],
    ['fractional start', fullCSV([device({ 'Start U': '1.5' })]), 'Row 2: Start U and height must be whole numbers greater than zero.'],
    ['infinite height', fullCSV([device({ 'Start U': '1', 'Height U': '1e999' })]), 'Row 2: Start U and height must be whole numbers greater than zero.'],
    ['device above the rack', fullCSV([device({ 'Start U': '42', 'Height U': '2' })]), 'Row 2: The device would extend beyond U42.'],
    ['0U device that is not a PDU', fullCSV([device({ 'Mounting Format': 'Vertical 0U', 'Height U': '', 'Start U': '' })]),
      'Row 2: Vertical 0U mounting is available for PDUs and power strips.'],
    ['overlap with blank line between rows', `\ufeff${CSV_HEADERS.join(',')}\r\n\r\n${fullCSV([
      device({ 'Asset Tag': 'SRV-1', 'Start U': '10', 'Height U': '2' }),
    ]).split('\r\n')[1]}\r\n\r\n\r\n${fullCSV([device({ 'Start U': '11' })]).split('\r\n')[1]}\r\n`,
    'Row 3: This position overlaps SRV-1 at U10.'],
    ['overlap named by model', fullCSV([device({ 'Start U': '10' }), device({ 'Start U': '10' })]), 'Row 3: This position overlaps R660 at U10.'],
  ];
  for (const [name, text, message] of cases) {
    assert.throws(() => importRackCSV(text), (error) => error instanceof Error && error.message === message, name);
  }
});

test('rows group into racks by name without regard to case, the first row settling the rack', () => {
  const racks = importRackCSV(fullCSV([
    { ...RACK, 'Record Type': 'Rack', 'Rack Name': 'R1', 'Front Rail Offset mm': 'x', 'Rear Rail Offset mm': '-5', 'Rack Notes': 'North, row' },
    device({ 'Rack Name': 'r1', 'Rack Units': '48', 'Rack Notes': 'ignored', 'Start U': '1' }),
    device({ 'Rack Name': 'R2', 'Start U': '1' }),
    device({ 'Rack Name': 'R1', 'Start U': '2' }),
  ]));
  assert.deepEqual(racks.map((rack) => [rack.name, rack.units, rack.depth, rack.frontOffset, rack.rearOffset, rack.notes, rack.devices.length]),
    [['R1', 42, 1200, 0, -5, 'North, row', 2], ['R2', 42, 1200, 0, 0, '', 1]]);
  assert.match(racks[0].id, /^rack-/);
  assert.match(racks[0].updatedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual(Object.keys(racks[0]), ['id', 'name', 'units', 'depth', 'frontOffset', 'rearOffset', 'notes', 'devices', 'updatedAt']);
});

test('any record type but rack or blade imports a device, with defaults for blank cells', () => {
  const racks = importRackCSV(fullCSV([
    device({ 'Record Type': '', 'Start U': '1' }),
    device({ 'Record Type': 'Switch', 'Start U': '2', Category: 'Router', 'Mounting Side': 'rear', 'Weight kg': '1e1', 'Number of PSUs': 'two' }),
    device({ 'Record Type': 'RACK', 'Start U': '3' }),
  ]));
  const [first, second] = racks[0].devices;
  assert.equal(racks[0].devices.length, 2);
  assert.deepEqual([first.category, first.side, first.mountingStyle, first.railPosition, first.weightKG, first.numberOfPSUs, first.maximumPowerWatts],
    ['other', 'Front', 'rack', 'Left', null, null, null]);
  // A number cell that is not a number is kept as written rather than lost.
  assert.deepEqual([second.category, second.side, second.weightKG, second.numberOfPSUs], ['Router', 'rear', 10, 'two']);
  assert.equal('audit' in first, false);
  assert.equal('blades' in first, false);
  assert.match(first.id, /^device-/);
});

test('a vertical 0U PDU needs no units, in any spelling of the mounting format', () => {
  const formats = ['Vertical 0U', 'vertical0u', 'VERTICAL \t 0u'];
  for (const format of formats) {
    const [pdu] = importRackCSV(fullCSV([device({
      Category: 'pdu', 'Mounting Format': format, 'Rack Side Position': 'Right', 'Mounting Side': 'Rear', 'Height U': '', 'Start U': '',
      'Item Notes': 'rear strip',
    })]))[0].devices;
    assert.deepEqual([pdu.mountingStyle, pdu.railPosition, pdu.side, pdu.heightU, pdu.startU, pdu.notes],
      ['zeroU', 'Right', 'Rear', 0, 0, 'rear strip'], format);
  }
  const [rackMounted] = importRackCSV(fullCSV([device({ 'Mounting Format': 'Vertical 0U x', 'Start U': '1' })]))[0].devices;
  assert.equal(rackMounted.mountingStyle, 'rack');
});

test('headings are trimmed, found in any order, and unknown ones ignored; short rows read blank', () => {
  const headings = [' Model ', 'Cabinet Depth mm', 'Colour', '\tRack Name', 'Record Type', 'Rack Units', 'Manufacturer', 'Start U',
    'Height U', 'Chassis Depth mm', 'Asset Tag'];
  const text = rowsToCSV([headings, ['R660', '1200', 'blue', 'R1', 'Device', '42', 'Dell', '5', '1', '700'],
    ['R660', '1200', 'blue', 'R1', 'Device', '42', 'Dell', '6', '1', '700', 'TAG-6']]);
  const [first, second] = importRackCSV(text)[0].devices;
  assert.deepEqual([first.model, first.startU, first.assetTag, second.assetTag], ['R660', 5, '', 'TAG-6']);
  assert.equal('colour' in first, false);
});

test('a file with only the combined power columns fills both feeds from them', () => {
  const headings = [...REQUIRED_HEADERS, 'Manufacturer', 'Model', 'Height U', 'Start U', 'Chassis Depth mm',
    'Power Connections', 'Power Cable Labels', 'PDU Supply Sources', 'Audit Status'];
  const [server] = importRackCSV(csvOf(headings, [device({
    'Start U': '1', 'Power Connections': 'PDU-A:12; PDU-B/08', 'Power Cable Labels': 'CAB-A-12; CAB-B-08',
    'PDU Supply Sources': 'Tap-off A7; Tap-off B7', 'Audit Status': 'matched',
  })]))[0].devices;
  assert.deepEqual(
    ['powerAPDU', 'powerAOutlet', 'powerACableLabel', 'powerASupplySource', 'powerBPDU', 'powerBOutlet', 'powerBCableLabel', 'powerBSupplySource']
      .map((field) => server[field]),
    ['PDU-A', '12', 'CAB-A-12', 'Tap-off A7', 'PDU-B', '08', 'CAB-B-08', 'Tap-off B7'],
  );
  assert.equal(server.powerConnections, 'PDU-A:12; PDU-B/08');
  // Without observed power columns the audit reads the device's own feeds.
  assert.equal(server.audit.observedPowerBOutlet, '08');
  assert.equal(server.audit.observedPowerASupplySource, 'Tap-off A7');
});

test('a feed column present but blank wins over the combined columns', () => {
  const [server] = importRackCSV(fullCSV([device({ 'Start U': '1', 'Power Connections': 'PDU-A:12; PDU-B/08' })]))[0].devices;
  assert.equal(server.powerAPDU, '');
  assert.equal(server.powerBOutlet, '');
});

test('imported audits keep the file status, recompute differences and decode missing fields', () => {
  const audited = (fields) => device({
    'Asset Tag': 'ASSET-2', 'Serial Number': 'SER-1', 'Start U': '14', 'Observed Serial Number': 'SER-1', 'Audited At': '2026-09-28T01:00:00.000Z', ...fields,
  });
  const [partial, difference, pending] = importRackCSV(fullCSV([
    audited({ 'Audit Status': 'partial' }),
    audited({ 'Start U': '20', 'Audit Status': 'difference', 'Observed Missing Fields': ' observedAssetTag ;observedHostname;bogus', 'Audit Notes': 'label torn' }),
    audited({ 'Start U': '30', 'Audit Status': 'Pending', 'Observed Start U': 'thirty' }),
  ]))[0].devices;
  assert.deepEqual(partial.audit.missingFields, []);
  assert.equal('differences' in partial.audit, false);
  assert.deepEqual(difference.audit.missingFields, ['observedAssetTag']);
  assert.deepEqual(difference.audit.differences, ['Asset tag']);
  assert.equal(difference.audit.notes, 'label torn');
  assert.equal(difference.audit.auditedAt, '2026-09-28T01:00:00.000Z');
  assert.equal(pending.audit.status, 'Pending');
  // A number cell that is not a number is kept as written rather than lost.
  assert.equal(pending.audit.observedStartU, 'thirty');
  assert.equal(partial.audit.observedStartU, null);
  assert.deepEqual(Object.keys(difference.audit).sort(), ['auditedAt', 'differences', 'missingFields', 'notes',
    'observedAssetTag', 'observedHostname', 'observedManufacturer', 'observedModel',
    'observedPowerACableLabel', 'observedPowerAOutlet', 'observedPowerAPDU', 'observedPowerASupplySource',
    'observedPowerBCableLabel', 'observedPowerBOutlet', 'observedPowerBPDU', 'observedPowerBSupplySource',
    'observedSerialNumber', 'observedStartU', 'status']);
});

test('without the missing-fields column a difference reads its blank choices as missing', () => {
  const headings = CSV_HEADERS.filter((heading) => heading !== 'Observed Missing Fields');
  const [server] = importRackCSV(csvOf(headings, [device({
    'Asset Tag': 'ASSET-2', 'Serial Number': 'SER-1', 'Start U': '14', 'Audit Status': 'difference', 'Observed Serial Number': 'SER-1',
  })]))[0].devices;
  assert.deepEqual(server.audit.missingFields, ['observedAssetTag', 'observedManufacturer', 'observedModel', 'observedStartU']);
  assert.deepEqual(server.audit.differences, ['Asset tag', 'Manufacturer', 'Model', 'Starting U']);
});

test('blades attach to the first matching chassis, by asset tag, start unit or both', () => {
  const racks = importRackCSV(fullCSV([
    device({ 'Asset Tag': 'CH-1', Category: 'bladeChassis', 'Start U': '1', 'Height U': '10' }),
    device({ 'Asset Tag': 'CH-1', Category: 'bladeChassis', 'Start U': '11', 'Height U': '10', 'Mounting Side': 'Rear' }),
    { ...RACK, 'Record Type': 'blade', 'Blade Slot': ' A1 ', 'Parent Chassis Asset Tag': 'ch-1', 'Serial Number': 'SER-001', 'Item Notes': 'n' },
    { ...RACK, 'Record Type': 'Blade', 'Blade Slot': 'A1', 'Parent Chassis Start U': '11', 'Audit Status': 'difference',
      'Serial Number': 'SER-001', 'Observed Serial Number': 'SER-999', 'Observed Missing Fields': '' },
    { ...RACK, 'Record Type': 'Blade', 'Blade Slot': 'B1', 'Parent Chassis Asset Tag': 'CH-1', 'Parent Chassis Start U': '11.0',
      'Audit Status': 'matched', 'Observed Blade Slot': 'b1' },
  ]));
  const [first, second] = racks[0].devices;
  assert.deepEqual(first.blades.map((blade) => [blade.slot, blade.serialNumber, blade.notes, 'audit' in blade]), [['A1', 'SER-001', 'n', false]]);
  assert.deepEqual(second.blades.map((blade) => blade.slot), ['A1', 'B1']);
  const [audited, matched] = second.blades;
  assert.equal(audited.audit.observedSlot, '');
  assert.deepEqual(audited.audit.differences, ['Serial number']);
  assert.equal(matched.audit.observedSlot, 'b1');
  assert.match(audited.id, /^blade-/);
  assert.deepEqual(Object.keys(audited).slice(0, 8), ['id', 'slot', 'assetTag', 'serialNumber', 'hostname', 'manufacturer', 'model', 'notes']);
});

test('a file without the observed blade slot column reads the blade slot as observed', () => {
  const headings = CSV_HEADERS.filter((heading) => heading !== 'Observed Blade Slot');
  const [chassisRow] = importRackCSV(csvOf(headings, [
    device({ 'Asset Tag': 'CH-1', Category: 'bladeChassis', 'Start U': '1' }),
    { ...RACK, 'Record Type': 'Blade', 'Blade Slot': 'A1', 'Parent Chassis Asset Tag': 'CH-1', 'Audit Status': 'matched' },
  ]))[0].devices;
  assert.equal(chassisRow.blades[0].audit.observedSlot, 'A1');
});

test('the import is all or nothing: a late failure returns no rack', () => {
  const rows = Array.from({ length: 30 }, (_, index) => device({ 'Rack Name': `R${index}`, 'Start U': '1' }));
  rows.push(device({ 'Rack Name': 'R0', 'Start U': '1' }));
  assert.throws(() => importRackCSV(fullCSV(rows)), { message: 'Row 32: This position overlaps R660 at U1.' });
});

test('the export writes whatever a restored workspace holds without failing', () => {
  const odd = [
    null,
    { name: 'No devices member', units: '42', depth: '1200' },
    { name: 'Odd members', units: 42, depth: 1200, devices: [
      null,
      { manufacturer: 'X', model: 'Y', heightU: '2', startU: '3', audit: 'matched', blades: 'none' },
      { manufacturer: 'X', model: 'Y', audit: { status: 'difference', missingFields: 'observedModel', observedStartU: { u: 1 } }, blades: [null, { slot: 5 }] },
      { powerConnections: 12, powerAOutlet: 8, audit: null },
    ] },
  ];
  const rows = parseCSV(racksToCSV(odd));
  assert.deepEqual(rows.map((row) => cellOf(row, 'Record Type')),
    ['Record Type', 'Rack', 'Rack', 'Device', 'Device', 'Blade', 'Blade', 'Device']);
  assert.ok(rows.every((row) => row.length === 71));
  assert.equal(cellOf(rows[3], 'Height U'), '2');
  assert.equal(cellOf(rows[4], 'Observed Start U'), '[object Object]');
  assert.equal(cellOf(rows[6], 'Blade Slot'), '5');
  assert.deepEqual([cellOf(rows[7], 'Power A PDU'), cellOf(rows[7], 'Power A Outlet')], ['12', '8']);
  assert.equal(racksToCSV(undefined), csvTemplate());
});

test('an overlapping row names the first device in file order that it overlaps', () => {
  const at = (tag, startU, fields = {}) => device({ 'Asset Tag': tag, 'Start U': String(startU), ...fields });
  const cases = [
    ['lower device first', [at('B', 8), at('A', 10), at('C', 8, { 'Height U': '3' })], 'Row 4: This position overlaps B at U8.'],
    ['higher device first', [at('A', 10), at('B', 8), at('C', 8, { 'Height U': '3' })], 'Row 4: This position overlaps A at U10.'],
    ['tall device below', [at('T', 1, { 'Height U': '10' }), at('X', 20), at('C', 5)], 'Row 4: This position overlaps T at U1.'],
    ['same face in another case', [at('R', 5, { 'Mounting Side': 'Rear' }), at('C', 5, { 'Mounting Side': 'rear' })], 'Row 3: This position overlaps R at U5.'],
  ];
  for (const [name, rows, message] of cases) assert.throws(() => importRackCSV(fullCSV(rows)), { message }, name);
  const allowed = importRackCSV(fullCSV([at('R', 5, { 'Mounting Side': 'Rear' }), at('F', 5), at('G', 6, { 'Height U': '4' })]));
  assert.equal(allowed[0].devices.length, 3);
});

test('a 0U row that carries units is weighed exactly as the placement check weighs it', () => {
  const rows = [
    device({ 'Asset Tag': 'PDU-1', Category: 'pdu', 'Mounting Format': 'Vertical 0U', 'Start U': '5', 'Height U': '2' }),
    device({ 'Asset Tag': 'SRV-1', 'Start U': '6' }),
  ];
  const pdu = { assetTag: 'PDU-1', category: 'pdu', mountingStyle: 'zeroU', railPosition: 'Left', side: 'Front', startU: 5, heightU: 2 };
  const message = validatePlacement({ units: 42, devices: [pdu] }, { side: 'Front', startU: 6, heightU: 1 }, null);
  if (message) assert.throws(() => importRackCSV(fullCSV(rows)), { message: `Row 3: ${message}` });
  else assert.equal(importRackCSV(fullCSV(rows))[0].devices.length, 2);
});

test('placement checks during the import agree with checking against the whole rack', () => {
  let seed = 11;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const pick = (list) => list[Math.floor(random() * list.length)];
  for (let round = 0; round < 400; round += 1) {
    // Mostly sound rows, short devices first and taller ones later, so that rows overlap
    // one or several devices; now and then a row the placement check refuses.
    const rows = Array.from({ length: 2 + Math.floor(random() * 24) }, (_, index) => {
      const zeroU = random() < 0.15;
      const odd = random() < 0.04;
      return device({
        'Rack Units': '48',
        'Asset Tag': random() < 0.8 ? `D-${index}` : '',
        Category: zeroU && !odd ? 'pdu' : 'server',
        'Mounting Format': zeroU ? 'Vertical 0U' : 'Rack mounted',
        'Rack Side Position': zeroU ? pick(['Left', 'Right', odd ? 'left' : 'Left']) : '',
        'Mounting Side': pick(['Front', 'Rear', 'REAR', '']),
        'Start U': String(zeroU ? pick([0, 0, 5]) : odd ? pick([1.5, 47]) : 1 + Math.floor(random() * 44)),
        'Height U': String(zeroU ? pick([0, 0, 2]) : index > 6 && random() < 0.3 ? 8 : pick([1, 1, 2])),
      });
    });
    let expected = null;
    const placed = [];
    for (const [index, row] of rows.entries()) {
      const candidate = {
        assetTag: row['Asset Tag'], model: row.Model, category: row.Category, side: row['Mounting Side'] || 'Front',
        mountingStyle: row['Mounting Format'] === 'Vertical 0U' ? 'zeroU' : 'rack', railPosition: row['Rack Side Position'] || 'Left',
        startU: Number(row['Start U']), heightU: Number(row['Height U']),
      };
      const message = validatePlacement({ units: 48, devices: placed }, candidate, null);
      if (message) {
        expected = `Row ${index + 2}: ${message}`;
        break;
      }
      placed.push(candidate);
    }
    const text = fullCSV(rows);
    if (expected === null) assert.equal(importRackCSV(text)[0].devices.length, rows.length, `round ${round}`);
    else assert.throws(() => importRackCSV(text), { message: expected }, `round ${round}`);
  }
});

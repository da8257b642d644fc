import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  printLayoutFrom, pageSizeMM, contentSizeMM, fileNamePart, rackSheetFileName, auditReportFileName,
  racksInNameOrder, racksMatchingFilter, titleNotes, rackSheetFacts, unitPitchMM, faceLayout, blockLines,
  stripColumns, deviceTableRows, TITLE_NOTES_LIMIT, MAX_UNIT_PITCH_MM, MIN_UNIT_PITCH_MM,
} from '../../../src/frontend/domain/index.js';

const DAY = new Date('2026-12-13T23:30:00.000Z');

function server(overrides = {}) {
  return {
    id: 'd', assetTag: 'SRV-1', hostname: 'web-1', manufacturer: 'Dell', model: 'R660',
    heightU: 1, startU: 1, side: 'Front', depthMM: 700, ...overrides,
  };
}

function strip(id, railPosition, side = 'Front') {
  return server({ id, assetTag: id, category: 'pdu', mountingStyle: 'zeroU', railPosition, side, heightU: 0, startU: 0 });
}

test('a saved paper and orientation is read back, anything else is A4 portrait', () => {
  const cases = [
    [{ paper: 'Letter', orientation: 'landscape' }, { paper: 'Letter', orientation: 'landscape' }],
    [{ paper: 'A3', orientation: 'landscape' }, { paper: 'A4', orientation: 'landscape' }],
    [{ paper: 'Letter', orientation: 'sideways' }, { paper: 'Letter', orientation: 'portrait' }],
    [{ paper: 'toString' }, { paper: 'A4', orientation: 'portrait' }],
    [null, { paper: 'A4', orientation: 'portrait' }],
    ['A4', { paper: 'A4', orientation: 'portrait' }],
  ];
  for (const [saved, expected] of cases) assert.deepEqual(printLayoutFrom(saved), expected, JSON.stringify(saved));
});

test('page sizes turn with the orientation; the content sits inside 10 mm margins', () => {
  assert.deepEqual(pageSizeMM({ paper: 'A4', orientation: 'portrait' }), { widthMM: 210, heightMM: 297 });
  assert.deepEqual(pageSizeMM({ paper: 'A4', orientation: 'landscape' }), { widthMM: 297, heightMM: 210 });
  assert.deepEqual(pageSizeMM({ paper: 'Letter', orientation: 'landscape' }), { widthMM: 279.4, heightMM: 215.9 });
  assert.deepEqual(contentSizeMM({ paper: 'A4', orientation: 'landscape' }), { widthMM: 277, heightMM: 190 });
});

test('file names carry the rack name made safe and the UTC date', () => {
  assert.equal(rackSheetFileName({ name: 'DH1-R0001' }, DAY), 'DH1-R0001-rack-sheet-2026-12-13.pdf');
  assert.equal(rackSheetFileName([{ name: 'A' }, { name: 'B' }], DAY), 'rack-sheets-2026-12-13.pdf');
  assert.equal(auditReportFileName(DAY), 'audit-report-2026-12-13.pdf');
  assert.equal(auditReportFileName(DAY, 'csv'), 'audit-report-2026-12-13.csv');
  const names = [
    ['DC1/C04:R03', 'DC1-C04-R03'],
    ['  Cage 4  row 2 ', 'Cage-4-row-2'],
    ['..hidden', 'hidden'],
    ['a\u202ebad\u0007', 'a-bad'],
    ['خزانة-٠١', 'خزانة-٠١'],
    ['???', 'rack'],
    ['', 'rack'],
    ['😀'.repeat(100), '😀'.repeat(80)],
  ];
  for (const [name, expected] of names) assert.equal(fileNamePart(name), expected, name);
});

test('racks print in name order, numbers compared as numbers, equal names in stored order', () => {
  const racks = [{ id: 1, name: 'R10' }, { id: 2, name: 'r2' }, { id: 3, name: 'R2' }, null, { id: 4, name: 'A' }];
  assert.deepEqual(racksInNameOrder(racks).map((rack) => rack.id), [4, 2, 3, 1]);
});

test('the racks to print are those the browser filter shows', () => {
  const racks = [{ name: 'LAB-RACK-01' }, { name: 'Hall 2' }, { name: 'ÄRA' }];
  const names = (filter) => racksMatchingFilter(racks, filter).map((rack) => rack.name);
  assert.deepEqual(names(''), ['LAB-RACK-01', 'Hall 2', 'ÄRA']);
  assert.deepEqual(names('   '), ['LAB-RACK-01', 'Hall 2', 'ÄRA']);
  assert.deepEqual(names(' lab '), ['LAB-RACK-01']);
  assert.deepEqual(names('ära'), ['ÄRA']);
  assert.deepEqual(names('notes'), []);
});

test('short notes stay whole in the title; long ones are cut at a word and continue after the table', () => {
  assert.deepEqual(titleNotes('  Cage 4 '), { text: 'Cage 4', continued: false });
  const long = 'word '.repeat(200);
  const { text, continued } = titleNotes(long);
  assert.ok(continued);
  assert.ok(text.endsWith('word…'), text.slice(-20));
  assert.ok([...text].length <= TITLE_NOTES_LIMIT + 1);
  // No word to cut at, and characters outside the basic plane: never half a character.
  const emoji = titleNotes('😀'.repeat(TITLE_NOTES_LIMIT + 5)).text;
  assert.equal([...emoji].length, TITLE_NOTES_LIMIT + 1);
  assert.ok(!/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/.test(emoji), 'no lone surrogate');
});

test('the title facts count devices and blades and give the rack measures', () => {
  const rack = {
    units: 45, depth: 1070, frontOffset: 50, rearOffset: '20', notes: '',
    devices: [server(), server({ id: 'c', category: 'bladeChassis', blades: [{ slot: '1' }, { slot: '2' }] }), strip('p', 'Left')],
  };
  const facts = Object.fromEntries(rackSheetFacts(rack, { printedAt: 'now', product: 'Velmora Business 1.0.0' }));
  assert.deepEqual(facts, {
    Height: '45U', 'Cabinet depth': '1070 mm', 'Front rail offset': '50 mm', 'Rear rail offset': '20 mm',
    'Usable depth': '1000 mm', Devices: '3 devices, 2 blades', Printed: 'now', 'Printed by': 'Velmora Business 1.0.0',
  });
  assert.equal(Object.fromEntries(rackSheetFacts({ units: 42, devices: [server()] }, {})).Devices, '1 device');
});

test('the unit height fits the rack into the room given, within readable limits', () => {
  const cases = [
    [42, 240, 5.71],
    [48, 240, 5],
    [60, 155, 2.58],
    [12, 240, MAX_UNIT_PITCH_MM],
    [100, 100, MIN_UNIT_PITCH_MM],
    [0, 100, MAX_UNIT_PITCH_MM],
  ];
  for (const [units, room, pitch] of cases) assert.equal(unitPitchMM(units, room), pitch, `${units}U in ${room} mm`);
  // Nothing is cut off: the rack never draws taller than its room while the limits allow.
  for (const units of [42, 45, 47, 48, 52, 58, 60]) {
    for (const room of [150, 180, 240]) assert.ok(unitPitchMM(units, room) * units <= room, `${units}U in ${room}`);
  }
});

test('a face places its blocks from the top of the rack and its strips by rail', () => {
  const rack = {
    units: 42,
    devices: [
      server({ id: 'low', startU: 1 }),
      server({ id: 'top', startU: 39, heightU: 2 }),
      server({ id: 'rear', startU: 20, side: 'rear' }),
      strip('L1', 'Left'), strip('R1', 'Right'), strip('L2', 'Left'), strip('X', 'Left', 'Rear'),
      strip('none', undefined),
    ],
  };
  const front = faceLayout(rack, 'Front', 5);
  assert.equal(front.heightMM, 210);
  assert.deepEqual(front.blocks.map((b) => [b.device.id, b.topMM, b.heightMM]), [['top', 10, 10], ['low', 205, 5]]);
  assert.deepEqual(front.strips.Left.map((s) => s.label), ['L1', 'L2', 'none']);
  assert.deepEqual(front.strips.Right.map((s) => s.label), ['R1']);
  const rear = faceLayout(rack, 'Rear', 5);
  assert.deepEqual(rear.blocks.map((b) => b.device.id), ['rear']);
  assert.deepEqual(stripColumns(rack), { Left: 3, Right: 1 });
});

test('a block writes one line per value when it has room, else one joined line; a chassis lists blades', () => {
  const device = server();
  assert.deepEqual(blockLines(device, 3.4).lines, ['SRV-1', 'web-1', 'R660']);
  assert.deepEqual(blockLines(device, 1.9).lines, ['SRV-1 · web-1 · R660']);
  assert.deepEqual(blockLines(server({ assetTag: '', hostname: '', model: '' }), 1).lines, ['Dell device']);
  const chassis = server({
    category: 'bladeChassis', hostname: '',
    blades: [1, 2, 3, 4, 5].map((n) => ({ id: `b${n}`, slot: String(n), assetTag: `B-${n}` })),
  });
  assert.deepEqual(blockLines(chassis, 10).blades, ['1: B-1', '2: B-2', '3: B-3', '4: B-4', '5: B-5']);
  assert.deepEqual(blockLines(chassis, 5), {
    lines: ['SRV-1', 'R660'], blades: ['1: B-1', '2: B-2', '+ 3 more blades in the table'],
  });
  assert.deepEqual(blockLines(chassis, 2).blades, []);
});

test('the device table runs from the top down, faces mixed, strips last, blades under their chassis', () => {
  const rack = {
    units: 42,
    devices: [
      strip('PDU-L', 'Left', 'Rear'),
      server({ id: 'a', assetTag: 'LOW', startU: 2, heightU: 2, serialNumber: ' S1 ', powerConnections: 'PDU-A:07; PDU-B:07', powerCableLabels: 'CA-7' }),
      server({ id: 'b', assetTag: 'REAR', startU: 30, side: 'Rear', powerAPDU: 'P-A', powerAOutlet: '' }),
      server({
        id: 'c', assetTag: 'CH', category: 'bladeChassis', startU: 10, heightU: 6,
        blades: [{ id: 'x', slot: 'A1', assetTag: 'BL-1', manufacturer: 'HPE', model: 'SY480', serialNumber: 'BS' }],
      }),
    ],
  };
  const rows = deviceTableRows(rack);
  assert.deepEqual(rows.map((row) => [row.kind, ...row.cells]), [
    ['device', '30', 'Rear', 'REAR', 'web-1', 'Dell R660', '', 'P-A', ''],
    ['chassis', '10–15', 'Front', 'CH', 'web-1', 'Dell R660', '', '', ''],
    ['blade', 'Slot A1', '', 'BL-1', '', 'HPE SY480', 'BS', '', ''],
    ['device', '2–3', 'Front', 'LOW', 'web-1', 'Dell R660', 'S1', 'PDU-A outlet 07, cable CA-7', 'PDU-B outlet 07'],
    ['device', '0U Left', 'Rear', 'PDU-L', 'web-1', 'Dell R660', '', '', ''],
  ]);
  assert.deepEqual(deviceTableRows({ units: 42 }), []);
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  rackBudget, budgetFlags, feedLossSentence, unknownLines, weightText, savingBudgetWarnings,
  maximumWeightMessage, maximumWeightValue, rackMaximumWeight, ratingLevel, budgetFigure, catalogueMatchToDevice,
  racksToCSV, importRackCSV, CSV_HEADERS, parseCSV, rowsToCSV, backupText, validatedBackupText,
  validatedBackupState,
} from '../../../src/frontend/domain/index.js';

let nextId = 0;

function pdu(tag, rating, extra = {}) {
  nextId += 1;
  return {
    id: `pdu-${nextId}`, assetTag: tag, hostname: '', category: 'pdu', manufacturer: 'APC', model: 'Rack PDU',
    mountingStyle: 'zeroU', railPosition: 'Left', side: 'Rear', heightU: 0, startU: 0, depthMM: 80,
    maximumPowerWatts: rating, weightKG: 5, ...extra,
  };
}

// A rack-mounted device drawing `watts`, fed from the PDUs named `a` and `b` ('' for none).
function dev(tag, watts, a, b, extra = {}) {
  nextId += 1;
  return {
    id: `dev-${nextId}`, assetTag: tag, hostname: '', category: 'server', manufacturer: 'Dell', model: 'R660',
    heightU: 1, startU: nextId, depthMM: 700, side: 'Front', maximumPowerWatts: watts, weightKG: 20,
    powerAPDU: a, powerBPDU: b, ...extra,
  };
}

function rackOf(devices, extra = {}) {
  return { id: 'rack-1', name: 'R1', units: 48, depth: 1200, devices, ...extra };
}

// Each PDU as [name, planned W, failover W, level], rounded to whole watts.
function pduFigures(budget) {
  return budget.pdus.map((p) => [p.name, Math.round(p.loadWatts), Math.round(p.failoverWatts), ratingLevel(p.share)]);
}

const RACKS = [
  {
    name: 'no PDUs: feeds name PDUs that are not in the rack',
    devices: () => [dev('S1', 500, 'PDU-A', 'PDU-B'), dev('S2', 300, 'PDU-A', '')],
    pdus: [],
    lossA: 'Loses feed A: no PDU of this rack is on feed B. 1 device has feed A only and goes dark.',
    lossB: 'Loses feed B: no PDU of this rack is on feed A.',
    survives: [null, null],
    // One entry for each feed that names no PDU here.
    unknown: { withoutPower: 0, unfed: 0, unmatched: 3, unratedPdus: 0 },
    planned: 800,
  },
  {
    name: 'one PDU, devices on feed A only',
    devices: () => [pdu('PDU-A', 3000), dev('S1', 1000, 'PDU-A', ''), dev('S2', 1000, 'PDU-A', '')],
    pdus: [['PDU-A', 2000, 2000, 'ok']],
    lossA: 'Loses feed A: no PDU of this rack is on feed B. 2 devices have feed A only and go dark.',
    lossB: 'Loses feed B: PDU-A at 2.0 of 3.0 kW (67%).',
    survives: [null, true],
    unknown: { withoutPower: 0, unfed: 0, unmatched: 0, unratedPdus: 0 },
    planned: 2000,
  },
  {
    name: 'an A/B pair, every device on both feeds: half on each, all of it on the survivor',
    devices: () => [pdu('PDU-A', 7400), pdu('PDU-B', 7400),
      ...[1, 2, 3, 4].map((n) => dev(`S${n}`, 1850, 'PDU-A', 'PDU-B'))],
    pdus: [['PDU-A', 3700, 7400, 'ok'], ['PDU-B', 3700, 7400, 'ok']],
    lossA: 'Loses feed A: PDU-B at 7.4 of 7.4 kW (100%).',
    lossB: 'Loses feed B: PDU-A at 7.4 of 7.4 kW (100%).',
    survives: [true, true],
    unknown: { withoutPower: 0, unfed: 0, unmatched: 0, unratedPdus: 0 },
    planned: 7400,
  },
  {
    name: 'dual-fed devices and devices with feed A only',
    devices: () => [pdu('PDU-A', 7400), pdu('PDU-B', 7400), dev('S1', 3050, 'PDU-A', 'PDU-B'),
      dev('S2', 3050, 'PDU-A', 'PDU-B'), dev('N1', 500, 'PDU-A', ''), dev('N2', 500, 'PDU-A', '')],
    pdus: [['PDU-A', 4050, 7100, 'ok'], ['PDU-B', 3050, 6100, 'ok']],
    lossA: 'Loses feed A: PDU-B at 6.1 of 7.4 kW (82%). 2 devices have feed A only and go dark.',
    lossB: 'Loses feed B: PDU-A at 7.1 of 7.4 kW (96%).',
    survives: [true, true],
    unknown: { withoutPower: 0, unfed: 0, unmatched: 0, unratedPdus: 0 },
    planned: 7100,
  },
  {
    name: 'feeds name PDUs by host name, in another case and with white space around',
    devices: () => [pdu('', 5000, { hostname: 'pdu-a.lab' }), pdu('TAG-B', 5000, { hostname: 'pdu-b.lab' }),
      dev('S1', 2000, '  PDU-A.LAB ', 'Pdu-B.Lab'), dev('S2', 1000, 'pdu-a.lab', 'tag-b')],
    pdus: [['pdu-a.lab', 1500, 3000, 'ok'], ['TAG-B', 1500, 3000, 'ok']],
    lossA: 'Loses feed A: TAG-B at 3.0 of 5.0 kW (60%).',
    lossB: 'Loses feed B: pdu-a.lab at 3.0 of 5.0 kW (60%).',
    survives: [true, true],
    unknown: { withoutPower: 0, unfed: 0, unmatched: 0, unratedPdus: 0 },
    planned: 3000,
  },
  {
    name: 'PDUs without a rating cannot say whether the rack survives',
    devices: () => [pdu('PDU-A', null), pdu('PDU-B', 0), dev('S1', 2500, 'PDU-A', 'PDU-B')],
    pdus: [['PDU-A', 1250, 2500, 'unknown'], ['PDU-B', 1250, 2500, 'unknown']],
    lossA: 'Loses feed A: PDU-B at 2.5 kW, rating unknown.',
    lossB: 'Loses feed B: PDU-A at 2.5 kW, rating unknown.',
    survives: [null, null],
    unknown: { withoutPower: 0, unfed: 0, unmatched: 0, unratedPdus: 2 },
    planned: 2500,
  },
  {
    name: 'a rated and an unrated PDU on the surviving feed',
    devices: () => [pdu('PDU-A', 5000), pdu('PDU-B1', 5000), pdu('PDU-B2', null),
      dev('S1', 1000, 'PDU-A', 'PDU-B1'), dev('S2', 3000, 'PDU-A', 'PDU-B2')],
    pdus: [['PDU-A', 2000, 4000, 'ok'], ['PDU-B1', 500, 1000, 'ok'], ['PDU-B2', 1500, 3000, 'unknown']],
    lossA: 'Loses feed A: PDU-B1 at 1.0 of 5.0 kW (20%). 1 PDU of feed B has no rating.',
    lossB: 'Loses feed B: PDU-A at 4.0 of 5.0 kW (80%).',
    survives: [null, true],
    unknown: { withoutPower: 0, unfed: 0, unmatched: 0, unratedPdus: 1 },
    planned: 4000,
  },
  {
    name: 'devices without a power figure or without any feed are named, not counted',
    devices: () => [pdu('PDU-A', 4000), pdu('PDU-B', 4000), dev('S1', null, 'PDU-A', 'PDU-B'),
      dev('S2', '', 'PDU-A', ''), dev('S3', 'n/a', '', ''), dev('S4', 1000, '', ''), dev('S5', '800', 'PDU-A', 'PDU-B')],
    pdus: [['PDU-A', 400, 800, 'ok'], ['PDU-B', 400, 800, 'ok']],
    lossA: 'Loses feed A: PDU-B at 0.8 of 4.0 kW (20%). 1 device has feed A only and goes dark.',
    lossB: 'Loses feed B: PDU-A at 0.8 of 4.0 kW (20%).',
    survives: [true, true],
    unknown: { withoutPower: 3, unfed: 2, unmatched: 0, unratedPdus: 0 },
    planned: 1800,
  },
  {
    name: 'a PDU over its rating in normal running, and two survivors over theirs',
    devices: () => [pdu('PDU-A1', 2000), pdu('PDU-A2', 2000), pdu('PDU-B1', 2000), pdu('PDU-B2', 2000),
      dev('S1', 3000, 'PDU-A1', 'PDU-B1'), dev('S2', 2600, 'PDU-A2', 'PDU-B2'), dev('S3', 1000, 'PDU-A1', '')],
    pdus: [['PDU-A1', 2500, 4000, 'over'], ['PDU-A2', 1300, 2600, 'ok'], ['PDU-B1', 1500, 3000, 'ok'], ['PDU-B2', 1300, 2600, 'ok']],
    lossA: 'Loses feed A: PDU-B1 at 3.0 of 2.0 kW (150%). 2 PDUs of feed B are over their rating. 1 device has feed A only and goes dark.',
    lossB: 'Loses feed B: PDU-A1 at 4.0 of 2.0 kW (200%). 2 PDUs of feed A are over their rating.',
    survives: [false, false],
    unknown: { withoutPower: 0, unfed: 0, unmatched: 0, unratedPdus: 0 },
    planned: 6600,
  },
  {
    name: 'a rack-mounted PDU beside a 0U one; a PDU draws nothing itself; near its rating from 80%',
    devices: () => [pdu('PDU-A', 2000, { mountingStyle: 'rack', heightU: 1, startU: 40, side: 'Front' }),
      pdu('PDU-B', 2000), dev('S1', 1700, 'PDU-A', 'PDU-B'), dev('S2', 1000, 'PDU-A', '')],
    pdus: [['PDU-A', 1850, 2700, 'near'], ['PDU-B', 850, 1700, 'ok']],
    lossA: 'Loses feed A: PDU-B at 1.7 of 2.0 kW (85%). 1 device has feed A only and goes dark.',
    lossB: 'Loses feed B: PDU-A at 2.7 of 2.0 kW (135%). Over its rating.',
    survives: [true, false],
    unknown: { withoutPower: 0, unfed: 0, unmatched: 0, unratedPdus: 0 },
    planned: 2700,
  },
  {
    name: 'a blade chassis draws its own figure, its blades nothing more; older combined feed fields count',
    devices: () => [pdu('PDU-A', 10000), pdu('PDU-B', 10000),
      dev('CH1', 9000, 'PDU-A', 'PDU-B', { category: 'bladeChassis', heightU: 10,
        blades: [{ id: 'b1', slot: '1', maximumPowerWatts: 500 }, { id: 'b2', slot: '2', weightKG: 9 }] }),
      dev('OLD', 400, undefined, undefined, { powerConnections: 'PDU-A:12; PDU-B/08' })],
    pdus: [['PDU-A', 4700, 9400, 'ok'], ['PDU-B', 4700, 9400, 'ok']],
    lossA: 'Loses feed A: PDU-B at 9.4 of 10.0 kW (94%).',
    lossB: 'Loses feed B: PDU-A at 9.4 of 10.0 kW (94%).',
    survives: [true, true],
    unknown: { withoutPower: 0, unfed: 0, unmatched: 0, unratedPdus: 0 },
    planned: 9400,
  },
];

test('a table of racks: PDU loads, loss of each feed, unknowns and the planned power', () => {
  for (const rackCase of RACKS) {
    const budget = rackBudget(rackOf(rackCase.devices()));
    assert.deepEqual(pduFigures(budget), rackCase.pdus, rackCase.name);
    assert.equal(feedLossSentence(budget.feedLoss.A), rackCase.lossA, rackCase.name);
    assert.equal(feedLossSentence(budget.feedLoss.B), rackCase.lossB, rackCase.name);
    assert.deepEqual([budget.feedLoss.A.survives, budget.feedLoss.B.survives], rackCase.survives, rackCase.name);
    const counts = Object.fromEntries(Object.keys(rackCase.unknown).map((key) => [key, budget.unknown[key].length]));
    assert.deepEqual(counts, rackCase.unknown, rackCase.name);
    assert.equal(budget.plannedWatts, rackCase.planned, rackCase.name);
    assert.ok(Math.abs(budget.btuPerHour - rackCase.planned * 3.412) < 1e-6, rackCase.name);
  }
});

test('the dark devices are the ones with a single feed on the lost side, by name', () => {
  const budget = rackBudget(rackOf([pdu('PDU-A', 5000), pdu('PDU-B', 5000), dev('ONLY-A', 100, 'PDU-A', ''),
    dev('ONLY-B', 100, '', 'PDU-B'), dev('ELSEWHERE-A', 100, 'PDU-X', ''), dev('BOTH', 100, 'PDU-A', 'PDU-B')]));
  assert.deepEqual(budget.feedLoss.A.dark.map((d) => d.assetTag), ['ONLY-A', 'ELSEWHERE-A']);
  assert.deepEqual(budget.feedLoss.B.dark.map((d) => d.assetTag), ['ONLY-B']);
  // Feed A naming a PDU of another rack still goes dark with feed A, and its load is on no PDU here.
  assert.deepEqual(pduFigures(budget), [['PDU-A', 150, 200, 'ok'], ['PDU-B', 150, 200, 'ok']]);
});

test('a feed names the PDU whose asset tag matches before one whose host name does', () => {
  const budget = rackBudget(rackOf([pdu('P1', 1000, { hostname: 'shared' }), pdu('SHARED', 1000),
    dev('S1', 600, 'shared', '')]));
  assert.deepEqual(pduFigures(budget).map(([name, load]) => [name, load]), [['P1', 0], ['SHARED', 600]]);
});

test('the unknown lines name what the totals leave out, and there are none when all is known', () => {
  const budget = rackBudget(rackOf([pdu('PDU-A', null, { weightKG: null }), dev('S1', null, 'PDU-A', ''),
    dev('S2', 100, 'PDU-Z', 'PDU-Y'), dev('S3', 100, '', '')]));
  assert.deepEqual(unknownLines(budget), [
    '1 device without a power figure: S1.',
    '1 device without a power feed: S3.',
    '1 device fed from a PDU not in this rack (PDU-Z, PDU-Y): S2.',
    '1 PDU without a rating: PDU-A.',
    '1 device without a weight: PDU-A.',
  ]);
  const known = rackBudget(rackOf([pdu('PDU-A', 2000), dev('S1', 100, 'PDU-A', '')]));
  assert.deepEqual(unknownLines(known), []);
  const many = rackBudget(rackOf([1, 2, 3, 4, 5].map((n) => dev(`S${n}`, null, '', ''))));
  assert.equal(unknownLines(many)[0], '5 devices without a power figure: S1, S2, S3 and 2 more.');
});

test('rack weight: the devices\' weights beside the maximum load, unknown weights named', () => {
  const cases = [
    // [maximumWeightKG member (undefined: absent), weights, text, level, over]
    [undefined, [20, 30.5], '50.5 kg, no maximum load set', 'unknown', false],
    [null, [20], '20 kg, no maximum load set', 'unknown', false],
    [0, [20], '20 kg, no maximum load set', 'unknown', false],
    [1000, [400, 450], '850 of 1,000 kg (85%)', 'near', false],
    ['1000', [400, 450], '850 of 1,000 kg (85%)', 'near', false],
    [800, [400, 450], '850 of 800 kg (106%)', 'over', true],
    [1000, [100, null, '12', 'x'], '112 of 1,000 kg (11%)', 'ok', false],
  ];
  for (const [maximum, weights, text, level, over] of cases) {
    const extra = maximum === undefined ? {} : { maximumWeightKG: maximum };
    const rack = rackOf(weights.map((weight, i) => dev(`S${i}`, 0, '', '', { weightKG: weight })), extra);
    const budget = rackBudget(rack);
    assert.equal(weightText(budget.weight), text, String(maximum));
    assert.equal(ratingLevel(budget.weight.share), level, String(maximum));
    assert.equal(budgetFlags(budget).overRating, over, String(maximum));
  }
  const blades = rackBudget(rackOf([dev('CH', 0, '', '', { category: 'bladeChassis', weightKG: 150,
    blades: [{ id: 'b1', slot: '1', weightKG: 10 }] })]));
  assert.equal(blades.weight.totalKG, 150);
  assert.equal(rackBudget(rackOf([dev('S', 0, '', '', { weightKG: null }), dev('T', 0, '', '', { weightKG: 'heavy' })]))
    .unknown.withoutWeight.length, 2);
});

test('figures read as numbers: numeric text counts, blank, negative and other values are unknown', () => {
  const cases = [[12, 12], ['12', 12], [' 7.5 ', 7.5], [0, 0], ['', null], ['  ', null], [null, null],
    [undefined, null], [-1, null], ['abc', null], [Infinity, null], [true, null], [{}, null]];
  for (const [value, expected] of cases) assert.equal(budgetFigure(value), expected, String(value));
});

test('the overview flags: over a power or weight rating, not surviving the loss of a feed', () => {
  const cases = [
    ['within', [pdu('PDU-A', 5000), pdu('PDU-B', 5000), dev('S', 4000, 'PDU-A', 'PDU-B')], {}, [false, false]],
    ['fails a feed only', [pdu('PDU-A', 3000), pdu('PDU-B', 3000), dev('S', 4000, 'PDU-A', 'PDU-B')], {}, [false, true]],
    // Losing feed B leaves the overloaded PDU-A carrying the same: that fails too.
    ['over in normal running', [pdu('PDU-A', 1000), dev('S', 1500, 'PDU-A', '')], {}, [true, true]],
    ['over its weight', [dev('S', 0, '', '', { weightKG: 50 })], { maximumWeightKG: 40 }, [true, false]],
    ['unrated is not flagged', [pdu('PDU-A', null), pdu('PDU-B', null), dev('S', 9000, 'PDU-A', 'PDU-B')], {}, [false, false]],
    ['empty', [], {}, [false, false]],
  ];
  for (const [name, devices, extra, expected] of cases) {
    const flags = budgetFlags(rackBudget(rackOf(devices, extra)));
    assert.deepEqual([flags.overRating, flags.failsFeedLoss], expected, name);
  }
});

test('a save warns when it takes a PDU or the weight over a rating, or further over, and not otherwise', () => {
  const pduA = pdu('PDU-A', 2000);
  const server = dev('S1', 1500, 'PDU-A', '');
  const rack = rackOf([pduA, server], { maximumWeightKG: 100 });
  const cases = [
    ['a new device takes the PDU over', dev('S2', 800, 'pdu-a', ''),
      ['PDU-A would carry 2.3 of 2.0 kW (115%), over its rating.']],
    ['a new device within the rating', dev('S2', 400, 'PDU-A', ''), []],
    ['editing the server up', { ...server, maximumPowerWatts: 2100 }, ['PDU-A would carry 2.1 of 2.0 kW (105%), over its rating.']],
    ['a heavy device', dev('S2', 0, '', '', { weightKG: 80 }), ['The rack would weigh 105 of 100 kg (105%), over its maximum load.']],
    ['lowering the PDU rating', { ...pduA, maximumPowerWatts: 1000 }, ['PDU-A would carry 1.5 of 1.0 kW (150%), over its rating.']],
    ['a device on another PDU', dev('S2', 5000, 'PDU-Z', ''), []],
  ];
  for (const [name, candidate, warnings] of cases) assert.deepEqual(savingBudgetWarnings(rack, candidate), warnings, name);

  const over = rackOf([pduA, dev('S1', 2500, 'PDU-A', '')]);
  assert.deepEqual(savingBudgetWarnings(over, { ...over.devices[1], notes: 'only a note' }), [], 'no change to an over rack');
  assert.deepEqual(savingBudgetWarnings(over, dev('S3', 10, 'PDU-A', '')),
    ['PDU-A would carry 2.5 of 2.0 kW (125%), over its rating.'], 'further over');
  assert.equal(rack.devices.length, 2, 'the rack is left as it was');
});

test('the maximum load typed into the rack dialog: blank is none, a number above 0 is kept', () => {
  const message = 'Maximum load must be a number of kilograms greater than zero.';
  const cases = [['', '', null], ['  ', '', null], [null, '', null], ['1200', '', 1200], [' 907.2 ', '', 907.2],
    ['0', message, undefined], ['-5', message, undefined], ['heavy', message, undefined], ['Infinity', message, undefined]];
  for (const [typed, expectedMessage, value] of cases) {
    assert.equal(maximumWeightMessage(typed), expectedMessage, String(typed));
    if (expectedMessage) assert.throws(() => maximumWeightValue(typed), { message });
    else assert.equal(maximumWeightValue(typed), value, String(typed));
  }
  assert.equal(rackMaximumWeight({}), null);
  assert.equal(rackMaximumWeight({ maximumWeightKG: '1500' }), 1500);
});

test('the CSV carries the maximum load on every row of its rack and reads it back', () => {
  const chassis = dev('CH', 3000, 'PDU-A', '', { category: 'bladeChassis', heightU: 10, startU: 1, blades: [{ id: 'b', slot: '1' }] });
  const racks = [rackOf([chassis], { name: 'HEAVY', maximumWeightKG: 1361 }), rackOf([dev('S', 1, '', '', { startU: 1 })], { name: 'PLAIN' })];
  const rows = parseCSV(racksToCSV(racks));
  const column = CSV_HEADERS.indexOf('Rack Maximum Weight kg');
  assert.deepEqual(rows.slice(1).map((row) => [row[0], row[1], row[column]]),
    [['Rack', 'HEAVY', '1361'], ['Device', 'HEAVY', '1361'], ['Blade', 'HEAVY', '1361'], ['Rack', 'PLAIN', ''], ['Device', 'PLAIN', '']]);
  const [heavy, plain] = importRackCSV(racksToCSV(racks));
  assert.equal(heavy.maximumWeightKG, 1361);
  assert.equal('maximumWeightKG' in plain, false, 'an empty cell leaves the rack without a maximum load');
  assert.equal(rackMaximumWeight(plain), null);
  // A file written before the column was filled, or without it at all, reads as before.
  const headings = CSV_HEADERS.filter((heading) => heading !== 'Rack Maximum Weight kg');
  const older = rowsToCSV([headings, ['Rack', 'OLD', '42', '1000', ...new Array(headings.length - 4).fill('')]]);
  assert.deepEqual(Object.keys(importRackCSV(older)[0]),
    ['id', 'name', 'units', 'depth', 'frontOffset', 'rearOffset', 'notes', 'devices', 'updatedAt']);
});

test('the CSV refuses a maximum load that is not a number above 0, naming the row', () => {
  for (const cell of ['heavy', '0', '-5', '1e999']) {
    const row = new Array(CSV_HEADERS.length).fill('');
    Object.assign(row, { 0: 'Rack', 1: 'R1', 2: '42', 3: '1200' });
    row[CSV_HEADERS.indexOf('Rack Maximum Weight kg')] = cell;
    assert.throws(() => importRackCSV(rowsToCSV([CSV_HEADERS, row])),
      { message: 'Row 2 has a rack maximum weight that is not a number of kilograms greater than zero.' }, cell);
  }
});

test('backups carry the maximum load, older backups restore as before, a wrong one is refused', () => {
  const workspace = { racks: [rackOf([], { maximumWeightKG: 1200 }), { ...rackOf([]), id: 'rack-2' }] };
  const restored = validatedBackupText(backupText(workspace));
  assert.equal(restored.racks[0].maximumWeightKG, 1200);
  assert.equal('maximumWeightKG' in restored.racks[1], false);
  for (const value of [null, '', '900']) {
    assert.doesNotThrow(() => validatedBackupState({ racks: [rackOf([], { maximumWeightKG: value })] }), String(value));
  }
  for (const value of ['heavy', 0, -1, {}, [1000], true]) {
    assert.throws(() => validatedBackupState({ racks: [rackOf([], { maximumWeightKG: value })] }),
      { message: 'The backup contains a rack whose maximum load is not a number of kilograms greater than zero.' }, String(value));
  }
});

test('a PDU filled from the catalogue gets its rating, which its budget then uses', () => {
  const values = catalogueMatchToDevice({
    manufacturer: 'Avocent', model: 'PM10-20A', category: 'pdu',
    specification: { heightU: 1, psuMaxCount: 1, maximumPowerWatts: 2400 },
  });
  assert.equal(values.category, 'pdu');
  assert.equal(values.maximumPowerWatts, 2400);
  const budget = rackBudget(rackOf([pdu('PDU-A', values.maximumPowerWatts), dev('S1', 1200, 'PDU-A', '')]));
  assert.deepEqual([budget.pdus[0].ratingWatts, budget.pdus[0].share], [2400, 0.5]);
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  auditReport, auditReportCSV, auditReportCells, reportedDifferences, differencesText, parseCSV,
  AUDIT_REPORT_COLUMNS,
} from '../../../src/frontend/domain/index.js';

const AT = '2026-12-13T09:15:00.000Z';

function device(id, startU, audit, extra = {}) {
  return {
    id, assetTag: id.toUpperCase(), serialNumber: `SER-${id}`, hostname: '', manufacturer: 'Dell', model: 'R660',
    heightU: 1, startU, side: 'Front', depthMM: 700, ...(audit ? { audit: { auditedAt: AT, ...audit } } : {}), ...extra,
  };
}

// Two racks, stored out of name order, with every status.
const racks = [
  {
    id: 'r2', name: 'RACK-B', units: 42,
    devices: [
      device('b1', 5, { status: 'notFound', notes: 'Empty slot' }),
      device('b2', 9, { status: 'matched' }),
    ],
  },
  {
    id: 'r1', name: 'RACK-A', units: 42,
    devices: [
      device('a1', 30, {
        status: 'difference', differences: ['Serial number', 'Starting U'],
        observedSerialNumber: 'SER-X', observedStartU: 31, missingFields: [], notes: 'Relabelled',
      }),
      device('a2', 20, { status: 'partial', observedAssetTag: 'A2', missingFields: [] }),
      device('a3', 10),
      device('ch', 2, { status: 'matched' }, {
        category: 'bladeChassis', heightU: 6,
        blades: [{ id: 'bl', slot: '1', assetTag: 'BL-1', audit: { status: 'difference', observedSlot: '2', auditedAt: AT } }],
      }),
    ],
  },
];

test('the report counts every status and lists the items not matched, rack by rack in audit order', () => {
  const report = auditReport(racks);
  assert.equal(report.racks, 2);
  assert.equal(report.total, 7);
  assert.deepEqual(report.counts, { matched: 2, difference: 2, partial: 1, notFound: 1, pending: 1 });
  assert.deepEqual(report.rows.map((row) => [row.rackName, row.identity, row.statusLabel]), [
    ['RACK-A', 'A1', 'Needs review'],
    ['RACK-A', 'A2', 'Partly checked'],
    ['RACK-A', 'A3', 'Pending'],
    ['RACK-A', 'BL-1', 'Needs review'],
    ['RACK-B', 'B1', 'Not found'],
  ]);
  const blade = report.rows[3];
  assert.equal(blade.item, 'Blade');
  assert.equal(blade.position, 'U2, Front, slot 1');
  assert.equal(report.rows[2].auditedAt, '', 'a pending item has no result time');
  assert.equal(report.rows[4].notes, 'Empty slot');
  assert.deepEqual(auditReport([]), { racks: 0, total: 0, counts: { matched: 0, difference: 0, partial: 0, notFound: 0, pending: 0 }, rows: [] });
});

test('each difference stands as expected beside observed; a field marked missing reads "missing"', () => {
  const report = auditReport(racks);
  assert.deepEqual(report.rows[0].differences, [
    { label: 'Serial number', expected: 'SER-a1', observed: 'SER-X' },
    { label: 'Starting U', expected: '30', observed: '31' },
  ]);
  // Stored without labels: they are computed; a blade compares its slot.
  assert.deepEqual(report.rows[3].differences, [{ label: 'Blade slot', expected: '1', observed: '2' }]);
  const missing = {
    type: 'device',
    device: device('m', 4, null, { hostname: 'web-1' }),
    audit: { status: 'difference', differences: ['Hostname'], missingFields: ['observedHostname'] },
  };
  assert.deepEqual(reportedDifferences(missing), [{ label: 'Hostname', expected: 'web-1', observed: 'missing' }]);
  // A host name found where none was expected; feeds read from the combined power fields.
  const found = {
    type: 'device',
    device: device('p', 4, null, { powerConnections: 'PDU-A:08' }),
    audit: { status: 'difference', observedHostname: 'extra', observedPowerAOutlet: '09' },
  };
  assert.deepEqual(reportedDifferences(found).map(({ label, expected, observed }) => `${label}: ${expected} → ${observed}`),
    ['Hostname: none → extra', 'Power A outlet: 08 → 09']);
});

test('a partly checked item names the fields left unchecked; missing fields are named by label', () => {
  const partial = auditReport([{
    name: 'R', units: 42,
    devices: [device('x', 3, { status: 'partial', observedAssetTag: 'X', missingFields: ['observedSerialNumber'] })],
  }]).rows[0];
  assert.deepEqual(partial.unchecked, ['Manufacturer', 'Model', 'Starting U']);
  assert.deepEqual(partial.missing, ['Serial number']);
  assert.equal(differencesText(partial), 'Not checked: Manufacturer, Model, Starting U');
});

test('the CSV has the printed columns and one row per listed item, and reads back whole', () => {
  const report = auditReport(racks);
  const text = auditReportCSV(report);
  assert.ok(text.startsWith('\ufeff'), 'byte-order mark for spreadsheets');
  assert.ok(text.includes('\r\n'));
  const rows = parseCSV(text.slice(1));
  assert.deepEqual(rows[0], [...AUDIT_REPORT_COLUMNS]);
  assert.equal(rows.length - 1, report.rows.length);
  assert.deepEqual(rows[1], auditReportCells(report.rows[0]));
  assert.equal(rows[1][6], 'Serial number: expected SER-a1, observed SER-X\nStarting U: expected 30, observed 31');
  assert.equal(rows[1][9], AT);
  assert.equal(rows[3][9], '', 'pending: no time');
});

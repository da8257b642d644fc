// The audit report: the counts of every status over the reported racks, and one row for
// every item that is not matched, with each difference as expected beside observed, the
// fields marked missing, the auditor's notes and the time of the result. The same rows
// make the printed report and its CSV.
import {
  AUDIT_COMPARISON_FIELDS, BLADE_AUDIT_COMPARISON_FIELDS, auditItemsForRack, auditComparison,
} from './audit.js';
import { auditStatusOf, isZeroU, railPositionOf, numberOrZero } from './records.js';
import { normalisedSide } from './placement.js';
import { normalisePowerFields } from './power.js';
import { textOf, trimmedText } from './text.js';
import { rowsToCSV } from './csv.js';
import { racksInNameOrder } from './rack-sheet.js';

export const AUDIT_REPORT_STATUS_LABELS = Object.freeze({
  matched: 'Matched',
  difference: 'Needs review',
  partial: 'Partly checked',
  notFound: 'Not found',
  pending: 'Pending',
});
// The order of the counts and of the report's sections.
export const AUDIT_REPORT_STATUSES = Object.freeze(['matched', 'difference', 'partial', 'notFound', 'pending']);

export const AUDIT_REPORT_COLUMNS = Object.freeze([
  'Rack', 'Position', 'Item', 'Identity', 'Maker and model', 'Status', 'Differences', 'Missing fields',
  'Audit notes', 'Result time',
]);

// Shown in place of an empty value, expected or observed.
const NONE = 'none';

function shown(value) {
  const text = trimmedText(value);
  return text === '' ? NONE : text;
}

function joined(...parts) {
  return parts.map(trimmedText).filter((part) => part !== '').join(' ');
}

function positionOf(device) {
  const face = normalisedSide(device.side);
  if (isZeroU(device)) return `0U ${railPositionOf(device)} rail, ${face}`;
  return `U${numberOrZero(device.startU)}, ${face}`;
}

function identityOf(record) {
  return trimmedText(record.assetTag) || trimmedText(record.hostname) || trimmedText(record.model);
}

// Expected values as the comparison reads them: a device's feeds through the power rules.
function expectedValues(item) {
  if (item.type === 'blade') return item.blade;
  return { ...item.device, ...normalisePowerFields(item.device) };
}

/**
 * Each difference of a "needs review" result as { label, expected, observed }: the stored
 * labels, or the labels computed from the result when none are stored. A field marked
 * missing shows "missing" as observed.
 */
export function reportedDifferences(item) {
  const audit = item.audit ?? {};
  const blade = item.type === 'blade';
  const table = blade ? BLADE_AUDIT_COMPARISON_FIELDS : AUDIT_COMPARISON_FIELDS;
  const expected = expectedValues(item);
  const labels = Array.isArray(audit.differences) && audit.differences.length > 0
    ? audit.differences.map(textOf)
    : auditComparison(expected, audit, table).differences;
  const missing = Array.isArray(audit.missingFields) ? audit.missingFields : [];
  return labels.map((label) => {
    const row = table.find((entry) => entry.label === label);
    if (!row) return { label, expected: '', observed: '' };
    const observed = missing.includes(row.observedKey) ? 'missing' : shown(audit[row.observedKey]);
    return { label, expected: shown(expected[row.key]), observed };
  });
}

function missingLabels(item) {
  const audit = item.audit ?? {};
  if (!Array.isArray(audit.missingFields)) return [];
  const table = item.type === 'blade' ? BLADE_AUDIT_COMPARISON_FIELDS : AUDIT_COMPARISON_FIELDS;
  return audit.missingFields.map((name) => table.find((row) => row.observedKey === name)?.label ?? textOf(name));
}

function reportRow(rack, item) {
  const status = auditStatusOf(item.audit);
  const blade = item.type === 'blade';
  const record = blade ? item.blade : item.device;
  const table = blade ? BLADE_AUDIT_COMPARISON_FIELDS : AUDIT_COMPARISON_FIELDS;
  return {
    rackName: textOf(rack.name),
    position: blade ? `${positionOf(item.device)}, slot ${item.blade.slot}` : positionOf(item.device),
    item: blade ? 'Blade' : 'Device',
    identity: identityOf(record),
    makerAndModel: joined(record.manufacturer, record.model),
    status,
    statusLabel: AUDIT_REPORT_STATUS_LABELS[status],
    differences: status === 'difference' ? reportedDifferences(item) : [],
    // A partly checked item: the fields that were left blank.
    unchecked: status === 'partial' ? auditComparison(expectedValues(item), item.audit, table).unchecked : [],
    missing: missingLabels(item),
    notes: trimmedText(item.audit?.notes),
    auditedAt: status === 'pending' ? '' : textOf(item.audit?.auditedAt),
  };
}

/**
 * The report over `racks` (in name order): `counts` of every status, `total` and `racks`,
 * and `rows` for the items that are not matched, rack by rack in audit order.
 */
export function auditReport(racks) {
  const counts = Object.fromEntries(AUDIT_REPORT_STATUSES.map((status) => [status, 0]));
  const rows = [];
  const ordered = racksInNameOrder(racks);
  for (const rack of ordered) {
    for (const item of auditItemsForRack(rack)) {
      const status = auditStatusOf(item.audit);
      counts[status] += 1;
      if (status !== 'matched') rows.push(reportRow(rack, item));
    }
  }
  const total = AUDIT_REPORT_STATUSES.reduce((sum, status) => sum + counts[status], 0);
  return { racks: ordered.length, total, counts, rows };
}

/** A row's differences as one text: one "label: expected …, observed …" per line. */
export function differencesText(row) {
  const lines = row.differences.map(({ label, expected, observed }) => `${label}: expected ${expected}, observed ${observed}`);
  if (row.unchecked.length > 0) lines.push(`Not checked: ${row.unchecked.join(', ')}`);
  return lines.join('\n');
}

/** The cells of a row, in the order of AUDIT_REPORT_COLUMNS. */
export function auditReportCells(row, timeText = (stamp) => stamp) {
  return [
    row.rackName, row.position, row.item, row.identity, row.makerAndModel, row.statusLabel,
    differencesText(row), row.missing.join(', '), row.notes, row.auditedAt === '' ? '' : timeText(row.auditedAt),
  ];
}

/** The report as a CSV file's text: the same columns as printed, one row per item. */
export function auditReportCSV(report) {
  return rowsToCSV([AUDIT_REPORT_COLUMNS, ...report.rows.map((row) => auditReportCells(row))]);
}

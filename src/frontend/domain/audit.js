// Audit comparison: which fields an audit compares, how observed values are
// matched with expected ones, the resulting status, missing-field handling for
// the inventory CSV, a rack's audit order and its summary counts.
import { normaliseBlade } from './placement.js';
import { POWER_FIELD_NAMES, normalisePowerFields } from './power.js';
import { auditStatusOf } from './records.js';
import { collapseWhiteSpace, isBlank, lowerCase, textOf, trimWhiteSpace } from './text.js';

function comparisonTable(rows) {
  return Object.freeze(rows.map(([key, observedKey, label]) => Object.freeze({ key, observedKey, label })));
}

export const AUDIT_COMPARISON_FIELDS = comparisonTable([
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

export const BLADE_AUDIT_COMPARISON_FIELDS = comparisonTable([
  ['slot', 'observedSlot', 'Blade slot'],
  ['assetTag', 'observedAssetTag', 'Asset tag'],
  ['serialNumber', 'observedSerialNumber', 'Serial number'],
  ['hostname', 'observedHostname', 'Hostname'],
  ['manufacturer', 'observedManufacturer', 'Manufacturer'],
  ['model', 'observedModel', 'Model'],
]);

/** Text for comparing: trimmed, lower-cased, inner white space collapsed to one space. */
export function normaliseAuditValue(value) {
  return collapseWhiteSpace(lowerCase(textOf(value)));
}

function missingNames(observed) {
  return Array.isArray(observed?.missingFields) ? observed.missingFields : [];
}

/** Reads a record's expected values; a device's feed fields are read through the power rules when asked for. */
function expectedReader(record, blade) {
  const source = record ?? {};
  if (blade) return (key) => source[key];
  let power = null;
  return (key) => {
    if (!POWER_FIELD_NAMES.includes(key)) return source[key];
    power ??= normalisePowerFields(source);
    return power[key];
  };
}

function compareRows(valueOf, observed, table) {
  const found = observed ?? {};
  const missing = missingNames(found);
  const differences = [];
  const unchecked = [];
  for (const row of table) {
    const expectedValue = normaliseAuditValue(valueOf(row.key));
    if (missing.includes(row.observedKey)) {
      if (expectedValue !== '') differences.push(row.label);
      continue;
    }
    const foundValue = normaliseAuditValue(found[row.observedKey]);
    if (foundValue === '' && expectedValue !== '') unchecked.push(row.label);
    else if (foundValue !== expectedValue) differences.push(row.label);
  }
  return { differences, unchecked };
}

/**
 * Compares an expected record with an observed set row by row. Returns the labels
 * that differ and the labels left unchecked (blank where a value was expected).
 */
export function auditComparison(record, observed, table) {
  return compareRows(expectedReader(record, true), observed, table);
}

function statusOf({ differences, unchecked }) {
  if (differences.length > 0) return 'difference';
  return unchecked.length > 0 ? 'partial' : 'matched';
}

function deviceComparison(device, observed) {
  return compareRows(expectedReader(device, false), observed, AUDIT_COMPARISON_FIELDS);
}

export function auditDifferencesFor(device, observed) {
  return deviceComparison(device, observed).differences;
}

export function auditStatusFor(device, observed) {
  return statusOf(deviceComparison(device, observed));
}

export function bladeAuditDifferencesFor(blade, observed) {
  return auditComparison(blade, observed, BLADE_AUDIT_COMPARISON_FIELDS).differences;
}

export function bladeAuditStatusFor(blade, observed) {
  return statusOf(auditComparison(blade, observed, BLADE_AUDIT_COMPARISON_FIELDS));
}

function choiceRows(record, blade, wanted) {
  const table = blade ? BLADE_AUDIT_COMPARISON_FIELDS : AUDIT_COMPARISON_FIELDS;
  const valueOf = expectedReader(record, blade);
  const zeroU = !blade && record?.mountingStyle === 'zeroU';
  return table.filter((row) => wanted(row)
    && !(zeroU && row.key === 'startU')
    && normaliseAuditValue(valueOf(row.key)) !== '');
}

/**
 * The fields that may be marked missing: rows with an expected value, without
 * the starting unit of a 0U device. Each choice has `observedKey` and `label`.
 */
export function auditMissingFieldChoices(record, blade = false) {
  return choiceRows(record, blade, () => true).map(({ observedKey, label }) => ({ observedKey, label }));
}

/**
 * The "Observed Missing Fields" cell for a record's audit. Results stored before
 * the list existed counted blank observed values as mismatches, so a
 * "difference" among them reads its blank choices as missing.
 */
export function encodedMissingFieldsFor(record, audit, blade = false) {
  if (audit === null || typeof audit !== 'object') return '';
  if (Array.isArray(audit.missingFields)) return audit.missingFields.join(';');
  if (audit.status !== 'difference') return '';
  return blankChoices(record, audit, blade).join(';');
}

/** Observed names of the choices whose observed value is blank. */
function blankChoices(record, observed, blade) {
  return choiceRows(record, blade, (row) => normaliseAuditValue(observed?.[row.observedKey]) === '')
    .map((row) => row.observedKey);
}

/**
 * The `missingFields` of an imported audit. `cell` is the row's
 * "Observed Missing Fields" text, or null/undefined when the file has no such
 * column; `observed` holds the imported observed values.
 */
export function decodedMissingFields(record, observed, status, cell, blade = false) {
  if (cell === undefined || cell === null) {
    return status === 'difference' ? blankChoices(record, observed, blade) : [];
  }
  const text = textOf(cell);
  if (isBlank(text)) return [];
  const named = new Set(text.split(';').map(trimWhiteSpace));
  return choiceRows(record, blade, (row) => named.has(row.observedKey)).map((row) => row.observedKey);
}

function startUnitForOrder(device) {
  const start = Number(device?.startU);
  // A device without a readable start unit goes after everything else.
  return Number.isNaN(start) ? -Infinity : start;
}

/**
 * A rack's audit queue: devices from the highest start unit down (stored order
 * among equals, 0U devices last), each followed by its blades in stored order.
 */
export function auditItemsForRack(rack) {
  const devices = Array.isArray(rack?.devices) ? rack.devices : [];
  const ordered = devices
    .filter((device) => device !== null && typeof device === 'object')
    .map((device, index) => ({ device, index, start: startUnitForOrder(device) }))
    .sort((a, b) => b.start - a.start || a.index - b.index);
  const items = [];
  for (const { device } of ordered) {
    items.push({ key: `device:${device.id}`, type: 'device', device, audit: device.audit });
    for (const stored of Array.isArray(device.blades) ? device.blades : []) {
      const blade = normaliseBlade(stored);
      items.push({ key: `blade:${device.id}:${blade.id}`, type: 'blade', device, blade, audit: stored?.audit });
    }
  }
  return items;
}

/** Counts of a rack's audit items by status; "partial" and anything unknown count as pending. */
export function auditSummary(rack) {
  const summary = { total: 0, pending: 0, matched: 0, difference: 0, notFound: 0 };
  const count = (audit) => {
    const status = auditStatusOf(audit);
    summary.total += 1;
    summary[status === 'partial' ? 'pending' : status] += 1;
  };
  // Counting needs no order and no normalised blades, so the queue itself is not built.
  for (const device of Array.isArray(rack?.devices) ? rack.devices : []) {
    if (device === null || typeof device !== 'object') continue;
    count(device.audit);
    for (const blade of Array.isArray(device.blades) ? device.blades : []) count(blade?.audit);
  }
  return summary;
}

// Builds the AuditResult that one of the audit form's three actions records.
import {
  AUDIT_COMPARISON_FIELDS, BLADE_AUDIT_COMPARISON_FIELDS, auditMissingFieldChoices,
  auditStatusFor, auditDifferencesFor, bladeAuditStatusFor, bladeAuditDifferencesFor,
  normalisePowerFields, trimmedText,
} from '../domain/index.js';

function observedKeys(blade) {
  return (blade ? BLADE_AUDIT_COMPARISON_FIELDS : AUDIT_COMPARISON_FIELDS).map((row) => row.observedKey);
}

/** The typed values, trimmed; a device's start unit as a number, or null when empty. */
function enteredValues(form, blade) {
  const values = {};
  for (const key of observedKeys(blade)) {
    const text = trimmedText(form.elements[key]?.value);
    values[key] = key === 'observedStartU' ? (text === '' ? null : Number(text)) : text;
  }
  return values;
}

/** The ticked boxes in form order, limited to the fields this record may be missing. */
function tickedMissingFields(form, record, blade) {
  const allowed = auditMissingFieldChoices(record, blade).map((choice) => choice.observedKey);
  return [...form.querySelectorAll('input[name="missingFields"]:checked')]
    .map((box) => box.value)
    .filter((key) => allowed.includes(key));
}

function expectedValues(record, blade) {
  const text = (value) => trimmedText(value);
  if (blade) {
    return {
      observedSlot: text(record.slot), observedAssetTag: text(record.assetTag),
      observedSerialNumber: text(record.serialNumber), observedHostname: text(record.hostname),
      observedManufacturer: text(record.manufacturer), observedModel: text(record.model),
    };
  }
  const power = normalisePowerFields(record);
  const feeds = Object.fromEntries(Object.entries(power).map(([key, value]) => [`observed${key[0].toUpperCase()}${key.slice(1)}`, value]));
  return {
    observedAssetTag: text(record.assetTag), observedSerialNumber: text(record.serialNumber),
    observedHostname: text(record.hostname), observedManufacturer: text(record.manufacturer),
    observedModel: text(record.model), observedStartU: Number(record.startU),
    ...feeds,
  };
}

/**
 * The result of recording `record` (a Device, or a normalised Blade when `blade`) from
 * `form` in mode "observed", "match" or "notFound", stamped with `now`.
 */
export function auditResultFrom(form, record, blade, mode, now) {
  const missingFields = mode === 'match' ? [] : tickedMissingFields(form, record, blade);
  let observed;
  if (mode === 'match') {
    observed = expectedValues(record, blade);
  } else {
    observed = enteredValues(form, blade);
    for (const key of missingFields) observed[key] = key === 'observedStartU' ? null : '';
  }
  const compared = { ...observed, missingFields };
  let status = 'notFound';
  if (mode !== 'notFound') status = blade ? bladeAuditStatusFor(record, compared) : auditStatusFor(record, compared);
  let differences = [];
  if (status === 'difference') {
    differences = blade ? bladeAuditDifferencesFor(record, compared) : auditDifferencesFor(record, compared);
  }
  const ordered = Object.fromEntries(observedKeys(blade).map((key) => [key, observed[key]]));
  return {
    status,
    differences,
    ...ordered,
    missingFields,
    notes: trimmedText(form.elements.notes?.value),
    auditedAt: now,
  };
}

// The audit workspace panel of one queue item: heading, difference banner, expected values
// and the form that records what was found on site. Values are only ever set as text.
import { el } from './dom.js';
import {
  auditMissingFieldChoices, auditDifferencesFor, bladeAuditDifferencesFor, normalisePowerFields,
  isZeroU, isolatedText, textOf, trimmedText,
} from '../domain/index.js';

const STATUS_LABELS = {
  matched: 'Matched',
  difference: 'Needs review',
  notFound: 'Not found',
  partial: 'Partly checked',
};
const NOT_RECORDED = 'Not recorded';

/** The badge of a stored result: a known status keeps its own colour, anything else is pending. */
export function statusBadge(audit, large = false) {
  const status = textOf(audit?.status);
  const key = status in STATUS_LABELS ? status : 'pending';
  return el('span', {
    className: `status-badge ${key}${large ? ' large' : ''}`,
    text: STATUS_LABELS[key] ?? 'Pending',
    dataset: { status: key },
  });
}

// These build shown texts: each value in them is isolated, so its direction stays its own.
function joined(...parts) {
  return parts.map(trimmedText).filter((part) => part !== '').map(isolatedText).join(' ');
}

function firstOf(...values) {
  return isolatedText(values.map(trimmedText).find((value) => value !== '') ?? '');
}

/** "U" and the start unit, or the side, rail and "rail (0U)" of a vertical strip. */
export function positionLabel(device) {
  if (!isZeroU(device)) return `U${isolatedText(device.startU)}`;
  return `${isolatedText(textOf(device.side) || 'Rear')} ${isolatedText(textOf(device.railPosition) || 'Left')} rail (0U)`;
}

export function deviceIdentity(device) {
  return firstOf(device.assetTag, device.hostname, device.model);
}

export function bladeIdentity(blade) {
  return firstOf(blade.assetTag, blade.hostname, blade.model) || 'Identity not recorded';
}

export function chassisLabel(device) {
  return firstOf(device.assetTag, device.model);
}

export function makerAndModel(record) {
  return joined(record.manufacturer, record.model);
}

function feedSummary(power, feed) {
  const value = (name) => power[`power${feed}${name}`];
  return [
    value('PDU') || 'PDU not recorded',
    value('Outlet') ? `Outlet ${value('Outlet')}` : 'outlet not recorded',
    value('CableLabel') ? `Cable ${value('CableLabel')}` : 'cable not recorded',
    value('SupplySource') ? `Source ${value('SupplySource')}` : 'source not recorded',
  ].join(' · ');
}

function heading(overtitle, title, text, audit) {
  return el('div', { className: 'audit-item-head' },
    el('div', {},
      el('span', { className: 'overtitle', text: overtitle }),
      el('h2', { text: title }),
      el('p', { className: 'muted', text })),
    statusBadge(audit, true));
}

/** The banner of a "difference" result: its stored labels, or labels computed from it. */
function differenceBanner(audit, compute, title) {
  if (audit?.status !== 'difference') return null;
  const labels = Array.isArray(audit.differences) ? audit.differences : compute(audit);
  if (labels.length === 0) return null;
  return el('div', { className: 'difference-banner', attrs: { role: 'note' } },
    el('strong', { text: title }),
    el('p', { text: `The following fields do not match: ${labels.join(', ')}.` }));
}

function expectedGrid(pairs) {
  return el('dl', { className: 'audit-expected' },
    pairs.map(([label, value]) => el('div', {},
      el('dt', { text: label }),
      el('dd', { text: trimmedText(value) || NOT_RECORDED }))));
}

function textBox(label, name, value, { autocompleteOff = false, placeholder = null } = {}) {
  return el('label', { className: 'field' }, label,
    el('input', {
      attrs: { name, value: textOf(value), autocomplete: autocompleteOff ? 'off' : null, placeholder },
    }));
}

function hidden(name, value) {
  return el('input', { attrs: { type: 'hidden', name, value: textOf(value) } });
}

function startUnitBox(rack, device, audit) {
  if (isZeroU(device)) {
    return [
      el('label', { className: 'field' }, 'Observed position',
        el('input', { attrs: { value: positionLabel(device), disabled: true } })),
      hidden('observedStartU', 0),
    ];
  }
  const stored = audit?.observedStartU;
  return el('label', { className: 'field' }, 'Observed start U',
    el('input', {
      attrs: {
        name: 'observedStartU', type: 'number', min: 1, max: Number(rack.units) || 1, step: 1,
        inputmode: 'numeric', value: stored === null || stored === undefined ? '' : textOf(stored),
      },
    }));
}

function feedGroup(feed, audit) {
  const box = (label, name, hint) => textBox(label, `observedPower${feed}${name}`,
    audit?.[`observedPower${feed}${name}`], { placeholder: hint });
  return el('fieldset', { className: 'form-section feed-section span-2' },
    el('legend', { text: `Observed power feed ${feed}` }),
    el('div', { className: 'form-grid feed-grid' },
      box('PDU or power strip', 'PDU', `e.g. PDU-${feed}`),
      box('Outlet / port', 'Outlet', 'e.g. 12'),
      box('Cable label (optional)', 'CableLabel', `e.g. CAB-${feed}-012`),
      box('Tap-off / supply source', 'SupplySource', `e.g. Busway ${feed} tap-off 07`)));
}

function missingFieldGroup(choices, audit) {
  if (choices.length === 0) return null;
  const ticked = Array.isArray(audit?.missingFields) ? audit.missingFields : [];
  return el('fieldset', { className: 'form-section audit-missing span-2' },
    el('legend', { text: 'Values genuinely missing on the device' }),
    el('p', {
      className: 'section-hint',
      text: 'Leave an observed box empty if you have not checked it. Tick a value here only when you checked and found it missing.',
    }),
    el('div', { className: 'audit-missing-choices' },
      choices.map((choice) => el('label', { className: 'audit-tick' },
        el('input', {
          attrs: {
            type: 'checkbox', name: 'missingFields', value: choice.observedKey,
            checked: ticked.includes(choice.observedKey),
          },
        }),
        `${choice.label} missing`))));
}

function notesBox(audit, hint) {
  return el('label', { className: 'field span-2' }, 'Audit notes',
    el('textarea', { attrs: { name: 'notes', rows: 3, placeholder: hint } }, textOf(audit?.notes)));
}

function actions() {
  return el('div', { className: 'audit-actions' },
    el('button', {
      className: 'button secondary audit-not-found', text: 'Not found',
      attrs: { type: 'button' }, dataset: { auditMode: 'notFound' },
    }),
    el('button', {
      className: 'button secondary', text: 'Confirm all match',
      attrs: { type: 'button' }, dataset: { auditMode: 'match' },
    }),
    el('button', { className: 'button primary', text: 'Save observed & next', attrs: { type: 'submit' } }));
}

function auditForm(item, rack, fields) {
  return el('form', { className: 'audit-form', attrs: { id: 'auditForm' } },
    hidden('itemType', item.type),
    hidden('rackId', rack.id),
    hidden('deviceId', item.device.id),
    item.type === 'blade' ? hidden('bladeId', item.blade.id) : null,
    el('div', { className: 'form-grid' }, fields.flat()),
    actions());
}

function deviceWorkspace(rack, item) {
  const { device, audit } = item;
  const power = normalisePowerFields(device);
  const form = auditForm(item, rack, [
    textBox('Observed asset tag', 'observedAssetTag', audit?.observedAssetTag, { autocompleteOff: true }),
    textBox('Observed serial number', 'observedSerialNumber', audit?.observedSerialNumber, { autocompleteOff: true }),
    textBox('Observed hostname', 'observedHostname', audit?.observedHostname, { autocompleteOff: true }),
    textBox('Observed manufacturer', 'observedManufacturer', audit?.observedManufacturer),
    textBox('Observed model', 'observedModel', audit?.observedModel),
    startUnitBox(rack, device, audit),
    feedGroup('A', audit),
    feedGroup('B', audit),
    missingFieldGroup(auditMissingFieldChoices(device), audit),
    notesBox(audit, 'Describe a label, position or identity difference'),
  ]);
  return [
    heading(`${isolatedText(rack.name)} · ${positionLabel(device)}`,
      firstOf(device.assetTag, device.hostname) || makerAndModel(device),
      'Scan or type the values found on site. Barcode scanners that act like a keyboard can enter directly into these boxes.',
      audit),
    differenceBanner(audit, (stored) => auditDifferencesFor(device, stored), 'Check again before export'),
    expectedGrid([
      ['Asset tag', device.assetTag], ['Serial number', device.serialNumber], ['Hostname', device.hostname],
      ['Manufacturer', device.manufacturer], ['Model', device.model], ['Position', positionLabel(device)],
      ['Power feed A', feedSummary(power, 'A')], ['Power feed B', feedSummary(power, 'B')],
      ['Equipment notes', device.notes], ['Rack notes', rack.notes],
    ]),
    form,
  ];
}

function bladeWorkspace(rack, item) {
  const { device, blade, audit } = item;
  const form = auditForm(item, rack, [
    textBox('Observed slot / bay', 'observedSlot', audit?.observedSlot, { autocompleteOff: true }),
    textBox('Observed asset tag', 'observedAssetTag', audit?.observedAssetTag, { autocompleteOff: true }),
    textBox('Observed serial number', 'observedSerialNumber', audit?.observedSerialNumber, { autocompleteOff: true }),
    textBox('Observed hostname', 'observedHostname', audit?.observedHostname, { autocompleteOff: true }),
    textBox('Observed manufacturer', 'observedManufacturer', audit?.observedManufacturer),
    textBox('Observed model', 'observedModel', audit?.observedModel),
    missingFieldGroup(auditMissingFieldChoices(blade, true), audit),
    notesBox(audit, 'Describe a slot, label or identity difference'),
  ]);
  return [
    heading(`${isolatedText(rack.name)} · ${chassisLabel(device)} · blade slot ${isolatedText(blade.slot)}`,
      firstOf(blade.assetTag, blade.hostname) || makerAndModel(blade) || `Blade ${blade.slot}`,
      'Check this blade separately from its chassis. Scan or type the identity found in the selected slot.',
      audit),
    differenceBanner(audit, (stored) => bladeAuditDifferencesFor(blade, stored),
      'Check this blade again before export'),
    el('div', { className: 'audit-parent' },
      el('span', { className: 'overtitle', text: 'Parent chassis' }),
      el('strong', { text: `${firstOf(device.assetTag, device.hostname, device.model)} · U${isolatedText(device.startU)}` })),
    expectedGrid([
      ['Slot / bay', blade.slot], ['Asset tag', blade.assetTag], ['Serial number', blade.serialNumber],
      ['Hostname', blade.hostname], ['Manufacturer', blade.manufacturer], ['Model', blade.model],
      ['Blade notes', blade.notes], ['Rack notes', rack.notes],
    ]),
    form,
  ];
}

/** The panel's content for one queue item. */
export function itemWorkspace(rack, item) {
  return item.type === 'blade' ? bladeWorkspace(rack, item) : deviceWorkspace(rack, item);
}

/** A heading and a line, for the empty states of the panel. */
export function workspaceNotice(title, text) {
  return el('div', { className: 'empty-state audit-empty' },
    el('span', { className: 'empty-sign', text: '✓', attrs: { 'aria-hidden': 'true' } }),
    el('h2', { text: title }),
    el('p', { text }));
}

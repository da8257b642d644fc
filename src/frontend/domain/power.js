// Power feed fields: the eight per-feed members of a device, and the older
// combined ";"-separated fields that CSV imports still carry.
import { textOf, trimWhiteSpace, trimmedText } from './text.js';

export const POWER_FIELD_NAMES = Object.freeze([
  'powerAPDU', 'powerAOutlet', 'powerACableLabel', 'powerASupplySource',
  'powerBPDU', 'powerBOutlet', 'powerBCableLabel', 'powerBSupplySource',
]);

/** The first two non-blank ";"-separated entries of a combined field: feed A's, then feed B's. */
function combinedEntries(value) {
  const text = textOf(value);
  const entries = [];
  // Scans only as far as the second entry: the rest of a long field is ignored anyway.
  for (let from = 0; entries.length < 2 && from <= text.length;) {
    const semicolon = text.indexOf(';', from);
    const to = semicolon < 0 ? text.length : semicolon;
    const entry = trimWhiteSpace(text.slice(from, to));
    if (entry !== '') entries.push(entry);
    from = to + 1;
  }
  return entries;
}

function isSeparator(character) {
  return character === ':' || character === '/' || character === '#';
}

/** A trimmed connection entry split at its last ":", "/" or "#" into PDU and outlet. */
function splitConnection(entry) {
  let index = entry.length - 1;
  while (index >= 0 && !isSeparator(entry[index])) index -= 1;
  if (index < 0 || index === entry.length - 1) return { pdu: entry, outlet: '' };
  return { pdu: trimWhiteSpace(entry.slice(0, index)), outlet: trimWhiteSpace(entry.slice(index + 1)) };
}

/** The eight feed values that the combined fields hold, by member name. */
function combinedPowerFields(device) {
  const [connectionA = '', connectionB = ''] = combinedEntries(device.powerConnections);
  const [labelA = '', labelB = ''] = combinedEntries(device.powerCableLabels);
  const [sourceA = '', sourceB = ''] = combinedEntries(device.pduSupplySources);
  const feedA = splitConnection(connectionA);
  const feedB = splitConnection(connectionB);
  return {
    powerAPDU: feedA.pdu, powerAOutlet: feedA.outlet, powerACableLabel: labelA, powerASupplySource: sourceA,
    powerBPDU: feedB.pdu, powerBOutlet: feedB.outlet, powerBCableLabel: labelB, powerBSupplySource: sourceB,
  };
}

/**
 * A device's eight feed fields as trimmed texts. A stored feed member (empty
 * text included) wins; an absent or null one is read from the combined fields.
 */
export function normalisePowerFields(device) {
  const source = device ?? {};
  let combined = null;
  const power = {};
  for (const name of POWER_FIELD_NAMES) {
    const value = source[name];
    if (value !== undefined && value !== null) {
      power[name] = trimmedText(value);
    } else {
      combined ??= combinedPowerFields(source);
      power[name] = combined[name];
    }
  }
  return power;
}

function connectionText(pdu, outlet) {
  if (pdu !== '' && outlet !== '') return `${pdu}:${outlet}`;
  return pdu || outlet;
}

function joinedEntries(first, second) {
  if (first === '') return second;
  return second === '' ? first : `${first}; ${second}`;
}

/** The three combined fields rebuilt from the eight feed fields, for export. */
export function legacyPowerColumns(power) {
  const feeds = power ?? {};
  const field = (name) => trimmedText(feeds[name]);
  return {
    powerConnections: joinedEntries(
      connectionText(field('powerAPDU'), field('powerAOutlet')),
      connectionText(field('powerBPDU'), field('powerBOutlet')),
    ),
    powerCableLabels: joinedEntries(field('powerACableLabel'), field('powerBCableLabel')),
    pduSupplySources: joinedEntries(field('powerASupplySource'), field('powerBSupplySource')),
  };
}

// The short description each saving change is kept under in the history of changes.

const OF_RACK = { notes: 'Notes of', audit: 'Audit of', devices: 'Devices of', rack: 'Properties of' };

function plural(count, noun) {
  return `${count} ${noun}${count === 1 ? '' : 's'}`;
}

function rackLabel(name) {
  return typeof name === 'string' && name.trim() ? name.trim() : 'an unnamed rack';
}

/** A description from what the store knows of a change: its kind and the racks' names. */
export function describeChange(kind, rackNames) {
  const names = Array.isArray(rackNames) ? rackNames : [];
  if (names.length === 1 && OF_RACK[kind]) return `${OF_RACK[kind]} ${rackLabel(names[0])}`;
  if (names.length === 1 && kind === 'racks') return `Racks changed: ${rackLabel(names[0])}`;
  if (names.length > 1) return `${plural(names.length, 'rack')} changed`;
  return 'Workspace changed';
}

const AUDIT_RESULTS = { match: 'matched', observed: 'observed', notFound: 'not found' };

/** "Audit of AT-10001: matched". */
export function auditDescription(itemName, mode) {
  return `Audit of ${itemName || 'an unnamed item'}: ${AUDIT_RESULTS[mode] ?? mode}`;
}

/** "CSV import: 12 racks". */
export function importDescription(count) {
  return `CSV import: ${plural(count, 'rack')}`;
}

/** The local date and time of a change (milliseconds since the epoch), to the second. */
export function historyTimeText(savedAtMs) {
  const moment = new Date(Number(savedAtMs));
  if (!Number.isFinite(moment.getTime()) || Number(savedAtMs) <= 0) return 'Time unavailable';
  return moment.toLocaleString('en-GB', {
    year: 'numeric', month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit', second: '2-digit',
  });
}

/** The racks a change touched: "DH1-R0001", or the first few and how many more. */
export function historyRacksText(racks, rackCount) {
  const list = Array.isArray(racks) ? racks : [];
  const total = Math.max(Number(rackCount) || 0, list.length);
  if (total === 0) return 'No racks changed';
  const shown = list.slice(0, 3).map((rack) => rackLabel(rack?.name));
  const rest = total - shown.length;
  return rest > 0 ? `${shown.join(', ')} and ${plural(rest, 'more rack')}` : shown.join(', ');
}

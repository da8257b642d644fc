// Finding equipment: an index of every device, blade and rack by the texts a technician
// has in hand (asset tag, serial number, host name, maker, model, numbers, notes, feed
// PDUs, rack names and notes). Each rack keeps its own part of the index, so a change
// re-reads only the racks it touched. A query scans each rack's joined lower-case text
// with indexOf and ranks an exact asset tag or serial number first, then a match at the
// start of a field, then the rest.
import { collapseWhiteSpace, lowerCase, isolatedText, textOf } from './text.js';
import { isZeroU, railPositionOf } from './records.js';
import { normalisedSide } from './placement.js';
import { normalisePowerFields } from './power.js';
import { deviceName, isDeeperThanRack, depthWarning } from './rack-changes.js';

export const FIND_RESULT_LIMIT = 50;

// Fields in the order that breaks ties within a rank. `code` marks the two fields whose
// exact value identifies one item (what a scanner reads from a label); an exact rack name
// ranks with them, so typing a rack's whole name puts the rack first.
const FIELDS = [
  { key: 'assetTag', label: 'Asset tag', code: true },
  { key: 'serialNumber', label: 'Serial number', code: true },
  { key: 'hostname', label: 'Hostname' },
  { key: 'rackName', label: 'Rack name', whole: true },
  { key: 'manufacturer', label: 'Manufacturer' },
  { key: 'model', label: 'Model' },
  { key: 'productNumber', label: 'Product number' },
  { key: 'partNumber', label: 'Part number' },
  { key: 'powerAPDU', label: 'Feed A PDU' },
  { key: 'powerBPDU', label: 'Feed B PDU' },
  { key: 'notes', label: 'Notes' },
  { key: 'rackNotes', label: 'Rack notes' },
];
const FIELD_NUMBER = new Map(FIELDS.map((field, index) => [field.key, index]));
const DEVICE_FIELDS = ['assetTag', 'serialNumber', 'hostname', 'manufacturer', 'model', 'productNumber',
  'partNumber', 'powerAPDU', 'powerBPDU', 'notes'];
const BLADE_FIELDS = ['assetTag', 'serialNumber', 'hostname', 'manufacturer', 'model', 'notes'];

const RANK_EXACT = 0;
const RANK_PREFIX = 1;
const RANK_CONTAINS = 2;
const RANK_NAMES = ['exact', 'prefix', 'contains'];
// Fields are joined by this character; it is taken out of values and queries, so no match
// runs from one field into the next.
const SEPARATOR = '\u0000';

/** A text as the index compares it: white space collapsed and trimmed, lower case. */
export function searchKey(text) {
  return lowerCase(collapseWhiteSpace(textOf(text))).replaceAll(SEPARATOR, ' ');
}

function objects(list) {
  return Array.isArray(list) ? list.filter((item) => item !== null && typeof item === 'object') : [];
}

// The state a rack's part was read from; a rack changed in place without telling the
// index is still caught when its time, notes or devices list changed.
function stampOf(rack) {
  return `${rack.updatedAt}|${rack.name}|${rack.notes}|${rack.units}|${rack.depth}|${rack.frontOffset}|${rack.rearOffset}`;
}

// One rack's part of the index: its entries (the rack, its devices and their blades), the
// joined text of their fields and, per field, where it starts, whose it is and what it is.
function indexRack(rack) {
  const entries = [];
  const fieldEntry = [];
  const fieldNumber = [];
  const starts = [];
  const codes = [];
  const pieces = [];
  let length = 0;
  const addEntry = (entry, fields) => {
    for (const [key, value] of fields) {
      const folded = searchKey(value);
      if (folded === '') continue;
      const number = FIELD_NUMBER.get(key);
      pieces.push(SEPARATOR, folded);
      starts.push(length + 1);
      length += folded.length + 1;
      fieldEntry.push(entries.length);
      fieldNumber.push(number);
      if (FIELDS[number].code) codes.push(key, folded, entry);
    }
    entry.fieldEnd = starts.length;
    entries.push(entry);
  };
  addEntry({ kind: 'rack', rack }, [['rackName', rack.name], ['rackNotes', rack.notes]]);
  const tooDeep = [];
  for (const device of objects(rack.devices)) {
    const power = normalisePowerFields(device);
    const entry = { kind: 'device', rack, device };
    addEntry(entry, DEVICE_FIELDS.map((key) => [key, key.startsWith('power') ? power[key] : device[key]]));
    if (isDeeperThanRack(rack, device)) tooDeep.push(entry);
    for (const blade of objects(device.blades)) {
      addEntry({ kind: 'blade', rack, device, blade }, BLADE_FIELDS.map((key) => [key, blade[key]]));
    }
  }
  return {
    rack,
    devices: rack.devices,
    stamp: stampOf(rack),
    entries,
    text: pieces.join(''),
    starts: Int32Array.from(starts),
    fieldEntry: Int32Array.from(fieldEntry),
    fieldNumber: Uint8Array.from(fieldNumber),
    codes,
    tooDeep,
  };
}

// ---- Codes used more than once ----

// `part.codes` holds triples: field key, folded value, entry.
function addCodes(codes, part) {
  for (let i = 0; i < part.codes.length; i += 3) {
    const table = codes[part.codes[i]];
    const value = part.codes[i + 1];
    const holders = table.holders.get(value);
    if (!holders) {
      table.holders.set(value, [part.codes[i + 2]]);
      continue;
    }
    holders.push(part.codes[i + 2]);
    if (holders.length === 2) table.repeated.add(value);
  }
}

function removeCodes(codes, part) {
  for (let i = 0; i < part.codes.length; i += 3) {
    const table = codes[part.codes[i]];
    const value = part.codes[i + 1];
    const holders = table.holders.get(value);
    if (!holders) continue;
    const left = holders.filter((holder) => holder !== part.codes[i + 2]);
    if (left.length === 0) table.holders.delete(value);
    else table.holders.set(value, left);
    if (left.length < 2) table.repeated.delete(value);
  }
}

function emptyCodes() {
  return {
    assetTag: { holders: new Map(), repeated: new Set() },
    serialNumber: { holders: new Map(), repeated: new Set() },
  };
}

// ---- Building and keeping up to date ----

function putRack(index, rack) {
  const known = index.parts.get(rack.id);
  if (known) removeCodes(index.codes, known);
  const part = indexRack(rack);
  index.parts.set(rack.id, part);
  addCodes(index.codes, part);
  return part;
}

function dropRack(index, rackId) {
  const known = index.parts.get(rackId);
  if (!known) return;
  removeCodes(index.codes, known);
  index.parts.delete(rackId);
}

function isCurrent(part, rack) {
  return part.rack === rack && part.devices === rack.devices && part.stamp === stampOf(rack);
}

/** The index of every rack in `racks`. */
export function buildEquipmentIndex(racks) {
  // `version` counts the updates; `last` remembers the racks the last query matched in.
  const index = { parts: new Map(), order: [], codes: emptyCodes(), reads: 0, version: 0, last: null };
  updateEquipmentIndex(index, racks, null);
  return index;
}

/**
 * Brings the index up to `racks` after a change. `rackIds` names the racks that changed
 * (added, edited or gone) and only those are read; null means any may have: then racks
 * that are gone are dropped and those whose record, devices list or time differ from what
 * was read are read again. Answers the index.
 */
export function updateEquipmentIndex(index, racks, rackIds) {
  const list = objects(racks);
  const byId = new Map(list.map((rack) => [rack.id, rack]));
  if (rackIds) {
    for (const id of rackIds) {
      const rack = byId.get(id);
      if (rack) putRack(index, rack);
      else dropRack(index, id);
      index.reads += 1;
    }
  } else {
    for (const id of [...index.parts.keys()]) if (!byId.has(id)) dropRack(index, id);
    for (const rack of list) {
      const part = index.parts.get(rack.id);
      if (part && isCurrent(part, rack)) continue;
      putRack(index, rack);
      index.reads += 1;
    }
  }
  // A rack id stored twice (damaged data) is searched once, as the rack the index read.
  index.order = [...byId.keys()];
  index.version += 1;
  return index;
}

// ---- Results ----

function positionText(entry) {
  if (entry.kind === 'rack') return `${textOf(entry.rack.units)}U rack`;
  if (entry.kind === 'blade') {
    return `Blade ${isolatedText(entry.blade.slot)} in ${isolatedText(deviceName(entry.device))}`;
  }
  const face = normalisedSide(entry.device);
  if (isZeroU(entry.device)) return `${isolatedText(railPositionOf(entry.device))} rail · ${face}`;
  return `U${isolatedText(entry.device.startU)} · ${face}`;
}

function labelOf(entry) {
  if (entry.kind === 'rack') return textOf(entry.rack.name);
  const record = entry.kind === 'blade' ? entry.blade : entry.device;
  return deviceName(record) || (entry.kind === 'blade' ? `Blade ${textOf(entry.blade.slot)}` : '');
}

function makerModel(entry) {
  if (entry.kind === 'rack') return '';
  const record = entry.kind === 'blade' ? entry.blade : entry.device;
  return collapseWhiteSpace(`${textOf(record.manufacturer)} ${textOf(record.model)}`);
}

function storedValue(entry, fieldKey) {
  if (fieldKey === 'rackName') return textOf(entry.rack.name);
  if (fieldKey === 'rackNotes') return textOf(entry.rack.notes);
  const record = entry.kind === 'blade' ? entry.blade : entry.device;
  if (fieldKey === 'powerAPDU' || fieldKey === 'powerBPDU') return normalisePowerFields(record)[fieldKey];
  return textOf(record[fieldKey]);
}

/**
 * One result as views show it: `label` (asset tag, else host name, else model), `makerModel`,
 * `rackName`, `position` ("U12 · Front", "Left rail · Rear", "Blade 3 in CH-20"), `face`,
 * the matched `field` (its label), `fieldKey` and stored `value`, `rank` and the ids to go to.
 */
function resultOf(entry, fieldNumber, rank) {
  const field = FIELDS[fieldNumber];
  return {
    kind: entry.kind,
    rackId: entry.rack.id,
    deviceId: entry.device?.id ?? null,
    bladeId: entry.blade?.id ?? null,
    bladeSlot: entry.blade ? textOf(entry.blade.slot) : null,
    label: labelOf(entry),
    makerModel: makerModel(entry),
    rackName: textOf(entry.rack.name),
    position: positionText(entry),
    face: entry.device ? normalisedSide(entry.device) : 'Front',
    field: field?.label ?? '',
    fieldKey: field?.key ?? '',
    value: field ? storedValue(entry, field.key) : '',
    rank: RANK_NAMES[rank] ?? '',
  };
}

// The last field that starts at or before `at` (fields are in ascending order).
function fieldAt(starts, at) {
  let low = 0;
  let high = starts.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (starts[middle] <= at) low = middle;
    else high = middle - 1;
  }
  return low;
}

// Per entry of one part, the best start-of-field match as rank × 16 + field number (fields
// are searched as the separator followed by the query, so every hit is at a field's start).
// Answers the entries touched, so the caller can clear them again.
function prefixMatches(part, query, bestByEntry) {
  const touched = [];
  const needle = SEPARATOR + query;
  const { text, starts, fieldEntry, fieldNumber, entries } = part;
  for (let at = text.indexOf(needle); at >= 0;) {
    const field = fieldAt(starts, at + 1);
    const number = fieldNumber[field];
    const end = at + needle.length;
    const whole = end === text.length || text.charCodeAt(end) === 0;
    const exact = (FIELDS[number].code || FIELDS[number].whole) && whole;
    const entry = fieldEntry[field];
    if (bestByEntry[entry] === NO_MATCH) touched.push(entry);
    bestByEntry[entry] = Math.min(bestByEntry[entry], (exact ? RANK_EXACT : RANK_PREFIX) * 16 + number);
    // Fields are stored in rank order, so the entry's first hit is its best, except that a
    // serial number further on may still be exact.
    const next = exact || number !== ASSET_TAG_FIELD ? entries[entry].fieldEnd : field + 1;
    if (next >= starts.length) break;
    at = text.indexOf(needle, starts[next] - 1);
  }
  return touched;
}

const NO_MATCH = 255;
const ASSET_TAG_FIELD = FIELD_NUMBER.get('assetTag');
let scratch = new Uint8Array(0);

function scratchFor(size) {
  if (scratch.length < size) scratch = new Uint8Array(Math.max(size, scratch.length * 2)).fill(NO_MATCH);
  return scratch;
}

function partOf(index, rackId) {
  return index.parts.get(rackId);
}

/**
 * Every device, blade and rack that matches `text` (white space collapsed, case ignored):
 * { query, results (the best `limit`), total, more (total not shown), exact (the one
 * device or blade whose asset tag or serial number, or rack whose name, is exactly the
 * text, else null) }.
 * Exact codes come first, then matches at the start of a field, then the rest; ties
 * keep the field order above, then the stored order of racks, devices and blades.
 */
export function findEquipment(index, text, limit = FIND_RESULT_LIMIT) {
  const query = searchKey(text);
  const none = { query, results: [], total: 0, more: 0, exact: null };
  if (query === '') return none;
  // Matched entries in scan order: their part (as a number into `parts`), entry number and
  // best rank × 16 + field, in typed arrays kept between queries (a short query matches
  // nearly every item, and short-lived lists that long cost a collection each).
  const parts = [];
  const perBest = new Int32Array(3 * 16);
  let total = 0;
  // Typing on at the end of the last query can only match in the racks that matched it.
  const { last } = index;
  const narrowed = last && last.version === index.version && query.startsWith(last.query);
  const matchedRacks = [];
  for (const rackId of narrowed ? last.rackIds : index.order) {
    const part = partOf(index, rackId);
    if (!part || part.text.length < query.length) continue;
    const before = total;
    const { text: haystack, starts, fieldEntry, fieldNumber, entries } = part;
    const bestByEntry = scratchFor(entries.length);
    const touched = prefixMatches(part, query, bestByEntry);
    const partNumber = parts.length;
    // Each entry once: its first hit is its first matching field, the best "contains".
    for (let at = haystack.indexOf(query); at >= 0;) {
      const field = fieldAt(starts, at);
      const entryNumber = fieldEntry[field];
      const best = Math.min(bestByEntry[entryNumber], RANK_CONTAINS * 16 + fieldNumber[field]);
      if (total === matches.best.length) growMatches();
      matches.part[total] = partNumber;
      matches.entry[total] = entryNumber;
      matches.best[total] = best;
      total += 1;
      perBest[best] += 1;
      const next = entries[entryNumber].fieldEnd;
      if (next >= starts.length) break;
      at = haystack.indexOf(query, starts[next]);
    }
    for (const entry of touched) bestByEntry[entry] = NO_MATCH;
    if (total > before) {
      parts.push(part);
      matchedRacks.push(rackId);
    }
  }
  index.last = { query, version: index.version, rackIds: matchedRacks };
  // Each bucket's first place in the ranked list; one pass in scan order fills the places
  // within the limit, so every bucket keeps its stored order.
  const place = new Int32Array(perBest.length);
  for (let best = 1; best < perBest.length; best += 1) place[best] = place[best - 1] + perBest[best - 1];
  const picked = new Array(Math.min(limit, total));
  for (let i = 0; i < total; i += 1) {
    const at = place[matches.best[i]];
    if (at >= limit) continue;
    picked[at] = i;
    place[matches.best[i]] = at + 1;
  }
  const results = picked.map((i) => {
    const best = matches.best[i];
    return resultOf(parts[matches.part[i]].entries[matches.entry[i]], best % 16, Math.floor(best / 16));
  });
  let exactCount = 0;
  for (let number = 0; number < 16; number += 1) exactCount += perBest[number];
  const exact = exactCount === 1 ? results[0] : null;
  return { query, results, total, more: total - results.length, exact };
}

const matches = { part: new Int32Array(1024), entry: new Int32Array(1024), best: new Uint8Array(1024) };

function growMatches() {
  for (const key of Object.keys(matches)) {
    const larger = new matches[key].constructor(matches[key].length * 2);
    larger.set(matches[key]);
    matches[key] = larger;
  }
}

function entryResults(entries, fieldKey) {
  return entries.map((entry) => resultOf(entry, FIELD_NUMBER.get(fieldKey), RANK_EXACT));
}

/**
 * The devices and blades whose asset tag (`fieldKey` "assetTag") or serial number
 * ("serialNumber") is `code`, white space and case aside, in index order.
 */
export function equipmentWithCode(index, fieldKey, code) {
  const table = index.codes[fieldKey];
  if (!table) return [];
  return entryResults(table.holders.get(searchKey(code)) ?? [], fieldKey);
}

const CHECKS = {
  assetTags: { fieldKey: 'assetTag' },
  serialNumbers: { fieldKey: 'serialNumber' },
};

/**
 * The data checks: how many asset tags and serial numbers more than one device or blade
 * uses, and how many devices are deeper than their rack's usable depth.
 */
export function equipmentDataChecks(index) {
  let tooDeep = 0;
  for (const part of index.parts.values()) tooDeep += part.tooDeep.length;
  return {
    assetTags: index.codes.assetTag.repeated.size,
    serialNumbers: index.codes.serialNumber.repeated.size,
    tooDeep,
  };
}

/**
 * The items behind one data check ("assetTags", "serialNumbers", "tooDeep"), as results:
 * the holders of each repeated code together, or each device too deep with its depths
 * as the value. { results, total, more } with at most `limit` results.
 */
export function equipmentCheckResults(index, check, limit = FIND_RESULT_LIMIT) {
  let results = [];
  let total = 0;
  if (check === 'tooDeep') {
    for (const rackId of index.order) {
      for (const entry of partOf(index, rackId)?.tooDeep ?? []) {
        total += 1;
        if (results.length >= limit) continue;
        results.push({ ...resultOf(entry, -1, RANK_EXACT), field: 'Depth', fieldKey: 'depthMM',
          value: depthWarning(entry.rack, entry.device) });
      }
    }
  } else if (CHECKS[check]) {
    const { fieldKey } = CHECKS[check];
    const table = index.codes[fieldKey];
    for (const value of table.repeated) {
      const holders = table.holders.get(value);
      total += holders.length;
      if (results.length < limit) results = results.concat(entryResults(holders, fieldKey));
    }
    results = results.slice(0, limit);
  }
  return { results, total, more: total - results.length };
}

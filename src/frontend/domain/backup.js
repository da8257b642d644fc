// Workspace backup file, restore validation and the merge of imported racks, plus the
// texts the transfer cards show for their results.
import { createId, MAX_RACK_UNITS } from './records.js';
import { withSavedDevice } from './placement.js';
import { rackMaximumWeight } from './power-budget.js';
import { lowerCase } from './text.js';
import { freeImportedName, rackNameKey } from './rack-names.js';

export const BACKUP_FORMAT = 'velmora-desktop-backup';
export const BACKUP_SCHEMA_VERSION = 1;
export const BACKUP_MIME_TYPE = 'application/json;charset=utf-8';
export const TEMPLATE_FILE_NAME = 'velmora-import-template.csv';

const NOT_A_BACKUP = 'This is not a Velmora Desktop backup.';
const NO_WORKSPACE = 'The backup does not contain a valid rack workspace.';
const INVALID_RACK = 'The backup contains an invalid rack record.';
const INVALID_DEVICE = 'The backup contains an invalid device record.';
const DUPLICATE_DEVICE = 'The backup contains two devices with the same identifier in one rack.';
const INVALID_MAXIMUM_WEIGHT = 'The backup contains a rack whose maximum load is not a number of kilograms greater than zero.';
const DUPLICATE_BLADE = 'The backup contains two blades with the same identifier in one blade chassis.';

// The host refuses JSON nested deeper than 1024 levels, and its save command carries the
// Workspace one level down inside its arguments: a deeper Workspace could never be saved.
export const MAX_WORKSPACE_DEPTH = 1023;
const TOO_DEEP = `The backup contains values nested more than ${MAX_WORKSPACE_DEPTH} levels deep, which cannot be stored.`;

function plural(count, noun) {
  return `${count} ${noun}${count === 1 ? '' : 's'}`;
}

/** The UTC date of a moment as YYYY-MM-DD, as file names carry it. */
export function utcDateText(moment = new Date()) {
  return moment.toISOString().slice(0, 10);
}

export function backupFileName(moment = new Date()) {
  return `velmora-workspace-${utcDateText(moment)}.json`;
}

export function inventoryFileName(moment = new Date()) {
  return `velmora-inventory-${utcDateText(moment)}.csv`;
}

/** The backup file's text: the whole Workspace, indented by two spaces. */
export function backupText(workspace, moment = new Date()) {
  const backup = {
    format: BACKUP_FORMAT,
    schemaVersion: BACKUP_SCHEMA_VERSION,
    exportedAt: moment.toISOString(),
    state: workspace,
  };
  return JSON.stringify(backup, null, 2);
}

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function isAbsent(value) {
  return value === undefined || value === null || value === '';
}

function hasWholeUnits(rack) {
  if (typeof rack.units !== 'number' && typeof rack.units !== 'string') return false;
  const units = Number(rack.units);
  return Number.isInteger(units) && units >= 1 && units <= MAX_RACK_UNITS;
}

/**
 * True when a parsed JSON value holds lists or objects nested more than `limit` levels
 * deep (the value itself being level 1). Counted without recursion, so any depth is
 * measured without exhausting the stack, and given up at the first level past the limit.
 */
export function nestedDeeperThan(value, limit) {
  const nodes = [value];
  const depths = [1];
  while (nodes.length > 0) {
    const node = nodes.pop();
    const depth = depths.pop();
    if (node === null || typeof node !== 'object') continue;
    if (depth > limit) return true;
    // Only lists and objects are kept: the many texts and numbers are passed over here.
    if (Array.isArray(node)) {
      for (const member of node) pushNested(nodes, depths, member, depth + 1);
    } else {
      for (const key in node) pushNested(nodes, depths, node[key], depth + 1);
    }
  }
  return false;
}

function pushNested(nodes, depths, value, depth) {
  if (value !== null && typeof value === 'object') {
    nodes.push(value);
    depths.push(depth);
  }
}

// An identifier counts when present, compared whole, as the device dialog compares them.
function refuseRepeatedIds(records, message) {
  const seen = new Set();
  for (const record of records) {
    if (!isRecord(record) || isAbsent(record.id)) continue;
    if (seen.has(record.id)) throw new Error(message);
    seen.add(record.id);
  }
}

function checkRack(rack) {
  if (!isRecord(rack) || isAbsent(rack.name) || !hasWholeUnits(rack) || !Array.isArray(rack.devices)) {
    throw new Error(INVALID_RACK);
  }
  // Racks saved before the member existed have none, which reads as no maximum load.
  if (!isAbsent(rack.maximumWeightKG) && rackMaximumWeight(rack) === null) throw new Error(INVALID_MAXIMUM_WEIGHT);
  // A repeated identifier would be placed as an edit of the first device, so the two
  // could overlap unchecked; and selections and audits could not tell them apart.
  refuseRepeatedIds(rack.devices, DUPLICATE_DEVICE);
  // Each device goes into an empty copy one by one, as if saved from the device dialog.
  let placed = { ...rack, devices: [] };
  for (const device of rack.devices) {
    // A device that is not a record, or whose blades are not a list, would break every view.
    if (!isRecord(device) || !(isAbsent(device.blades) || Array.isArray(device.blades))) {
      throw new Error(INVALID_DEVICE);
    }
    placed = withSavedDevice(placed, device);
    if (Array.isArray(device.blades)) refuseRepeatedIds(device.blades, DUPLICATE_BLADE);
  }
}

/**
 * The Workspace inside a parsed backup file, latest workspace file or recovery snapshot,
 * its shape checked but not yet its racks (see rackCheckSteps). Throws an Error with the
 * first reason it is refused.
 */
export function backupCandidate(payload) {
  const format = isRecord(payload) ? payload.format : undefined;
  if (!isAbsent(format) && format !== BACKUP_FORMAT) throw new Error(NOT_A_BACKUP);
  const candidate = isRecord(payload) && !isAbsent(payload.state) ? payload.state : payload;
  if (!isRecord(candidate) || !Array.isArray(candidate.racks)) throw new Error(NO_WORKSPACE);
  // Every save of a Workspace nested too deep would fail. The racks are measured one by
  // one as they are checked; here the rest of it.
  if (nestedDeeperThan({ ...candidate, racks: [] }, MAX_WORKSPACE_DEPTH)) throw new Error(TOO_DEEP);
  return candidate;
}

// A rack stands two levels below the Workspace (in its list of racks).
const MAX_RACK_DEPTH = MAX_WORKSPACE_DEPTH - 2;

/** How many devices the racks of a shaped candidate hold (what checking them will cover). */
export function candidateDeviceCount(candidate) {
  return candidate.racks.reduce((count, rack) => count + (Array.isArray(rack?.devices) ? rack.devices.length : 0), 0);
}

/**
 * Checks the candidate's racks one after another, yielding after about `devicesPerStep`
 * devices the number checked so far, so a caller can let other work run between steps.
 * Throws an Error with the first reason a rack is refused.
 */
export function* rackCheckSteps(racks, devicesPerStep = 2000) {
  let checked = 0;
  let sinceStep = 0;
  for (const rack of racks) {
    // Before anything walks the rack's records.
    if (nestedDeeperThan(rack, MAX_RACK_DEPTH)) throw new Error(TOO_DEEP);
    checkRack(rack);
    const count = rack.devices.length;
    checked += count;
    sinceStep += count + 1;
    if (sinceStep >= devicesPerStep) {
      sinceStep = 0;
      yield checked;
    }
  }
}

/**
 * The Workspace inside a parsed backup file, latest workspace file or recovery snapshot,
 * deep-copied exactly as it came. Throws an Error with the first reason it is refused.
 */
export function validatedBackupState(payload) {
  const candidate = backupCandidate(payload);
  for (const step of rackCheckSteps(candidate.racks)) void step;
  return structuredClone(candidate);
}

/** A restore text read as JSON (failing with the reader's own text), not yet validated. */
export function parsedBackupText(text) {
  // A leading byte-order mark, as some editors write, is not part of the JSON.
  return JSON.parse(text.startsWith('\uFEFF') ? text.slice(1) : text);
}

/** Reads a restore text as JSON (failing with the reader's own text) and validates it. */
export function validatedBackupText(text) {
  return validatedBackupState(parsedBackupText(text));
}

function withId(record, prefix) {
  return isAbsent(record.id) ? { ...record, id: createId(prefix) } : record;
}

/**
 * The validated Workspace with an identifier given once to each rack, device and blade
 * that has none, so selections and audit keys stay the same from one drawing to the next.
 */
export function withMissingIds(workspace) {
  const racks = workspace.racks.map((rack) => {
    const devices = rack.devices.map((device) => {
      const withDeviceId = withId(device, 'device');
      if (!Array.isArray(device.blades)) return withDeviceId;
      const blades = device.blades.map((blade) => (isRecord(blade) ? withId(blade, 'blade') : blade));
      return { ...withDeviceId, blades };
    });
    return { ...withId(rack, 'rack'), devices };
  });
  return { ...workspace, racks };
}

/**
 * The racks after a CSV import: the existing ones, then the imported ones, each given a
 * free name when its own is taken, ignoring case: "X (Imported)", then "X (Imported 2)"…
 */
export function mergeImportedRacks(racks, importedRacks) {
  const taken = new Set(racks.map((rack) => rackNameKey(rack?.name)));
  const imported = importedRacks.map((rack) => {
    const name = freeImportedName(String(rack.name ?? ''), taken);
    taken.add(rackNameKey(name));
    return name === rack.name ? rack : { ...rack, name };
  });
  return { racks: [...racks, ...imported], imported };
}

export function restoreConfirmText(rackCount) {
  return `Replace this workspace with ${plural(rackCount, 'rack')}? `
    + 'Your recent automatic snapshots remain available if you need to undo this.';
}

export function importResultText(rackCount) {
  return `${plural(rackCount, 'rack')} validated and imported locally.`;
}

/** Local date and time in the user's usual format, from seconds since 1970. */
export function localTimeText(epochSeconds) {
  return new Date(epochSeconds * 1000).toLocaleString();
}

/** A recovery list entry: saved time · racks · equipment records. */
export function snapshotLabel(snapshot, formatTime = localTimeText) {
  const epoch = Number(snapshot?.savedAtEpoch);
  const time = Number.isFinite(epoch) && epoch > 0 ? formatTime(epoch) : 'Time unavailable';
  const racks = Number(snapshot?.rackCount) || 0;
  const equipment = Number(snapshot?.equipmentCount) || 0;
  return `${time} · ${plural(racks, 'rack')} · ${plural(equipment, 'equipment record')}`;
}

export function snapshotStatusText(count) {
  if (count === 0) return 'A recovery snapshot will appear after the workspace is changed.';
  return `${count} recent automatic snapshot${count === 1 ? ' is' : 's are'} available on this computer.`;
}

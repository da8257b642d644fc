// Rack names identify racks in CSV files, so two racks never share one, ignoring case.
import { lowerCase, trimmedText, isolatedText } from './text.js';

export const IMPORTED_SUFFIX = ' (Imported)';

/** A rack name as compared: trimmed and lower-cased. */
export function rackNameKey(name) {
  return lowerCase(trimmedText(name));
}

/** The rack other than `exceptRackId` already named `name` (ignoring case), else null. */
export function rackNamed(racks, name, exceptRackId = null) {
  const key = rackNameKey(name);
  if (key === '') return null;
  return racks.find((rack) => rack?.id !== exceptRackId && rackNameKey(rack?.name) === key) ?? null;
}

export function rackNameTakenText(name) {
  return `A rack named ${isolatedText(trimmedText(name))} already exists.`;
}

/** "" when `name` is free for the rack `rackId` (null for a new rack), else the refusal. */
export function checkRackName(racks, name, rackId = null) {
  return rackNamed(racks, name, rackId) ? rackNameTakenText(name) : '';
}

/**
 * `name` when no name in `taken` (lower-cased keys) matches it, else the first free one of
 * "name (Imported)", "name (Imported 2)", "name (Imported 3)"…
 */
export function freeImportedName(name, taken) {
  if (!taken.has(rackNameKey(name))) return name;
  for (let round = 1; ; round += 1) {
    const candidate = `${name}${round === 1 ? IMPORTED_SUFFIX : ` (Imported ${round})`}`;
    if (!taken.has(rackNameKey(candidate))) return candidate;
  }
}

/** The names that two or more racks share (ignoring case), each once, as first written. */
export function sharedRackNames(racks) {
  const first = new Map();
  const shared = new Set();
  for (const rack of racks) {
    const key = rackNameKey(rack?.name);
    if (first.has(key)) shared.add(key);
    else first.set(key, trimmedText(rack?.name));
  }
  return [...shared].map((key) => first.get(key));
}

/** Why a CSV export of racks sharing `names` is refused. */
export function sharedNamesExportText(names) {
  const listed = names.map(isolatedText).join(', ');
  const which = names.length === 1
    ? `Two racks are named ${listed}`
    : `Racks share the names ${listed}`;
  return `${which}: rename one before exporting, as the CSV file would merge them into one rack.`;
}

// Placement and capacity rules: where a device may go in a rack, how full a
// rack is, and the blade rules of a chassis. Nothing here changes its arguments.
import { createId, isZeroU, numberOrZero } from './records.js';
import { isolatedText, lowerCase, textOf, trimmedText } from './text.js';

/**
 * The face a device is mounted from: "Rear" for any case of "rear", else "Front".
 * Takes a `side` text, or a device record whose `side` is read.
 */
export function normalisedSide(side) {
  const value = side !== null && typeof side === 'object' ? side.side : side;
  // The stored spellings are answered without lower-casing: placement checks call this per device.
  if (value === 'Front' || value === 'front') return 'Front';
  if (value === 'Rear' || value === 'rear') return 'Rear';
  return typeof value === 'string' && value.toLowerCase() === 'rear' ? 'Rear' : 'Front';
}

/** Millimetres between the rails, never below 0. */
export function usableDepth(rack) {
  const depth = numberOrZero(rack?.depth) - numberOrZero(rack?.frontOffset) - numberOrZero(rack?.rearOffset);
  return depth > 0 ? depth : 0;
}

function devicesOf(rack) {
  return Array.isArray(rack?.devices) ? rack.devices : [];
}

function selectsFace(side, device) {
  return side === undefined || side === null || normalisedSide(device.side) === side;
}

/**
 * The set of unit numbers occupied by rack-mounted devices, on one face
 * ("Front" or "Rear") or on both when `side` is absent or null.
 */
export function occupiedUnits(rack, side) {
  const units = new Set();
  // No valid device is taller than its rack; the bound keeps damaged records from running away.
  const rackUnits = Number(rack?.units);
  const tallest = Number.isFinite(rackUnits) && rackUnits > 0 ? rackUnits : 0;
  for (const device of devicesOf(rack)) {
    if (!device || isZeroU(device) || !selectsFace(side, device)) continue;
    const start = Number(device.startU);
    // A start that is not a finite number has no unit to count from.
    if (!Number.isFinite(start)) continue;
    const span = Math.min(Number(device.heightU), tallest);
    // Counting steps rather than comparing units ends even where start + 1 === start.
    for (let step = 0; step < span; step += 1) units.add(start + step);
  }
  return units;
}

/** Number of distinct occupied units. */
export function usedUnits(rack, side) {
  return occupiedUnits(rack, side).size;
}

/** Length of the longest run of free units between U1 and the top of the rack. */
export function largestFreeSpace(rack, side) {
  return unitFigures(rack, side).largest;
}

/** Used units and the largest free run of one face (or both), from one pass over the devices. */
export function unitFigures(rack, side) {
  const occupied = occupiedUnits(rack, side);
  const top = Math.floor(Number(rack?.units));
  if (!(top >= 1)) return { used: occupied.size, largest: 0 };
  const taken = [...occupied]
    .filter((unit) => Number.isInteger(unit) && unit >= 1 && unit <= top)
    .sort((a, b) => a - b);
  let largest = 0;
  let previous = 0;
  for (const unit of taken) {
    largest = Math.max(largest, unit - previous - 1);
    previous = unit;
  }
  return { used: occupied.size, largest: Math.max(largest, top - previous) };
}

function zeroUPlacementMessage(candidate) {
  if (candidate.category !== 'pdu') return 'Vertical 0U mounting is available for PDUs and power strips.';
  if (candidate.railPosition !== 'Left' && candidate.railPosition !== 'Right') {
    return 'Choose the left or right side rail for this 0U PDU.';
  }
  return '';
}

function overlappingDevice(rack, face, start, end, ignoreId) {
  const ignoring = ignoreId !== undefined && ignoreId !== null;
  for (const device of devicesOf(rack)) {
    if (!device || (ignoring && device.id === ignoreId)) continue;
    // A 0U device hangs on a rail and occupies no unit, whatever its stored U values say.
    if (isZeroU(device) || normalisedSide(device.side) !== face) continue;
    const deviceStart = Number(device.startU);
    const deviceEnd = deviceStart + Number(device.heightU) - 1;
    if (start <= deviceEnd && end >= deviceStart) return device;
  }
  return null;
}

/** Empty text when the candidate may be placed in the rack, else the reason. */
export function validatePlacement(rack, candidate, ignoreId = null) {
  const device = candidate ?? {};
  if (isZeroU(device)) return zeroUPlacementMessage(device);
  const start = Number(device.startU);
  const height = Number(device.heightU);
  if (!Number.isInteger(start) || !Number.isInteger(height) || start < 1 || height < 1) {
    return 'Start U and height must be whole numbers greater than zero.';
  }
  const end = start + height - 1;
  // A rack whose height is not a number accepts nothing rather than everything.
  if (!(end <= Number(rack?.units))) return `The device would extend beyond U${rack?.units}.`;
  const overlap = overlappingDevice(rack, normalisedSide(device.side), start, end, ignoreId);
  // The other device's values are isolated: an override in its tag must not reverse the unit.
  if (overlap) return `This position overlaps ${isolatedText(overlap.assetTag || overlap.model)} at U${isolatedText(overlap.startU)}.`;
  return '';
}

/**
 * A new rack holding the candidate: it replaces the stored device with the same
 * id (keeping members the candidate lacks, such as its audit) or is appended.
 * Throws an Error with the reason when the placement or the blades are refused.
 */
export function withSavedDevice(rack, candidate) {
  const devices = devicesOf(rack).slice();
  const id = candidate?.id;
  const index = id === undefined || id === null || id === '' ? -1 : devices.findIndex((device) => device?.id === id);
  const placementError = validatePlacement(rack, candidate, index >= 0 ? id : null);
  if (placementError) throw new Error(placementError);
  const bladeError = validateBladeInventory(candidate?.blades);
  if (bladeError) throw new Error(bladeError);
  if (index >= 0) devices[index] = { ...devices[index], ...candidate };
  else devices.push(candidate);
  return { ...rack, devices, updatedAt: new Date().toISOString() };
}

/** A Blade with exactly the blade members, texts trimmed, an id made when missing. */
export function normaliseBlade(blade) {
  const source = blade ?? {};
  const id = textOf(source.id);
  const normalised = {
    id: id === '' ? createId('blade') : id,
    slot: trimmedText(source.slot),
    assetTag: trimmedText(source.assetTag),
    serialNumber: trimmedText(source.serialNumber),
    hostname: trimmedText(source.hostname),
    manufacturer: trimmedText(source.manufacturer),
    model: trimmedText(source.model),
    notes: trimmedText(source.notes),
  };
  if (source.audit !== null && typeof source.audit === 'object') normalised.audit = { ...source.audit };
  return normalised;
}

/** Empty text when every blade has a slot and no two slots are equal ignoring case. */
export function validateBladeInventory(blades) {
  const list = Array.isArray(blades) ? blades : [];
  const seen = new Set();
  for (let index = 0; index < list.length; index += 1) {
    // Only the slot matters here, so the blade is not normalised whole (no identifier is made).
    const slot = trimmedText(list[index]?.slot);
    if (slot === '') return `Blade ${index + 1} requires a slot or bay.`;
    const key = lowerCase(slot);
    if (seen.has(key)) return `Blade slot ${slot} is already occupied.`;
    seen.add(key);
  }
  return '';
}

// Rules for changing a rack after it was made: its properties (a new height must keep
// every device inside the rack), the devices that are deeper than the space between its
// rails (shown as warnings, never refused), and the words that name a device to the user.
// Stored values inside a message are isolated, so a right-to-left name cannot reorder it.
import { isZeroU, numberOrZero, railPositionOf, MAX_RACK_UNITS } from './records.js';
import { normalisedSide, usableDepth } from './placement.js';
import { isolatedText, trimmedText } from './text.js';

function devicesOf(rack) {
  return Array.isArray(rack?.devices) ? rack.devices : [];
}

/** The name shown for a device: its asset tag, else its host name, else its model. */
export function deviceName(device) {
  return device?.assetTag || device?.hostname || device?.model || '';
}

/** Where a device sits: "U21 · Front", or its rail for a 0U device ("0U Right rail · Rear"). */
export function devicePosition(device) {
  const place = isZeroU(device) ? `0U ${isolatedText(railPositionOf(device))} rail` : `U${isolatedText(device?.startU)}`;
  return `${place} · ${normalisedSide(device)}`;
}

/**
 * Empty text when the rack can be given `units` as its height, else a message naming the
 * first device (in stored order) that would stand, wholly or partly, above the new top.
 */
export function heightChangeMessage(rack, units) {
  const top = Number(units);
  if (!Number.isInteger(top) || top < 1 || top > MAX_RACK_UNITS) {
    return `Rack height must be a whole number from 1 to ${MAX_RACK_UNITS}.`;
  }
  for (const device of devicesOf(rack)) {
    if (!device || isZeroU(device)) continue;
    const highest = Number(device.startU) + Number(device.heightU) - 1;
    // A device whose units are not numbers has no top to compare; placement refuses it anyway.
    if (!(highest > top)) continue;
    return `${isolatedText(deviceName(device))} at U${isolatedText(device.startU)} would stand above the top of a ${top}U rack. Move or remove it first.`;
  }
  return '';
}

/** Empty text when the rack properties are acceptable for `rack`, else one message. */
export function validateRackProperties(rack, properties) {
  if (trimmedText(properties?.name) === '') return 'Enter a rack name.';
  const depth = Number(properties?.depth);
  if (!Number.isInteger(depth) || depth < 100) return 'Cabinet depth must be a whole number of at least 100 mm.';
  for (const offset of [properties?.frontOffset, properties?.rearOffset]) {
    const value = numberOrZero(offset);
    if (!Number.isInteger(value) || value < 0) return 'Rail offsets must be whole numbers of 0 mm or more.';
  }
  return heightChangeMessage(rack, properties?.units);
}

/**
 * A new rack with the given name, height, depth and rail offsets, and `updatedAt` renewed;
 * its id, notes, devices and their audit results stay. Throws an Error with the reason
 * when the properties are refused.
 */
export function withRackProperties(rack, properties) {
  const message = validateRackProperties(rack, properties);
  if (message) throw new Error(message);
  return {
    ...rack,
    name: trimmedText(properties.name),
    units: Number(properties.units),
    depth: Number(properties.depth),
    frontOffset: numberOrZero(properties.frontOffset),
    rearOffset: numberOrZero(properties.rearOffset),
    updatedAt: new Date().toISOString(),
  };
}

/** True when the device's depth exceeds the millimetres between the rack's rails. */
export function isDeeperThanRack(rack, device) {
  const depth = Number(device?.depthMM);
  return Number.isFinite(depth) && depth > usableDepth(rack);
}

/** The warning shown for a device deeper than the rack: "772 mm deep; 750 mm usable". */
export function depthWarning(rack, device) {
  return isDeeperThanRack(rack, device) ? `${Number(device.depthMM)} mm deep; ${usableDepth(rack)} mm usable` : '';
}

/** How many of the rack's devices are deeper than its usable depth. */
export function devicesTooDeep(rack) {
  const usable = usableDepth(rack);
  let count = 0;
  for (const device of devicesOf(rack)) {
    const depth = Number(device?.depthMM);
    if (Number.isFinite(depth) && depth > usable) count += 1;
  }
  return count;
}

// Figures of a rack that the lists and the overview show, kept until the rack changes.
// A rack's figures depend only on its height and devices; every change to those renews
// the rack's `updatedAt` or replaces its devices list, and the store's notices drop the
// entry too, so a stale figure is never shown.
import { unitFigures, usableDepth, devicesTooDeep } from '../domain/index.js';

const cache = new WeakMap();

function stampOf(rack) {
  const devices = Array.isArray(rack.devices) ? rack.devices : null;
  return `${rack.updatedAt}|${rack.units}|${rack.depth}|${rack.frontOffset}|${rack.rearOffset}|${devices?.length ?? -1}`;
}

/** { deviceCount, used, largest, usable, tooDeep } of a rack over both faces. */
export function rackFigures(rack) {
  const stamp = stampOf(rack);
  const known = cache.get(rack);
  if (known && known.stamp === stamp && known.devices === rack.devices) return known.figures;
  const { used, largest } = unitFigures(rack);
  const figures = {
    deviceCount: Array.isArray(rack.devices) ? rack.devices.length : 0,
    used,
    largest,
    usable: usableDepth(rack),
    tooDeep: devicesTooDeep(rack),
  };
  cache.set(rack, { stamp, devices: rack.devices, figures });
  return figures;
}

export function forgetFigures(rack) {
  if (rack) cache.delete(rack);
}

function timeOf(rack) {
  const time = Date.parse(rack.updatedAt);
  return Number.isNaN(time) ? null : time;
}

/** Newest `updatedAt` first; a rack without a readable time compares equal to every other. */
export function racksNewestFirst(racks) {
  const times = new Map(racks.map((rack) => [rack, timeOf(rack)]));
  return [...racks].sort((a, b) => {
    const ta = times.get(a);
    const tb = times.get(b);
    return ta === null || tb === null ? 0 : tb - ta;
  });
}

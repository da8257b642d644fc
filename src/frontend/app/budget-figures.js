// Power and weight budgets of each rack, kept until the rack changes: the overview counts
// them over every rack, so a change recomputes only the racks it names (the store names
// them; a rack's time, devices list or maximum load changing also renews its entry).
import { budgetFlags, rackBudget } from '../domain/index.js';
import { rackById, select, selected, subscribe } from './store.js';

let cache = new WeakMap();

function stampOf(rack) {
  const devices = Array.isArray(rack.devices) ? rack.devices.length : -1;
  return `${rack.updatedAt}|${rack.maximumWeightKG}|${devices}`;
}

/** The rack's budget and its flags ({ overRating, failsFeedLoss }). */
export function rackBudgetOf(rack) {
  const stamp = stampOf(rack);
  const known = cache.get(rack);
  if (known && known.stamp === stamp && known.devices === rack.devices) return known;
  const budget = rackBudget(rack);
  const entry = { stamp, devices: rack.devices, budget, flags: budgetFlags(budget) };
  cache.set(rack, entry);
  return entry;
}

/** The racks over a power or weight rating, those that fail on a lost feed, and both together. */
export function racksNeedingAttention(racks) {
  const overRating = [];
  const failsFeedLoss = [];
  const either = [];
  for (const rack of racks) {
    if (rack === null || typeof rack !== 'object') continue;
    const { flags } = rackBudgetOf(rack);
    if (flags.overRating) overRating.push(rack);
    if (flags.failsFeedLoss) failsFeedLoss.push(rack);
    if (flags.overRating || flags.failsFeedLoss) either.push(rack);
  }
  return { overRating, failsFeedLoss, either };
}

// The subset lasts while the rack workspace stays open on it: moving to another view, or
// choosing a rack it does not hold (a new rack, say), lists every rack again.
function leaveSubsetWhenMovedOn(keys) {
  const { rackSubset, rackId } = selected();
  if (!rackSubset || keys.has('rackSubset')) return;
  if (keys.has('view') || (keys.has('rackId') && rackId && !rackSubset.rackIds.has(rackId))) select({ rackSubset: null });
}

/** The racks the rack browser lists: all of them, or the subset the overview opened it on. */
export function inRackSubset(racks) {
  const subset = selected().rackSubset;
  return subset ? racks.filter((rack) => subset.rackIds.has(rack.id)) : racks;
}

// Registered when the module is first imported, before any view: entries are dropped
// before a view that the same change tells draws again.
subscribe((change) => {
  if (change.type === 'selection') {
    leaveSubsetWhenMovedOn(change.keys);
    return;
  }
  if (change.rackIds === null) {
    cache = new WeakMap();
    return;
  }
  for (const id of change.rackIds) {
    const rack = rackById(id);
    if (rack) cache.delete(rack);
  }
});

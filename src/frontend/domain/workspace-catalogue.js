// The Workspace as a catalogue: every maker and model already placed, each once, with the
// values most of its devices share. The index is built once and then kept up to date rack
// by rack (`updateWorkspaceRack`), so a look-up reads only the groups of one maker.
// Blades are not indexed: they carry no rack values of their own.
import { canonicalManufacturer } from './catalogue.js';
import { collapseWhiteSpace, lowerCase, textOf } from './text.js';

const COMPANY_WORDS = new Set([
  'inc', 'incorporated', 'corp', 'corporation', 'co', 'company', 'ltd', 'limited', 'llc', 'gmbh', 'ag', 'sa',
  'plc', 'bv', 'ab', 'oy', 'kk', 'networks', 'network', 'networking', 'technologies', 'technology', 'systems',
  'system', 'solutions', 'electric', 'electronics', 'computer', 'computers', 'enterprise', 'international',
  'group', 'holdings', 'communications', 'software', 'the',
]);

// Device member, catalogue specification member, and whether a value is usable.
const VALUES = [
  ['heightU', 'heightU', (value) => value >= 0],
  ['depthMM', 'chassisDepthMM', (value) => value > 0],
  ['weightKG', 'weightMaxKG', (value) => value > 0],
  ['numberOfPSUs', 'psuMaxCount', (value) => value >= 0],
  ['maximumPowerWatts', 'maximumPowerWatts', (value) => value > 0],
];

export const WORKSPACE_MODEL_PREFIX = 'workspace:';

/** The label of an offer from the Workspace: "From this workspace · 37 devices". */
export function workspaceOfferLabel(devices) {
  return `From this workspace · ${devices} device${devices === 1 ? '' : 's'}`;
}

/** A maker as the Workspace catalogue compares it: its canonical name without company words. */
export function workspaceMakerKey(manufacturer) {
  const words = lowerCase(canonicalManufacturer(manufacturer)).match(/[a-z0-9]+/g) ?? [];
  const kept = words.filter((word) => !COMPANY_WORDS.has(word));
  return (kept.length ? kept : words).join('');
}

/**
 * A model as runs of letters and of digits, lower case, "+" as "plus" and every generation
 * spelling (G10, Gen10, Gen 10, generation 10) as gen and its number.
 */
export function workspaceModelAtoms(model) {
  const atoms = [];
  for (const token of lowerCase(textOf(model)).replace(/\+/g, ' plus ').split(/[^a-z0-9]+/)) {
    for (const run of token.match(/[a-z]+|[0-9]+/g) ?? []) atoms.push({ text: run, digits: /[0-9]/.test(run), ends: false });
    if (atoms.length) atoms[atoms.length - 1].ends = true;
  }
  const joined = [];
  for (let i = 0; i < atoms.length; i += 1) {
    const word = atoms[i];
    const number = atoms[i + 1];
    const spelling = !word.digits && number?.digits && number.text.length <= 2 && number.ends
      ? /(generation|gen|g)$/.exec(word.text) : null;
    if (spelling) {
      const rest = word.text.slice(0, spelling.index);
      if (rest) joined.push(rest);
      joined.push('gen');
    } else {
      joined.push(word.text);
    }
  }
  return joined;
}

function groupKey(makerKey, atoms) {
  return `${makerKey}|${atoms.join(' ')}`;
}

/** An empty Workspace catalogue; fill it with `indexWorkspaceRacks`. */
export function createWorkspaceCatalogue() {
  return { groups: new Map(), byMaker: new Map(), racks: new Map(), names: new Map() };
}

function count(map, value, step) {
  const next = (map.get(value) ?? 0) + step;
  if (next > 0) map.set(value, next);
  else map.delete(value);
}

function newGroup(makerKey, atoms) {
  return {
    makerKey, atoms, devices: 0, manufacturers: new Map(), models: new Map(), categories: new Map(),
    values: VALUES.map(() => new Map()),
  };
}

// The names of one maker and model as typed, read once per catalogue: a site repeats them
// thousands of times.
function namesOf(catalogue, manufacturerValue, modelValue) {
  let models = catalogue.names.get(manufacturerValue);
  if (models === undefined) {
    models = new Map();
    catalogue.names.set(manufacturerValue, models);
  }
  let names = models.get(modelValue);
  if (names === undefined) {
    const manufacturer = collapseWhiteSpace(textOf(manufacturerValue));
    const model = collapseWhiteSpace(textOf(modelValue));
    const makerKey = workspaceMakerKey(manufacturer);
    const atoms = workspaceModelAtoms(model);
    names = makerKey === '' || atoms.length === 0 ? null
      : { key: groupKey(makerKey, atoms), makerKey, atoms, manufacturer, model };
    models.set(modelValue, names);
  }
  return names;
}

// A rack's part of the index is kept as one flat list, SLOT members per device (its names,
// category and the five values), so indexing 100,000 devices makes no object per device.
const SLOT = 2 + VALUES.length;

function usableValue(value, i) {
  return typeof value === 'number' && Number.isFinite(value) && VALUES[i][2](value) ? value : undefined;
}

function apply(catalogue, part, at, step) {
  const names = part[at];
  let group = catalogue.groups.get(names.key);
  if (!group) {
    if (step < 0) return;
    group = newGroup(names.makerKey, names.atoms);
    catalogue.groups.set(names.key, group);
    if (!catalogue.byMaker.has(group.makerKey)) catalogue.byMaker.set(group.makerKey, new Set());
    catalogue.byMaker.get(group.makerKey).add(names.key);
  }
  group.devices += step;
  count(group.manufacturers, names.manufacturer, step);
  count(group.models, names.model, step);
  count(group.categories, part[at + 1], step);
  for (let i = 0; i < VALUES.length; i += 1) {
    const value = part[at + 2 + i];
    if (value !== undefined) count(group.values[i], value, step);
  }
  if (group.devices <= 0) {
    catalogue.groups.delete(names.key);
    catalogue.byMaker.get(group.makerKey)?.delete(names.key);
  }
}

/** Puts one rack's devices in the index in place of what it held before; `rack` null removes it. */
export function updateWorkspaceRack(catalogue, rackId, rack) {
  const before = catalogue.racks.get(rackId);
  if (before) for (let at = 0; at < before.length; at += SLOT) apply(catalogue, before, at, -1);
  catalogue.racks.delete(rackId);
  if (!rack) return;
  const part = [];
  for (const device of Array.isArray(rack.devices) ? rack.devices : []) {
    const names = device ? namesOf(catalogue, device.manufacturer, device.model) : null;
    if (names === null) continue;
    part.push(names, textOf(device.category));
    for (let i = 0; i < VALUES.length; i += 1) part.push(usableValue(device[VALUES[i][0]], i));
  }
  for (let at = 0; at < part.length; at += SLOT) apply(catalogue, part, at, 1);
  catalogue.racks.set(rackId, part);
}

/** Indexes every rack of a Workspace afresh (start-up, restore, import). */
export function indexWorkspaceRacks(catalogue, racks) {
  catalogue.groups.clear();
  catalogue.byMaker.clear();
  catalogue.racks.clear();
  catalogue.names.clear();
  for (const rack of Array.isArray(racks) ? racks : []) updateWorkspaceRack(catalogue, rack.id, rack);
}

// The value most devices share; between equally common numbers the larger, which plans
// safely, and between equally common names the one seen first.
function mostShared(map) {
  let best;
  let bestCount = 0;
  for (const [value, n] of map) {
    if (n > bestCount || (n === bestCount && typeof value === 'number' && value > best)) {
      best = value;
      bestCount = n;
    }
  }
  return best;
}

/** The catalogue match of one group: its most common names and category, and shared values. */
export function workspaceGroupMatch(group) {
  const specification = {};
  VALUES.forEach(([, member], i) => {
    const value = mostShared(group.values[i]);
    if (value !== undefined) specification[member] = value;
  });
  specification.verificationStatus = `Values most of its ${group.devices} device${group.devices === 1 ? '' : 's'} in this workspace share`;
  return {
    modelId: `${WORKSPACE_MODEL_PREFIX}${groupKey(group.makerKey, group.atoms)}`,
    manufacturer: mostShared(group.manufacturers),
    model: mostShared(group.models),
    category: mostShared(group.categories) || 'other',
    specification,
    workspaceDevices: group.devices,
  };
}

function startsWith(atoms, prefix) {
  return prefix.length <= atoms.length && prefix.every((atom, i) => atoms[i] === atom);
}

function withoutLeadingWords(atoms) {
  const first = atoms.findIndex((atom) => /[0-9]/.test(atom));
  return first > 0 ? atoms.slice(first) : atoms;
}

// 0 the same model, 1 the same without its leading family words, 2 a longer model that
// begins with the query (when the query names a number); -1 not close.
function closeness(groupAtoms, queryAtoms) {
  const same = (a, b) => a.length === b.length && startsWith(a, b);
  if (same(groupAtoms, queryAtoms)) return 0;
  const bare = withoutLeadingWords(groupAtoms);
  const queryBare = withoutLeadingWords(queryAtoms);
  if (same(bare, queryAtoms) || same(bare, queryBare)) return 1;
  if (queryAtoms.some((atom) => /[0-9]/.test(atom))
    && (startsWith(groupAtoms, queryAtoms) || startsWith(bare, queryAtoms) || startsWith(bare, queryBare))) return 2;
  return -1;
}

/** The Workspace's groups of the query's maker close to its model: closest, then most devices, first. */
export function lookUpWorkspace(catalogue, query, limit = 25) {
  const keys = catalogue.byMaker.get(workspaceMakerKey(query?.manufacturer));
  const queryAtoms = workspaceModelAtoms(query?.model);
  if (!keys || queryAtoms.length === 0) return [];
  const found = [];
  for (const key of keys) {
    const group = catalogue.groups.get(key);
    const rank = closeness(group.atoms, queryAtoms);
    if (rank >= 0) found.push({ rank, group });
  }
  found.sort((a, b) => a.rank - b.rank || b.group.devices - a.group.devices
    || (a.group.atoms.join(' ') < b.group.atoms.join(' ') ? -1 : 1));
  return found.slice(0, limit).map(({ rank, group }) => ({ rank, match: workspaceGroupMatch(group) }));
}

/**
 * The group of the same maker and model as a catalogue match, or null: the same atoms, else
 * the same once family words are left out (ProLiant DL380 Gen10 and DL380 Gen10), the group
 * with the most devices first.
 */
export function workspaceGroupOf(catalogue, match) {
  const makerKey = workspaceMakerKey(match?.manufacturer);
  const atoms = workspaceModelAtoms(match?.model);
  const exact = catalogue.groups.get(groupKey(makerKey, atoms));
  if (exact || atoms.length === 0) return exact ?? null;
  let best = null;
  for (const key of catalogue.byMaker.get(makerKey) ?? []) {
    const group = catalogue.groups.get(key);
    if (closeness(group.atoms, atoms) === 1 && (!best || group.devices > best.devices)) best = group;
  }
  return best;
}

/** The `modelId` of the Workspace's offer of the same model as a catalogue match, or null. */
export function workspaceOfferId(catalogue, match) {
  const group = workspaceGroupOf(catalogue, match);
  return group ? `${WORKSPACE_MODEL_PREFIX}${groupKey(group.makerKey, group.atoms)}` : null;
}

/**
 * A catalogue match with the values it lacks taken from the Workspace's devices of the same
 * maker and model (depth above all); the names of the filled members are in
 * `workspaceFilled`, and `workspaceDevices` says how many devices gave them. The match
 * itself is left as it was.
 */
export function filledFromWorkspace(catalogue, match) {
  const group = workspaceGroupOf(catalogue, match);
  if (!group) return match;
  const own = match.specification !== null && typeof match.specification === 'object' ? match.specification : {};
  const shared = workspaceGroupMatch(group).specification;
  const filled = [];
  const specification = { ...own };
  for (const [, member] of VALUES) {
    if ((own[member] === undefined || own[member] === null) && shared[member] !== undefined) {
      specification[member] = shared[member];
      filled.push(member);
    }
  }
  if (filled.length === 0) return match;
  return { ...match, specification, workspaceFilled: filled, workspaceDevices: group.devices };
}

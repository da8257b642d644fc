// What a save sends, built from what is kept of each rack since it last changed:
// - the Workspace's compact JSON text, as JSON.stringify writes it, joined from a kept text
//   of each rack (a save re-writes only the racks that changed, which at a real site's
//   size turns a third of a second of stringify into a join);
// - for a host that keeps its last save, only the changed racks, each other rack named by
//   its place in that save.
// A rack's entry is dropped when the store names the rack in a change, and is not used
// when the rack's time or devices list differ from when it was made.

let entries = new WeakMap();

function stampOf(rack) {
  return `${rack.updatedAt}|${Array.isArray(rack.devices) ? rack.devices.length : -1}`;
}

// The rack's entry while the rack is as it was when the entry was made; a fresh one else.
function entryFor(rack) {
  const known = entries.get(rack);
  if (known && known.stamp === stampOf(rack) && known.devices === rack.devices) return known;
  const entry = { stamp: stampOf(rack), devices: rack.devices };
  entries.set(rack, entry);
  return entry;
}

function isRecord(rack) {
  return rack !== null && typeof rack === 'object';
}

function rackText(rack) {
  if (!isRecord(rack)) return JSON.stringify(rack) ?? 'null';
  const entry = entryFor(rack);
  entry.text ??= JSON.stringify(rack);
  return entry.text;
}

/** The JSON text of each rack of a list, kept ones where they are still current. */
export function rackTexts(racks) {
  return racks.map(rackText);
}

/** Keeps a text just read for the rack parsed from it. */
export function rememberRackText(rack, text) {
  if (isRecord(rack)) entryFor(rack).text = text;
}

/** Forgets what is kept of these racks (of all when `racks` is null). */
export function forgetRackTexts(racks) {
  if (racks === null) {
    entries = new WeakMap();
    return;
  }
  for (const rack of racks) if (isRecord(rack)) entries.delete(rack);
}

function hasRackList(workspace) {
  return isRecord(workspace) && Array.isArray(workspace.racks) && typeof workspace.toJSON !== 'function'
    && Object.keys(workspace).includes('racks');
}

/** Exactly JSON.stringify(workspace) for a Workspace whose members are plain data. */
export function workspaceText(workspace) {
  if (!hasRackList(workspace)) return JSON.stringify(workspace);
  const members = [];
  for (const [name, value] of Object.entries(workspace)) {
    if (name === 'racks') {
      members.push(`"racks":[${value.map(rackText).join(',')}]`);
      continue;
    }
    const text = JSON.stringify(value);
    // Members JSON leaves out (undefined, functions, symbols) stay out here too.
    if (text !== undefined) members.push(`${JSON.stringify(name)}:${text}`);
  }
  return `{${members.join(',')}}`;
}

function markEntry(entry, mark, place) {
  entry.saved = { mark, place };
  // The host has the rack now; its text is made again only if ever needed.
  delete entry.text;
}

/** Marks every rack of the list as stored at its place in the host's save `mark` (an object). */
export function markSaved(racks, mark) {
  racks.forEach((rack, place) => {
    if (isRecord(rack)) markEntry(entryFor(rack), mark, place);
  });
}

/**
 * The arguments of save_workspace_changes as JSON text: the Workspace's other members, and
 * each rack as its place in the host's save `base` ({ name, mark }) when it is marked as
 * stored there and has not changed since, else as [rack]. Null when the Workspace has no
 * list of racks; `description` names the change in the host's history. Once the host has
 * stored them, `saved(mark)` marks the racks sent, except
 * those changed meanwhile.
 */
export function changesText(workspace, base, description = '') {
  if (!hasRackList(workspace)) return null;
  const sent = [];
  const racks = workspace.racks.map((rack, place) => {
    if (!isRecord(rack)) return `[${rackText(rack)}]`;
    const entry = entryFor(rack);
    sent.push({ rack, entry, place });
    if (base.name && entry.saved && entry.saved.mark === base.mark) return String(entry.saved.place);
    return `[${rackText(rack)}]`;
  });
  const head = JSON.stringify({ ...workspace, racks: [] });
  return {
    text: `{"base":${JSON.stringify(base.name)},"description":${JSON.stringify(String(description))},"head":${head},"racks":[${racks.join(',')}]}`,
    saved(mark) {
      for (const { rack, entry, place } of sent) if (entryFor(rack) === entry) markEntry(entry, mark, place);
    },
  };
}

const WARM_SLICE_MS = 12;

/**
 * Writes the texts of racks not yet kept, a few at a time between other work, so the first
 * save after start-up finds them ready and never holds the page for long.
 */
export function warmRackTexts(racks) {
  let next = 0;
  const slice = () => {
    const until = performance.now() + WARM_SLICE_MS;
    while (next < racks.length && performance.now() < until) rackText(racks[next++]);
    if (next < racks.length) setTimeout(slice, 0);
  };
  setTimeout(slice, 0);
}

// The Workspace's compact JSON text, as JSON.stringify writes it, built from a kept text
// of each rack: a save re-writes only the racks that changed since the last one, which at
// a real site's size turns a third of a second of stringify into a join.
// A rack's kept text is dropped when the store names the rack in a change, and is not used
// when the rack's time or devices list differ from when it was written.

let texts = new WeakMap();

function stampOf(rack) {
  return `${rack.updatedAt}|${Array.isArray(rack.devices) ? rack.devices.length : -1}`;
}

function rackText(rack) {
  if (rack === null || typeof rack !== 'object') return JSON.stringify(rack) ?? 'null';
  const stamp = stampOf(rack);
  const known = texts.get(rack);
  if (known && known.stamp === stamp && known.devices === rack.devices) return known.text;
  const text = JSON.stringify(rack);
  texts.set(rack, { stamp, devices: rack.devices, text });
  return text;
}

/** The JSON text of each rack of a list, kept ones where they are still current. */
export function rackTexts(racks) {
  return racks.map(rackText);
}

/** Keeps a text just read for the rack parsed from it. */
export function rememberRackText(rack, text) {
  if (rack && typeof rack === 'object') texts.set(rack, { stamp: stampOf(rack), devices: rack.devices, text });
}

/** Forgets the kept texts of these racks (all when `racks` is null). */
export function forgetRackTexts(racks) {
  if (racks === null) {
    texts = new WeakMap();
    return;
  }
  for (const rack of racks) if (rack && typeof rack === 'object') texts.delete(rack);
}

/** Exactly JSON.stringify(workspace) for a Workspace whose members are plain data. */
export function workspaceText(workspace) {
  if (!workspace || typeof workspace !== 'object' || !Array.isArray(workspace.racks)
    || typeof workspace.toJSON === 'function') {
    return JSON.stringify(workspace);
  }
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

// The Workspace's compact JSON text, as JSON.stringify writes it, built from a kept text
// of each rack: a save re-writes only the racks that changed since the last one, which at
// a real site's size turns a third of a second of stringify into a join.
// A rack's kept text is dropped when the store names the rack in a change, and is not used
// when the rack's time or devices list differ from when it was written.
// The desktop window sends the save as UTF-8 bytes; there a rack's text is kept encoded
// instead (the one form, not both), as encoding 130 MB costs half a second per save.

let texts = new WeakMap();
const encoder = new TextEncoder();
const decoder = new TextDecoder();

function stampOf(rack) {
  return `${rack.updatedAt}|${Array.isArray(rack.devices) ? rack.devices.length : -1}`;
}

function currentEntry(rack) {
  const known = texts.get(rack);
  return known && known.stamp === stampOf(rack) && known.devices === rack.devices ? known : null;
}

function rackText(rack) {
  if (rack === null || typeof rack !== 'object') return JSON.stringify(rack) ?? 'null';
  const known = currentEntry(rack);
  if (known) return known.text ?? decoder.decode(known.bytes);
  const text = JSON.stringify(rack);
  texts.set(rack, { stamp: stampOf(rack), devices: rack.devices, text });
  return text;
}

function rackBytes(rack) {
  if (rack === null || typeof rack !== 'object') return encoder.encode(JSON.stringify(rack) ?? 'null');
  const known = currentEntry(rack);
  if (known?.bytes) return known.bytes;
  const bytes = encoder.encode(known ? known.text : JSON.stringify(rack));
  texts.set(rack, { stamp: stampOf(rack), devices: rack.devices, bytes });
  return bytes;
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

function hasRackList(workspace) {
  return workspace && typeof workspace === 'object' && Array.isArray(workspace.racks)
    && typeof workspace.toJSON !== 'function';
}

// The texts of the members other than the racks, in order; `null` stands for the racks.
function memberTexts(workspace) {
  const members = [];
  for (const [name, value] of Object.entries(workspace)) {
    if (name === 'racks') {
      members.push(null);
      continue;
    }
    const text = JSON.stringify(value);
    // Members JSON leaves out (undefined, functions, symbols) stay out here too.
    if (text !== undefined) members.push(`${JSON.stringify(name)}:${text}`);
  }
  return members;
}

/** Exactly JSON.stringify(workspace) for a Workspace whose members are plain data. */
export function workspaceText(workspace) {
  if (!hasRackList(workspace)) return JSON.stringify(workspace);
  const racks = `"racks":[${workspace.racks.map(rackText).join(',')}]`;
  return `{${memberTexts(workspace).map((text) => text ?? racks).join(',')}}`;
}

/**
 * The UTF-8 bytes of `prefix + workspaceText(workspace) + suffix`, joined from the racks'
 * kept bytes.
 */
export function workspaceBytes(workspace, prefix = '', suffix = '') {
  if (!hasRackList(workspace)) return encoder.encode(`${prefix}${JSON.stringify(workspace)}${suffix}`);
  const members = memberTexts(workspace);
  const at = members.indexOf(null);
  if (at < 0) return encoder.encode(`${prefix}${workspaceText(workspace)}${suffix}`);
  const head = encoder.encode(`${prefix}{${[...members.slice(0, at), '"racks":['].join(',')}`);
  const tail = encoder.encode(`]${members.slice(at + 1).map((text) => `,${text}`).join('')}}${suffix}`);
  const comma = encoder.encode(',');
  const parts = [head];
  workspace.racks.forEach((rack, index) => {
    if (index > 0) parts.push(comma);
    parts.push(rackBytes(rack));
  });
  parts.push(tail);
  const bytes = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let offset = 0;
  for (const part of parts) {
    bytes.set(part, offset);
    offset += part.length;
  }
  return bytes;
}

const WARM_SLICE_MS = 12;

/**
 * Writes the texts (or with `bytes`, the encoded texts) of racks not yet kept, a few at a
 * time between other work, so the first save after start-up finds them ready and never
 * holds the page for long.
 */
export function warmRackTexts(racks, { bytes = false } = {}) {
  const warm = bytes ? rackBytes : rackText;
  let next = 0;
  const slice = () => {
    const until = performance.now() + WARM_SLICE_MS;
    while (next < racks.length && performance.now() < until) warm(racks[next++]);
    if (next < racks.length) setTimeout(slice, 0);
  };
  setTimeout(slice, 0);
}

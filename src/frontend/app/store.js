// The store: the one live Workspace (kept by the storage adapter), what the window shows
// of it (the view, the selected rack and face, the audited rack and item), and who is told
// when either changes. Views read from here, change `state` through the rules, then call
// `commit` (which saves) or `select`; the store tells each subscribed view what changed,
// and a view that is hidden leaves the drawing until it is shown.
import { state, saveState, isStateLoaded } from './storage.js';
import { forgetRackTexts } from './workspace-text.js';
import { describeChange } from '../domain/index.js';

export { state };

export const VIEWS = ['overview', 'racks', 'audit', 'catalogue', 'transfer', 'application'];

const selection = {
  view: 'overview',
  rackId: null,
  face: 'Front',
  auditRackId: null,
  auditItemKey: null,
};

const listeners = [];

/**
 * Registers `listener(change)`. A change is either
 *   { type: 'workspace', rackIds: Set | null, kind } — racks changed; `rackIds` null means
 *     any rack may have changed (start-up, restore, import); `kind` says what changed:
 *     'notes', 'audit', 'devices', 'rack', 'racks' (racks added or removed) or 'all';
 *   { type: 'selection', keys: Set } — the named members of the selection changed.
 */
export function subscribe(listener) {
  listeners.push(listener);
}

function tell(change) {
  for (const listener of listeners) listener(change);
}

export function selected() {
  return selection;
}

export function isShown(view) {
  return selection.view === view;
}

/** Changes members of the selection and tells the views which ones changed. */
export function select(patch) {
  const keys = new Set();
  for (const [key, value] of Object.entries(patch)) {
    if (!(key in selection)) continue;
    if (key === 'view' && !VIEWS.includes(value)) continue;
    if (selection[key] === value) continue;
    selection[key] = value;
    keys.add(key);
  }
  if (keys.size > 0) tell({ type: 'selection', keys });
}

/** Tells the views that racks changed (already changed in `state`); saves nothing. */
export function changed(rackIds, kind = 'all') {
  if (!isStateLoaded()) return;
  tell({ type: 'workspace', rackIds: rackIds ? new Set(rackIds) : null, kind });
}

/**
 * One change, one save: the caller has changed `state`; the whole Workspace is saved, then
 * the views are told what changed. A failed save rejects with its failure, and the views
 * are told all the same: the change stays in memory and goes with the next save.
 * `description` names the change in the history; without one it is made from the kind.
 */
export async function commit(rackIds, kind = 'all', description = '') {
  const racks = rackIds ? rackIds.map(rackById) : null;
  forgetRackTexts(racks);
  const text = description || describeChange(kind, racks?.filter(Boolean).map((rack) => rack.name));
  try {
    await saveState(text);
  } finally {
    changed(rackIds, kind);
  }
}

export function rackById(rackId) {
  return state.racks.find((rack) => rack.id === rackId) ?? null;
}

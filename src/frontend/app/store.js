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
  // { rackIds: Set, text } while the rack browser lists only the racks the overview chose.
  rackSubset: null,
  // Equipment gone to from "Find equipment": { rackId, deviceId, bladeId, bladeSlot }, a
  // new object each time, so going to the same device again is a change too.
  found: null,
  // A data check opened in "Find equipment": { check }, a new object each time.
  findCheck: null,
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
 * are told all the same: the change stays in memory and goes with the next save. A save
 * refused before it is sent puts back what is stored, and every view draws that.
 * `description` names the change in the history; without one it is made from the kind.
 */
export async function commit(rackIds, kind = 'all', description = '') {
  const racks = rackIds ? rackIds.map(rackById) : null;
  forgetRackTexts(racks);
  const text = description || describeChange(kind, racks?.filter(Boolean).map((rack) => rack.name));
  const shown = state;
  try {
    await saveState(text);
  } finally {
    if (state === shown) changed(rackIds, kind);
    else showReplacedState();
  }
}

// After the Workspace was replaced under the views: a selected rack that is gone gives way
// to the first one, then every view draws.
function showReplacedState() {
  // Before the stored Workspace is read nothing is drawn; start-up draws it once read.
  if (!isStateLoaded()) return;
  const first = state.racks[0]?.id ?? null;
  const patch = {};
  if (!rackById(selection.rackId)) patch.rackId = first;
  if (!rackById(selection.auditRackId)) Object.assign(patch, { auditRackId: first, auditItemKey: null });
  select(patch);
  changed(null, 'all');
}

export function rackById(rackId) {
  return state.racks.find((rack) => rack.id === rackId) ?? null;
}

// The storage adapter: the one live Workspace, read once at start-up and saved after every
// change, through the desktop host's commands or the browser's own storage. The window is
// sent only the racks changed since its last save, with a short description of the change
// for its history; other hosts get the Workspace whole.
import { sampleState } from '../domain/index.js';
import { workspaceText, changesText, markSaved } from './workspace-text.js';
import { readWorkspace, writeWorkspace, openDatabase, DamagedWorkspace } from './browser-database.js';
import { claimLease, holdsLease } from './tab-lease.js';

export { openDatabase };

const LOCAL_ITEM = 'velmora-state';

// Decided once: the desktop window places its invoke operation before any script runs.
const host = globalThis.velmoraHost;
const desktopMode = typeof host?.invoke === 'function';
const startedAt = new Date().toISOString();

export const LOADING_MESSAGE = 'The workspace is still loading. Try again in a moment.';

export let state = freshSample();

// 'loading' until the stored Workspace has been read; 'ready' after; 'failed' when the read
// failed. Saves are refused unless 'ready', so the sample shown while loading (or after a
// failed read) can never overwrite what is stored.
let loadPhase = 'loading';
// When set, saves are refused with this text whatever the phase: the Workspace is open in
// another tab, or the user has yet to choose between a recovery snapshot and the sample.
let saveBlock = '';
let loadFailure = '';
const afterSaveRefreshes = [];

export function freshSample() {
  return sampleState(startedAt);
}

/**
 * A restore replaces the Workspace whole with one the user chose and confirmed. After a
 * failed start-up read that is the way back, so it unlocks saving; while the read is still
 * running saves stay refused.
 */
export function adoptRestoredState(next) {
  state = next;
  if (loadPhase === 'failed') loadPhase = 'ready';
}

/** True when the start-up read failed and nothing has been restored since. */
export function startupReadFailed() {
  return loadPhase === 'failed';
}

export function isDesktopMode() {
  return desktopMode;
}

/** Calls a host command; rejects with the host's plain error text. */
export function invoke(command, args = {}) {
  if (!desktopMode) return Promise.reject('The desktop host is not available in the browser.');
  return host.invoke(command, args);
}

/** The text of a failure: the host's plain string, or an error's message. */
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string' && error.message) return error.message;
  return String(error);
}

/** Runs after every successful desktop save, in the order registered. */
export function addSaveRefresh(refresh) {
  afterSaveRefreshes.push(refresh);
}

/** True once the stored Workspace has been read; until then `state` is only a placeholder. */
export function isStateLoaded() {
  return loadPhase === 'ready';
}

/** Start-up read: replaces `state` with the stored Workspace and unlocks saving. */
export async function loadStoredState() {
  try {
    state = await readState();
    loadPhase = 'ready';
  } catch (error) {
    loadPhase = 'failed';
    loadFailure = errorText(error);
    throw error;
  }
  return state;
}

let nothingStored = false;

/** True when the start-up read found no stored Workspace and the sample stands in. */
export function startedFromSample() {
  return nothingStored;
}

export async function readState() {
  const stored = desktopMode ? await invoke('load_workspace') : await readBrowserState();
  nothingStored = stored === null || stored === undefined;
  if (nothingStored) return freshSample();
  const workspace = checkedWorkspace(stored);
  if (desktopMode) markLoaded(workspace);
  return workspace;
}

// Anything but an object with a racks list would break every view and, once saved,
// replace the stored data; treat it as unreadable instead.
function checkedWorkspace(stored) {
  if (typeof stored !== 'object' || Array.isArray(stored) || !Array.isArray(stored.racks)) {
    throw new Error('The stored workspace is not a Velmora workspace (it has no list of racks).');
  }
  return stored;
}

export function blockSaves(reason) {
  saveBlock = reason;
}

export function unblockSaves() {
  saveBlock = '';
}

const WORKSPACE_LOCK = 'velmora-business-workspace';

// Where the browser has no Web Locks, the lease kept in localStorage stands in for them.
let leased = false;
const NO_LOCK_MESSAGE = 'This browser can keep no lock on the workspace, so this tab saves nothing: '
  + 'another tab could save over it. Open Velmora Business at a secure (https) address.';

/**
 * Browser mode: takes the one lock on the Workspace for as long as this tab is open.
 * Answers false when another tab holds it; `onLost` runs when another tab takes it over
 * later (only where the browser has no Web Locks, whose lock cannot be lost).
 */
export function claimWorkspace(onLost = () => {}) {
  if (desktopMode) return Promise.resolve(true);
  if (typeof navigator.locks?.request !== 'function') {
    const claimed = claimLease(onLost);
    if (claimed === null) blockSaves(NO_LOCK_MESSAGE);
    leased = claimed === true;
    return Promise.resolve(claimed !== false);
  }
  return new Promise((resolve) => {
    navigator.locks.request(WORKSPACE_LOCK, { ifAvailable: true }, (lock) => {
      resolve(lock !== null);
      // Held until the tab closes.
      return lock ? new Promise(() => {}) : undefined;
    }).catch(() => resolve(true));
  });
}

/** Why a save would be refused before anything is sent; '' when it may go ahead. */
function refusal() {
  if (saveBlock) return saveBlock;
  if (leased && !holdsLease()) return 'The workspace was taken over by another tab, so this tab saves nothing.';
  if (loadPhase === 'loading') return LOADING_MESSAGE;
  if (loadPhase === 'failed') return `The stored workspace could not be read, so changes are not saved (${loadFailure}).`;
  return '';
}

// A refused change must not stay on screen, nor go out with a later save: the page goes
// back to what is stored. Nothing is stored (or it cannot be read) except when another
// tab holds the Workspace, whose stored copy is read again.
async function showStoredAgain() {
  if (loadPhase === 'ready' && !nothingStored) {
    try {
      state = await readState();
      return;
    } catch {
      // Unreadable now: the placeholder below, as after a failed start-up read.
    }
  }
  state = freshSample();
}

// The last save asked for, settled or not: closing the window waits for it.
let lastSave = Promise.resolve();

/** Resolves once every save asked for so far has answered, well or not. */
export function savesAnswered() {
  return lastSave;
}

/**
 * Saves the live Workspace. A refused save first puts back what is stored into `state`
 * (a new object, so callers can tell), then rejects with the reason. `description` names
 * the change in the host's history.
 */
export function saveState(description = '') {
  const run = saveStateNow(description);
  lastSave = run.catch(() => {});
  return run;
}

async function saveStateNow(description) {
  const refused = refusal();
  if (refused) {
    await showStoredAgain();
    throw refused;
  }
  if (desktopMode) {
    await saveThroughHost(description);
    for (const refresh of afterSaveRefreshes) await refresh();
    return;
  }
  await saveBrowserState();
}

/** True when the host keeps its last save, so a save need send only the changed racks. */
export function hostKeepsLastSave() {
  return desktopMode && host.keepsLastSave === true && typeof host.invokeJSON === 'function';
}

// The host's save that the racks' marks refer to: its name ('' while the host has not
// named it) and the mark object the racks' entries carry for it.
let base = { name: '', mark: null };
let baseReady = Promise.resolve();
// Saves through the host go one at a time, each built when the one before has answered, so
// each refers to the save before it.
let saving = Promise.resolve();

// After the start-up read the racks just read are those the host has stored: they are
// marked at once, before anything can change them, and the host is asked to keep them
// (see keepStoredAsBase), so the first save can send only what changed too.
function markLoaded(workspace) {
  if (!hostKeepsLastSave() || !Array.isArray(workspace.racks)) return;
  base = { name: '', mark: {} };
  markSaved(workspace.racks, base.mark);
}

/**
 * Asks the host to keep the Workspace it has stored as the base of the next save. Called
 * once the first drawing is done: it takes the host a second at a real site's size, and
 * the start-up's own commands must not wait behind it.
 */
export function keepStoredAsBase() {
  const { name, mark } = base;
  if (name || mark === null) return;
  baseReady = invoke('keep_stored_workspace').then((answer) => {
    if (base.mark === mark && typeof answer?.base === 'string') base = { name: answer.base, mark };
  }, () => {});
}

function saveThroughHost(description) {
  const save = hostKeepsLastSave() ? saveChanges : saveWhole;
  const run = saving.then(() => save(description));
  saving = run.catch(() => {});
  return run;
}

async function saveChanges(description) {
  await baseReady;
  let args = changesText(state, base, description);
  if (args === null) return saveWhole(description);
  let answer = await host.invokeJSON('save_workspace_changes', args.text);
  if (answer?.base === null) {
    // The host no longer keeps that save: every rack goes.
    args = changesText(state, { name: '', mark: null }, description);
    answer = await host.invokeJSON('save_workspace_changes', args.text);
  }
  if (typeof answer?.base !== 'string') throw 'The host did not confirm the save.';
  const mark = {};
  args.saved(mark);
  base = { name: answer.base, mark };
}

// The arguments go to the host as text built from the racks' kept texts, where the host
// takes text; the stored value is the same either way.
function saveWhole(description) {
  if (typeof host.invokeJSON === 'function') {
    return host.invokeJSON('save_workspace', `{"description":${JSON.stringify(description)},"state":${workspaceText(state)}}`);
  }
  return invoke('save_workspace', { state, description });
}

async function readBrowserState() {
  let record;
  try {
    record = await readWorkspace();
  } catch (error) {
    if (error instanceof DamagedWorkspace) throw error;
    const text = localStorage.getItem(LOCAL_ITEM);
    return text === null ? null : JSON.parse(text);
  }
  return record ?? null;
}

async function saveBrowserState() {
  let databaseError;
  try {
    await writeWorkspace(state);
    return;
  } catch (error) {
    databaseError = error;
  }
  try {
    localStorage.setItem(LOCAL_ITEM, workspaceText(state));
  } catch (error) {
    // Both failed: the database's reason comes first, as the fallback's is often only its quota.
    const reasons = [...new Set([errorText(databaseError), errorText(error)])];
    throw reasons.length === 1 ? reasons[0] : `${reasons[0]} (${reasons[1]})`;
  }
}

// The storage adapter: the one live Workspace, read once at start-up and saved whole after
// every change, through the desktop host's commands or the browser's own storage.
import { sampleState } from '../domain/index.js';

const DB_NAME = 'velmora-business-preview';
const DB_VERSION = 1;
const STORE_NAME = 'workspace';
const RECORD_KEY = 'velmora-state';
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

export async function readState() {
  const stored = desktopMode ? await invoke('load_workspace') : await readBrowserState();
  return stored === null || stored === undefined ? freshSample() : checkedWorkspace(stored);
}

// Anything but an object with a racks list would break every view and, once saved,
// replace the stored data; treat it as unreadable instead.
function checkedWorkspace(stored) {
  if (typeof stored !== 'object' || Array.isArray(stored) || !Array.isArray(stored.racks)) {
    throw new Error('The stored workspace is not a Velmora workspace (it has no list of racks).');
  }
  return stored;
}

export async function saveState() {
  if (loadPhase === 'loading') throw LOADING_MESSAGE;
  if (loadPhase === 'failed') {
    throw `The stored workspace could not be read, so changes are not saved (${loadFailure}).`;
  }
  if (desktopMode) {
    await invoke('save_workspace', { state });
    for (const refresh of afterSaveRefreshes) await refresh();
    return;
  }
  await saveBrowserState();
}

async function readBrowserState() {
  let record;
  try {
    record = await readIndexedDb();
  } catch {
    const text = localStorage.getItem(LOCAL_ITEM);
    return text === null ? null : JSON.parse(text);
  }
  return record ?? null;
}

async function saveBrowserState() {
  try {
    await writeIndexedDb();
  } catch {
    try {
      localStorage.setItem(LOCAL_ITEM, JSON.stringify(state));
    } catch (error) {
      throw errorText(error);
    }
  }
}

export function openDatabase() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DB_NAME, DB_VERSION);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(STORE_NAME)) {
        request.result.createObjectStore(STORE_NAME);
      }
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
    request.onblocked = () => reject(new Error('The browser database is blocked by another window.'));
  });
}

async function readIndexedDb() {
  const db = await openDatabase();
  try {
    return await new Promise((resolve, reject) => {
      const request = db.transaction(STORE_NAME, 'readonly').objectStore(STORE_NAME).get(RECORD_KEY);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  } finally {
    db.close();
  }
}

async function writeIndexedDb() {
  const db = await openDatabase();
  try {
    await new Promise((resolve, reject) => {
      const transaction = db.transaction(STORE_NAME, 'readwrite');
      // The put copies the Workspace as it is now, after the database opened.
      const request = transaction.objectStore(STORE_NAME).put(state, RECORD_KEY);
      transaction.oncomplete = () => resolve();
      transaction.onabort = () => reject(transaction.error ?? request.error);
      request.onerror = () => reject(request.error);
    });
  } finally {
    db.close();
  }
}

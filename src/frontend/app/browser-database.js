// The browser database of browser mode: the database "velmora-business-preview", store
// "workspace". The record "velmora-state" lists the Workspace's racks, each kept as its
// JSON text in a record of its own, so a save writes only the racks that changed (one
// transaction: the stored Workspace is always whole). A Workspace stored as one object
// by earlier versions is read as it is and rewritten in this layout by the next save.
import { rackTexts, rememberRackText } from './workspace-text.js';

const DB_NAME = 'velmora-business-preview';
const DB_VERSION = 1;
const STORE_NAME = 'workspace';
const RECORD_KEY = 'velmora-state';
const LAYOUT = 'velmora-racks-1';
const RACK_KEY_PREFIX = 'rack:';

/** The stored Workspace was found but cannot be read. */
export class DamagedWorkspace extends Error {}

// Rack records as the database holds them after the last save or read, by key; null when
// not known (nothing read in this layout yet): the next save then replaces every record.
let written = null;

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

function requestResult(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function transactionDone(transaction) {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onabort = () => reject(transaction.error ?? new Error('The browser database refused the save.'));
    transaction.onerror = () => reject(transaction.error);
  });
}

/** The stored Workspace, or null when there is none. */
export async function readWorkspace() {
  const db = await openDatabase();
  try {
    const store = db.transaction(STORE_NAME, 'readonly').objectStore(STORE_NAME);
    const record = await requestResult(store.get(RECORD_KEY));
    if (record?.layout !== LAYOUT) {
      written = null;
      return record ?? null;
    }
    // One request per rack: measured faster than getAll over the key range in Chromium.
    const texts = await Promise.all(record.rackKeys.map((key) => requestResult(store.get(key))));
    try {
      return assemble(record, texts);
    } catch (error) {
      // The records are there but cannot be read: that is no reason to read another copy.
      throw new DamagedWorkspace(error.message);
    }
  } finally {
    db.close();
  }
}

function assemble(record, texts) {
  const workspace = JSON.parse(record.head);
  const seen = new Map();
  workspace.racks = texts.map((text, index) => {
    if (typeof text !== 'string') throw new Error(`The stored workspace is missing rack ${index + 1}.`);
    const rack = JSON.parse(text);
    rememberRackText(rack, text);
    seen.set(record.rackKeys[index], text);
    return rack;
  });
  written = seen;
  return workspace;
}

// One key per rack, from its id; a damaged Workspace with two racks of one id still
// stores both.
function rackKeys(racks) {
  const taken = new Set();
  return racks.map((rack) => {
    const base = `${RACK_KEY_PREFIX}${typeof rack?.id === 'string' ? rack.id : ''}`;
    let key = base;
    for (let n = 2; taken.has(key); n += 1) key = `${base}#${n}`;
    taken.add(key);
    return key;
  });
}

function headText(workspace) {
  // The other members keep their place around `racks`, so the text reads back in order.
  return JSON.stringify({ ...workspace, racks: [] });
}

function putWorkspace(store, workspace) {
  const texts = rackTexts(workspace.racks);
  const keys = rackKeys(workspace.racks);
  const known = written;
  if (known === null) store.clear();
  keys.forEach((key, index) => {
    if (known?.get(key) !== texts[index]) store.put(texts[index], key);
  });
  if (known !== null) {
    const kept = new Set(keys);
    for (const key of known.keys()) if (!kept.has(key)) store.delete(key);
  }
  store.put({ layout: LAYOUT, head: headText(workspace), rackKeys: keys }, RECORD_KEY);
  // What the database holds once these requests complete.
  return new Map(keys.map((key, index) => [key, texts[index]]));
}

/** Saves the whole Workspace, writing the records of changed racks only. */
export async function writeWorkspace(workspace) {
  const db = await openDatabase();
  try {
    const transaction = db.transaction(STORE_NAME, 'readwrite');
    const done = transactionDone(transaction);
    let next;
    try {
      next = putWorkspace(transaction.objectStore(STORE_NAME), workspace);
    } catch (error) {
      // A refused request must take the ones before it along: no half-written Workspace.
      transaction.abort();
      done.catch(() => {});
      throw error;
    }
    // Until it completes, what the database holds is not known.
    written = null;
    await done;
    written = next;
  } finally {
    db.close();
  }
}

// Small workspaces and storage helpers for the end-to-end tests.
import { openApp, waitForStartup } from './harness.mjs';

export function rack(overrides = {}) {
  return {
    id: 'rack-test-01',
    name: 'TEST-RACK-01',
    units: 42,
    depth: 1200,
    frontOffset: 75,
    rearOffset: 75,
    notes: '',
    devices: [],
    updatedAt: '2026-01-01T10:00:00.000Z',
    ...overrides,
  };
}

export function device(overrides = {}) {
  return {
    id: 'dev-test-01',
    assetTag: 'ASSET-1',
    hostname: '',
    manufacturer: 'Maker',
    model: 'Model 1',
    category: 'server',
    heightU: 1,
    startU: 1,
    depthMM: 700,
    side: 'Front',
    ...overrides,
  };
}

/** Puts a Workspace into the browser database exactly where the app keeps it. */
export async function seedIndexedDb(page, workspace) {
  await page.evaluate(async (value) => {
    const { openDatabase } = await import('/app/storage.js');
    const db = await openDatabase();
    await new Promise((resolve, reject) => {
      const transaction = db.transaction('workspace', 'readwrite');
      transaction.objectStore('workspace').put(value, 'velmora-state');
      transaction.oncomplete = resolve;
      transaction.onerror = () => reject(transaction.error);
    });
    db.close();
  }, workspace);
}

/** The Workspace stored in the browser database, or null when there is none. */
export async function readIndexedDb(page) {
  return page.evaluate(async () => {
    const { readWorkspace } = await import('/app/browser-database.js');
    return readWorkspace();
  });
}

/** Init script that makes IndexedDB unavailable, as in a locked-down browser profile. */
export function withoutIndexedDb() {
  Object.defineProperty(window, 'indexedDB', { value: undefined, configurable: true });
}

export async function statValues(page) {
  return page.$$eval('#statsGrid .stat-tile', (tiles) => tiles.map((tile) => ({
    label: tile.querySelector('.stat-label').textContent,
    value: tile.querySelector('.stat-value').textContent,
    detail: tile.querySelector('.stat-detail').textContent,
  })));
}

/** Creates a rack through the overview's "Create a rack" button and the rack dialog. */
export async function createRackThroughDialog(page, name) {
  await page.click('#view-overview [data-action="create-rack"]');
  await page.fill('#rackForm [name="name"]', name);
  await page.click('#rackForm button[type="submit"]');
}

/** Init script: saves fail while window.failSaves is true (both the database and the fallback item). */
export function failingSaves() {
  const put = IDBObjectStore.prototype.put;
  IDBObjectStore.prototype.put = function guardedPut(...args) {
    if (window.failSaves) throw new DOMException('The disk is full.', 'QuotaExceededError');
    return put.apply(this, args);
  };
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function guardedSetItem(...args) {
    if (window.failSaves) throw new DOMException('The disk is full.', 'QuotaExceededError');
    return setItem.apply(this, args);
  };
}

/** Opens the app in browser mode with `workspace` stored first (when given) and started on it. */
export async function openAppWith(suite, workspace = null, options = {}) {
  const opened = await openApp(suite, options);
  if (workspace) {
    await seedIndexedDb(opened.page, workspace);
    await opened.page.reload();
    await waitForStartup(opened.page);
  }
  return opened;
}

/** Opens the app (with `workspace` stored first, when given) on the racks view. */
export async function openRacksView(suite, workspace = null, options = {}) {
  const opened = await openAppWith(suite, workspace, options);
  await opened.page.click('.nav-item[data-view="racks"]');
  return opened;
}

/**
 * Init script: while window.failSavesAfter is set, each browser-database save is held open
 * that many ms and then refused, so nothing of it is stored; the fallback item refuses too.
 */
export function lateFailingSaves() {
  const put = IDBObjectStore.prototype.put;
  IDBObjectStore.prototype.put = function heldPut(...args) {
    const request = put.apply(this, args);
    const { transaction } = this;
    if (window.failSavesAfter && !transaction.heldOpen) {
      transaction.heldOpen = true;
      const until = Date.now() + window.failSavesAfter;
      const keepOpen = () => {
        if (Date.now() < until) this.count().onsuccess = keepOpen;
        else transaction.abort();
      };
      keepOpen();
    }
    return request;
  };
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function guardedSetItem(...args) {
    if (window.failSavesAfter) throw new DOMException('The disk is full.', 'QuotaExceededError');
    return setItem.apply(this, args);
  };
}

/** Init script: browser-database saves take window.saveDelay ms longer to end, well or not. */
export function slowSaves() {
  for (const name of ['oncomplete', 'onabort']) {
    const descriptor = Object.getOwnPropertyDescriptor(IDBTransaction.prototype, name);
    Object.defineProperty(IDBTransaction.prototype, name, {
      configurable: true,
      get() { return descriptor.get.call(this); },
      set(handler) {
        const delay = this.mode === 'readwrite' ? Number(window.saveDelay) || 0 : 0;
        const delayed = handler && delay ? (event) => setTimeout(() => handler.call(this, event), delay) : handler;
        descriptor.set.call(this, delayed);
      },
    });
  }
}

// Browser mode storage: IndexedDB first, localStorage when IndexedDB is unavailable, and a
// stored Workspace that cannot be read is never replaced.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, openApp, waitForStartup } from './harness.mjs';
import {
  rack, seedIndexedDb, readIndexedDb, withoutIndexedDb, statValues, createRackThroughDialog,
} from './workspace-fixtures.mjs';

const suite = useBrowserSuite();

async function reloadApp(page) {
  await page.reload();
  return waitForStartup(page);
}

async function rackNames(page) {
  return page.$$eval('#recentRacks .rack-row-name', (nodes) => nodes.map((n) => n.textContent));
}

test('a created rack is stored in IndexedDB and shown again after a reload', async () => {
  const { context, page, pageErrors } = await openApp(suite);
  try {
    await createRackThroughDialog(page, '  LAB-RACK-02  ');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'LAB-RACK-02 created locally.');
    const stored = await readIndexedDb(page);
    assert.deepEqual(stored.racks.map((r) => r.name), ['LAB-RACK-02', 'LAB-RACK-01']);
    assert.equal(await page.evaluate(() => localStorage.getItem('velmora-state')), null);

    assert.equal(await reloadApp(page), 'ready');
    assert.equal((await statValues(page))[0].value, '2');
    assert.deepEqual(await rackNames(page), ['LAB-RACK-02', 'LAB-RACK-01']);
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('without IndexedDB the workspace lives in the localStorage item "velmora-state"', async () => {
  const { context, page, pageErrors } = await openApp(suite, { initScripts: [withoutIndexedDb] });
  try {
    assert.equal((await statValues(page))[0].value, '1', 'the sample when nothing is stored');
    await createRackThroughDialog(page, 'FALLBACK-RACK');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'FALLBACK-RACK created locally.');
    const text = await page.evaluate(() => localStorage.getItem('velmora-state'));
    assert.deepEqual(JSON.parse(text).racks.map((r) => r.name), ['FALLBACK-RACK', 'LAB-RACK-01']);
    assert.ok(!text.includes('\n'), 'stored as compact JSON');

    assert.equal(await reloadApp(page), 'ready');
    assert.deepEqual(await rackNames(page), ['FALLBACK-RACK', 'LAB-RACK-01']);
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('with IndexedDB working and empty, an older localStorage copy is not read', async () => {
  const { context, page } = await openApp(suite);
  try {
    await page.evaluate((value) => localStorage.setItem('velmora-state', JSON.stringify(value)),
      { racks: [rack({ name: 'OLD-LOCAL-COPY' })] });
    await reloadApp(page);
    assert.deepEqual(await rackNames(page), ['LAB-RACK-01']);
  } finally {
    await context.close();
  }
});

const UNREADABLE_CASES = [
  {
    name: 'localStorage text that is not JSON',
    initScripts: [withoutIndexedDb],
    plant: (page) => page.evaluate(() => localStorage.setItem('velmora-state', '{"racks": [')),
    stored: (page) => page.evaluate(() => localStorage.getItem('velmora-state')),
  },
  {
    name: 'an IndexedDB record that is not a workspace',
    initScripts: [],
    plant: (page) => seedIndexedDb(page, 'not a workspace'),
    stored: (page) => readIndexedDb(page),
  },
];

test('an unreadable stored workspace stops start-up, is reported, and is never overwritten', async (t) => {
  for (const { name, initScripts, plant, stored } of UNREADABLE_CASES) {
    await t.test(name, async () => {
      const { context, page } = await openApp(suite, { initScripts });
      try {
        await plant(page);
        const before = await stored(page);
        assert.equal(await reloadApp(page), 'failed');
        assert.ok(await page.isVisible('#startupError'));
        assert.ok((await page.locator('#startupError').boundingBox()).y >= 104, 'not hidden under the top bar');
        assert.match(await page.textContent('#startupError'), /The stored workspace could not be read\./);
        assert.match(await page.textContent('#startupError'), /Nothing will be saved/);
        assert.equal(await page.$$eval('#statsGrid > *', (n) => n.length), 0, 'no workspace data is drawn');
        // The storage card still loads: it tells where the data is.
        assert.equal(await page.textContent('#storageEngine'), 'Browser test storage');

        await createRackThroughDialog(page, 'AFTER-FAILURE');
        await page.waitForFunction(() => /could not be saved/.test(document.getElementById('toast').textContent));
        assert.match(await page.textContent('#toast'), /stored workspace could not be read/);
        assert.deepEqual(await stored(page), before, 'the stored copy is untouched');
        assert.equal(await page.$$eval('#statsGrid > *, #recentRacks > *', (n) => n.length), 0,
          'the unsaved placeholder is not drawn as if it were the workspace');
      } finally {
        await context.close();
      }
    });
  }
});

// Records the keys of every database write, so a test can see what a save wrote.
function countedPuts() {
  window.putKeys = [];
  const put = IDBObjectStore.prototype.put;
  IDBObjectStore.prototype.put = function countedPut(value, key) {
    window.putKeys.push(key);
    return put.call(this, value, key);
  };
}

test('a change writes only its rack and the list of racks; every rack reads back after a reload', async () => {
  const racks = ['A', 'B', 'C'].map((name, index) => rack({
    id: `rack-${name}`, name, updatedAt: `2025-0${index + 1}-01T00:00:00.000Z`,
  }));
  const { context, page, pageErrors } = await openApp(suite, { initScripts: [countedPuts] });
  try {
    await seedIndexedDb(page, { racks, extra: { kept: true } });
    assert.equal(await reloadApp(page), 'ready');
    // The first save rewrites a Workspace stored whole by an earlier version.
    await page.click('.nav-item[data-view="racks"]');
    await page.fill('.rack-notes-field', 'first');
    await page.click('.rack-detail-name');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'Rack notes saved locally.');
    assert.deepEqual((await page.evaluate(() => window.putKeys)).sort(),
      ['rack:rack-A', 'rack:rack-B', 'rack:rack-C', 'velmora-state']);

    await page.evaluate(() => { window.putKeys = []; });
    await page.click('#rackBrowserList .rack-row[data-rack-id="rack-B"]');
    await page.fill('.rack-notes-field', 'second');
    await page.click('.rack-detail-name');
    await page.waitForFunction(() => window.putKeys.length === 2);
    assert.deepEqual(await page.evaluate(() => window.putKeys), ['rack:rack-B', 'velmora-state']);

    assert.equal(await reloadApp(page), 'ready');
    const stored = await readIndexedDb(page);
    assert.deepEqual(stored.racks.map((r) => [r.name, r.notes]), [['A', 'first'], ['B', 'second'], ['C', '']]);
    assert.deepEqual(stored.extra, { kept: true });
    assert.deepEqual(Object.keys(stored), ['racks', 'extra'], 'members keep their order');
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('a damaged rack record stops start-up instead of reading another copy', async () => {
  const { context, page } = await openApp(suite);
  try {
    await createRackThroughDialog(page, 'SAVED');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'SAVED created locally.');
    await page.evaluate(() => localStorage.setItem('velmora-state', '{"racks":[]}'));
    await page.evaluate(async () => {
      const { openDatabase } = await import('/app/storage.js');
      const db = await openDatabase();
      const transaction = db.transaction('workspace', 'readwrite');
      const store = transaction.objectStore('workspace');
      const keys = await new Promise((resolve) => { store.getAllKeys().onsuccess = (event) => resolve(event.target.result); });
      store.put('{"id": "broken', keys.find((key) => key.startsWith('rack:')));
      await new Promise((resolve) => { transaction.oncomplete = resolve; });
      db.close();
    });
    assert.equal(await reloadApp(page), 'failed');
    assert.match(await page.textContent('#startupError'), /could not be read/);
  } finally {
    await context.close();
  }
});

test('a second tab on the same workspace says so and saves nothing', async () => {
  const { context, page } = await openApp(suite);
  try {
    await createRackThroughDialog(page, 'FIRST-TAB');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'FIRST-TAB created locally.');
    const second = await context.newPage();
    await second.goto(suite.server.url);
    assert.equal(await waitForStartup(second), 'ready');
    assert.match(await second.textContent('#startupError'), /open in another tab/);
    assert.deepEqual(await rackNames(second), ['FIRST-TAB', 'LAB-RACK-01'], 'it still shows the workspace');
    await createRackThroughDialog(second, 'SECOND-TAB');
    await second.waitForFunction(() => /could not be saved: The workspace is open in another tab/.test(document.getElementById('toast').textContent));
    assert.deepEqual((await readIndexedDb(page)).racks.map((r) => r.name), ['FIRST-TAB', 'LAB-RACK-01']);
    assert.equal(await page.isHidden('#startupError'), true, 'the first tab carries on');
  } finally {
    await context.close();
  }
});

/** Init script: a browser without Web Locks, as on a plain-http address other than localhost. */
function withoutWebLocks() {
  Object.defineProperty(Navigator.prototype, 'locks', { get: () => undefined, configurable: true });
}

test('without Web Locks one tab still owns the workspace; the next takes over once it closes', async () => {
  const { context, page } = await openApp(suite, { initScripts: [withoutWebLocks] });
  try {
    assert.equal(await page.evaluate(() => navigator.locks), undefined);
    await createRackThroughDialog(page, 'FIRST-TAB');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'FIRST-TAB created locally.');

    const second = await context.newPage();
    await second.goto(suite.server.url);
    assert.equal(await waitForStartup(second), 'ready');
    assert.match(await second.textContent('#startupError'), /open in another tab/);
    await createRackThroughDialog(second, 'SECOND-TAB');
    await second.waitForFunction(() => /could not be saved: The workspace is open in another tab/.test(document.getElementById('toast').textContent));
    await second.keyboard.press('Escape');
    // The first tab's later work is not lost to the second.
    await page.click('.nav-item[data-view="racks"]');
    await page.fill('.rack-notes-field', 'kept');
    await page.click('.rack-detail-name');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'Rack notes saved locally.');
    const stored = await readIndexedDb(page);
    assert.deepEqual(stored.racks.map((r) => r.name), ['FIRST-TAB', 'LAB-RACK-01']);
    assert.equal(stored.racks[0].notes, 'kept');
    await second.close();

    // Closed, the first tab lets go; a tab opened after it owns the workspace.
    await page.close();
    const third = await context.newPage();
    await third.goto(suite.server.url);
    assert.equal(await waitForStartup(third), 'ready');
    assert.equal(await third.isHidden('#startupError'), true);
    await createRackThroughDialog(third, 'THIRD-TAB');
    await third.waitForFunction(() => document.getElementById('toast').textContent === 'THIRD-TAB created locally.');
    assert.deepEqual((await readIndexedDb(third)).racks.map((r) => r.name), ['THIRD-TAB', 'FIRST-TAB', 'LAB-RACK-01']);
  } finally {
    await context.close();
  }
});

test('without Web Locks a tab whose lease was taken over stops saving and says so', async () => {
  const { context, page } = await openApp(suite, { initScripts: [withoutWebLocks] });
  try {
    // Another tab took over (this one's lease ran out while its timers were held back).
    await page.evaluate(() => localStorage.setItem('velmora-owner', JSON.stringify({ tab: 'other', until: Date.now() + 600000 })));
    await createRackThroughDialog(page, 'AFTER-TAKEOVER');
    await page.waitForFunction(() => /could not be saved: The workspace was taken over by another tab/.test(document.getElementById('toast').textContent));
    assert.deepEqual(await readIndexedDb(page), null);
  } finally {
    await context.close();
  }
});

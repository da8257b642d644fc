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
        assert.equal(await page.textContent('#storageEngine'), 'Checking storage…');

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

// Rack names that stay apart: the rack dialog refuses a taken name, and a CSV export of
// older data whose racks share a name is refused with their names instead of a file that
// could not be imported again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite } from './harness.mjs';
import { rack, device, readIndexedDb, openAppWith, openRacksView } from './workspace-fixtures.mjs';

const suite = useBrowserSuite();

const first = rack({ id: 'rack-a', name: 'DH1-R0001' });
const second = rack({ id: 'rack-b', name: 'DH1-R0002', updatedAt: '2025-01-01T00:00:00.000Z' });

async function submitName(page, name) {
  await page.fill('#rackForm [name="name"]', name);
  await page.click('#rackForm button[type="submit"]');
}

test('the rack dialog refuses a name another rack has, ignoring case, when creating and renaming', async () => {
  const { page, context, pageErrors } = await openRacksView(suite, { racks: [first, second] });
  try {
    await page.click('#view-racks [data-action="create-rack"]');
    for (const name of ['DH1-R0001', ' dh1-r0001 ']) {
      await submitName(page, name);
      await page.waitForFunction(() => document.getElementById('rackDialogError').textContent !== '');
      assert.equal(await page.textContent('#rackDialogError'), `A rack named ${name.trim()} already exists.`);
      assert.equal(await page.$eval('#rack-dialog', (d) => d.open), true);
    }
    assert.equal((await readIndexedDb(page)).racks.length, 2, 'nothing added');
    await page.click('#rack-dialog .dialog-cancel');

    // Renaming: another rack's name is refused; the rack's own name in other case is its own.
    await page.click('#rackBrowserList .rack-row[data-rack-id="rack-b"]');
    await page.click('[data-rack-action="edit-rack"]');
    await submitName(page, 'Dh1-R0001');
    await page.waitForFunction(() => document.getElementById('rackDialogError').textContent !== '');
    assert.equal(await page.textContent('#rackDialogError'), 'A rack named Dh1-R0001 already exists.');
    await submitName(page, 'dh1-r0002');
    await page.waitForFunction(() => !document.getElementById('rack-dialog').open);
    assert.deepEqual((await readIndexedDb(page)).racks.map((r) => r.name).sort(), ['DH1-R0001', 'dh1-r0002']);
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('an export of racks sharing a name is refused with the name; renaming one lets it go', async () => {
  const twin = rack({ id: 'rack-c', name: 'dh1-r0001', devices: [device()] });
  const { page, context, pageErrors } = await openAppWith(suite, { racks: [first, twin, second] });
  try {
    let downloads = 0;
    page.on('download', () => { downloads += 1; });
    await page.click('.nav-item[data-view="transfer"]');
    await page.click('#exportInventoryButton');
    await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('Two racks'));
    assert.equal(await page.textContent('#toast'),
      'Two racks are named DH1-R0001: rename one before exporting, as the CSV file would merge them into one rack.');
    assert.equal(downloads, 0);

    await page.click('.nav-item[data-view="racks"]');
    await page.click('#rackBrowserList .rack-row[data-rack-id="rack-c"]');
    await page.click('[data-rack-action="edit-rack"]');
    await submitName(page, 'DH1-R0003');
    await page.waitForFunction(() => !document.getElementById('rack-dialog').open);
    await page.click('.nav-item[data-view="transfer"]');
    await Promise.all([page.waitForEvent('download'), page.click('#exportInventoryButton')]);
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

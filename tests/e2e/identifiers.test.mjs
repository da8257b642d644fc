// Names and identifiers that stay apart: the rack dialog refuses a taken name, a CSV export
// of older data whose racks share a name is refused with their names instead of a file
// that could not be imported again, and the device dialog warns of a code another has.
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

test('the device dialog warns under a box when another device or blade has its code, and still saves', async () => {
  const owner = rack({
    id: 'rack-o', name: 'DH2-R0040', updatedAt: '2025-01-01T00:00:00.000Z',
    devices: [
      device({ id: 'd77', assetTag: 'AT-77', serialNumber: 'SN-77', startU: 12 }),
      device({
        id: 'ch', assetTag: 'CH-1', category: 'bladeChassis', heightU: 8, startU: 2,
        blades: [{ id: 'b1', slot: '1', assetTag: 'BL-1', serialNumber: 'SN-B1' }],
      }),
    ],
  });
  const edited = rack({ id: 'rack-e', name: 'DH1-R0009', devices: [device({ id: 'mine', assetTag: 'AT-1', startU: 5 })] });
  const { page, context, pageErrors } = await openRacksView(suite, { racks: [edited, owner] });
  const warnings = () => page.$$eval('#deviceForm .code-warning', (lines) => lines.map((line) => [
    line.previousElementSibling.name || line.previousElementSibling.dataset.bladeField, line.textContent]));
  try {
    await page.click('.installed-edit[data-device-id="mine"]');
    assert.deepEqual(await warnings(), []);
    const cases = [
      ['assetTag', ' at-77 ', [['assetTag', 'Also the asset tag of AT-77 in DH2-R0040 at U12.']]],
      ['serialNumber', 'SN-B1', [['assetTag', 'Also the asset tag of AT-77 in DH2-R0040 at U12.'],
        ['serialNumber', 'Also the serial number of BL-1 in DH2-R0040 at U2, slot 1.']]],
      ['assetTag', 'AT-1', [['serialNumber', 'Also the serial number of BL-1 in DH2-R0040 at U2, slot 1.']]],
    ];
    for (const [name, value, expected] of cases) {
      await page.fill(`#deviceForm [name="${name}"]`, value);
      assert.deepEqual(await warnings(), expected, `${name} = ${value}`);
    }
    await page.fill('#deviceForm [name="assetTag"]', 'AT-77');
    await page.click('#deviceSubmitButton');
    await page.waitForFunction(() => !document.getElementById('device-dialog').open);
    const stored = (await readIndexedDb(page)).racks.find((item) => item.id === 'rack-e').devices[0];
    assert.deepEqual([stored.assetTag, stored.serialNumber], ['AT-77', 'SN-B1'], 'saving is still allowed');

    // Opened again: the shared codes are said at once; a device's own stored code is not.
    await page.click('#rackBrowserList .rack-row[data-rack-id="rack-o"]');
    await page.click('.installed-edit[data-device-id="d77"]');
    assert.deepEqual(await warnings(), [['assetTag', 'Also the asset tag of AT-77 in DH1-R0009 at U5.']]);
    await page.click('#device-dialog .dialog-cancel');
    // A blade row's box is checked too, against everyone but that blade.
    await page.click('.installed-edit[data-device-id="ch"]');
    assert.deepEqual(await warnings(), [['serialNumber', 'Also the serial number of AT-77 in DH1-R0009 at U5.']]);
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

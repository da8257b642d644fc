// Nothing typed is lost: rack notes save themselves, and a dialog's Save waits visibly
// while its save is on its way, keeping what is typed meanwhile.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite } from './harness.mjs';
import { rack, device, readIndexedDb, openRacksView, slowSaves } from './workspace-fixtures.mjs';

const suite = useBrowserSuite();
const CHANGED = 'The values sent before were saved. Changes made while saving are not saved yet: save again to keep them.';

const workspace = { racks: [rack({ id: 'rack-a', name: 'DH1-R0001', notes: '', devices: [device({ id: 'd1', assetTag: 'AT-0' })] })] };

async function storedRack(page) {
  return (await readIndexedDb(page)).racks.find((item) => item.id === 'rack-a');
}

test('rack notes save a second after the last key, without leaving the box, and before the page is left', async () => {
  const { page, context, pageErrors } = await openRacksView(suite, workspace, { initScripts: [slowSaves] });
  try {
    await page.click('.rack-notes-field');
    await page.keyboard.type('Cage 4', { delay: 30 });
    // Still typing within the second: nothing is saved yet.
    await page.waitForTimeout(300);
    assert.equal((await storedRack(page)).notes, '');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'Rack notes saved locally.');
    assert.equal((await storedRack(page)).notes, 'Cage 4');
    assert.equal(await page.evaluate(() => document.activeElement.className), 'rack-notes-field', 'the box keeps the focus');

    // Typed and left at once, and left again while a save is on its way: what was typed is
    // put aside as the page goes and saved as it starts again, without asking to stay.
    const leaving = [
      ['typed', ', door faulty', async () => {}],
      ['saving', ', lock', async () => {
        await page.evaluate(() => { window.saveDelay = 2000; });
        await page.click('.rack-detail-name');
      }],
    ];
    let expected = 'Cage 4';
    for (const [name, typed, before] of leaving) {
      await page.click('.rack-notes-field');
      await page.keyboard.press('End');
      await page.keyboard.type(typed, { delay: 5 });
      await before();
      expected += typed;
      await page.reload();
      await page.waitForFunction(() => document.documentElement.dataset.startup === 'ready');
      assert.equal((await storedRack(page)).notes, expected, name);
      await page.click('.nav-item[data-view="racks"]');
      assert.equal(await page.inputValue('.rack-notes-field'), expected, `${name}: shown`);
      assert.equal(await page.evaluate(() => localStorage.getItem('velmora-typed-rack-notes')), null, `${name}: taken up`);
    }
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

const DIALOGS = [
  ['device dialog, editing', async (page) => {
    await page.click('.installed-edit[data-device-id="d1"]');
    return { form: '#deviceForm', box: '#deviceForm [name="assetTag"]', button: '#deviceSubmitButton', dialog: '#device-dialog' };
  }, ['AT-1', 'AT-2'], async (page) => (await storedRack(page)).devices.map((item) => item.assetTag), [['AT-1'], ['AT-2']],
  'AT-1 updated in DH1-R0001.'],
  ['device dialog, adding', async (page) => {
    await page.click('.rack-detail-head [data-rack-action="add-device"]');
    await page.fill('#deviceForm [name="manufacturer"]', 'Maker');
    await page.fill('#deviceForm [name="model"]', 'M1');
    await page.fill('#deviceForm [name="startU"]', '20');
    await page.fill('#deviceForm [name="depthMM"]', '600');
    return { form: '#deviceForm', box: '#deviceForm [name="assetTag"]', button: '#deviceSubmitButton', dialog: '#device-dialog' };
  }, ['AT-5', 'AT-6'], async (page) => (await storedRack(page)).devices.map((item) => item.assetTag),
  [['AT-0', 'AT-5'], ['AT-0', 'AT-6']], 'AT-5 added in DH1-R0001.'],
  ['rack dialog, creating', async (page) => {
    await page.click('#view-racks [data-action="create-rack"]');
    return { form: '#rackForm', box: '#rackForm [name="name"]', button: '#rackSubmitButton', dialog: '#rack-dialog' };
  }, ['NEW-1', 'NEW-2'], async (page) => (await readIndexedDb(page)).racks.map((item) => item.name),
  [['NEW-1', 'DH1-R0001'], ['NEW-2', 'DH1-R0001']], 'NEW-1 created locally.'],
];

for (const [name, open, [first, second], read, [afterFirst, afterSecond], toast] of DIALOGS) {
  test(`a correction typed while the save is on its way is kept, not dropped (${name})`, async () => {
    const { page, context, pageErrors } = await openRacksView(suite, workspace, { initScripts: [slowSaves] });
    try {
      const { box, button, dialog } = await open(page);
      await page.evaluate(() => { window.saveDelay = 800; });
      await page.fill(box, first);
      await page.click(button);
      await page.waitForFunction((b) => document.querySelector(b).disabled, button);
      assert.equal(await page.textContent(button), 'Saving…');
      // The correction, and Enter pressed on it: the disabled Save takes no second submit.
      await page.fill(box, second);
      await page.press(box, 'Enter');
      await page.waitForFunction((b) => !document.querySelector(b).disabled, button);
      assert.equal(await page.$eval(dialog, (d) => d.open), true, 'the dialog stays open');
      assert.equal(await page.inputValue(box), second);
      assert.equal(await page.textContent(`${dialog} .dialog-error`), CHANGED);
      assert.equal(await page.textContent('#toast'), toast, 'the toast names what was saved');
      assert.deepEqual(await read(page), afterFirst);
      assert.notEqual(await page.textContent(button), 'Saving…');

      await page.evaluate(() => { window.saveDelay = 0; });
      await page.click(button);
      await page.waitForFunction((d) => !document.querySelector(d).open, dialog);
      assert.deepEqual(await read(page), afterSecond, 'saved once more, not added twice');
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });
}

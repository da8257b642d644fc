// Removing devices and deleting racks (confirmation, one save, Undo), changing a rack's
// properties, and the depth warnings for devices deeper than the rack.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, saveScreenshot, waitForStartup } from './harness.mjs';
import {
  rack, device, readIndexedDb, failingSaves, openRacksView,
} from './workspace-fixtures.mjs';

const suite = useBrowserSuite();

const MATCHED = { status: 'matched', differences: [], missingFields: [], notes: '', auditedAt: '2026-02-01T09:00:00.000Z' };

const server = device({ id: 'srv-21', assetTag: 'SRV-21', startU: 21, depthMM: 772, audit: MATCHED });
const chassis = device({
  id: 'chassis', assetTag: 'CH-01', category: 'bladeChassis', startU: 10, heightU: 6,
  blades: [
    { id: 'blade-1', slot: '1', assetTag: 'BL-1', serialNumber: '', hostname: '', manufacturer: 'HPE', model: 'B1', notes: '', audit: MATCHED },
    { id: 'blade-2', slot: '2', assetTag: 'BL-2', serialNumber: '', hostname: '', manufacturer: 'HPE', model: 'B1', notes: '' },
  ],
});
const pdu = device({
  id: 'pdu-b', assetTag: 'PDU-B', category: 'pdu', mountingStyle: 'zeroU', railPosition: 'Right',
  side: 'Rear', heightU: 0, startU: 0, depthMM: 80,
});
const low = device({ id: 'srv-05', assetTag: 'SRV-05', startU: 5 });

const hallA = rack({ id: 'rack-a', name: 'HALL-A-01', notes: 'Cage 4', devices: [server, chassis, pdu, low], updatedAt: '2026-03-01T10:00:00.000Z' });
const hallB = rack({ id: 'rack-b', name: 'HALL-A-02', updatedAt: '2026-03-02T10:00:00.000Z' });
const hallC = rack({ id: 'rack-c', name: 'HALL-A-03', units: 48, devices: [device({ id: 'top', assetTag: 'TOP-47', startU: 47, heightU: 2 })], updatedAt: '2026-03-03T10:00:00.000Z' });
const workspace = { racks: [hallA, hallB, hallC] };

// Counts the saves: each writes the Workspace's head record once.
function countSaves() {
  window.saveCount = 0;
  const put = IDBObjectStore.prototype.put;
  IDBObjectStore.prototype.put = function countedPut(value, key) {
    if (key === 'velmora-state' && value?.layout) window.saveCount += 1;
    return put.apply(this, [value, key]);
  };
}

function openRacks(options = {}) {
  return openRacksView(suite, workspace, { initScripts: [countSaves, ...(options.initScripts ?? [])] });
}

function saveCount(page) {
  return page.evaluate(() => window.saveCount);
}

async function waitForSaves(page, count) {
  await page.waitForFunction((expected) => window.saveCount === expected, count);
}

/** The toast's message and its action button's text (null without one). */
function toast(page) {
  return page.evaluate(() => {
    const node = document.getElementById('toast');
    return { message: node.firstChild?.textContent ?? '', action: node.querySelector('.toast-action')?.textContent ?? null };
  });
}

async function toastSays(page, message) {
  await page.waitForFunction((text) => document.getElementById('toast').firstChild?.textContent === text, message);
}

function confirmState(page) {
  return page.evaluate(() => {
    const node = document.getElementById('confirm-dialog');
    return {
      open: node.open,
      role: node.getAttribute('role') ?? node.tagName.toLowerCase(),
      title: document.getElementById('confirmDialogTitle').textContent,
      message: document.getElementById('confirmDialogMessage').textContent,
      buttons: [...node.querySelectorAll('.dialog-actions button')].map((button) => [button.textContent, button.disabled]),
      typed: !document.getElementById('confirmTypedField').hidden,
      focused: document.activeElement?.id,
    };
  });
}

async function waitForConfirm(page) {
  await page.waitForFunction(() => document.getElementById('confirm-dialog').open);
  return confirmState(page);
}

function focusedDevice(page) {
  return page.evaluate(() => ({ id: document.activeElement?.dataset.deviceId, className: document.activeElement?.className }));
}

async function storedRack(page, rackId) {
  return (await readIndexedDb(page)).racks.find((item) => item.id === rackId) ?? null;
}

async function openEdit(page, deviceId) {
  await page.click(`.installed-edit[data-device-id="${deviceId}"]`);
  await page.waitForFunction(() => document.getElementById('device-dialog').open);
}

async function rightClickRow(page, deviceId) {
  await page.click(`.installed-row[data-device-id="${deviceId}"] .installed-row-text`, { button: 'right' });
}

test('a server, a chassis with blades and a 0U PDU are removed and put back exactly, one save each', async () => {
  const { page, context, pageErrors } = await openRacks();
  const cases = [
    {
      item: server, how: 'dialog',
      message: 'Remove SRV-21 (U21 · Front) from HALL-A-01?',
    },
    {
      item: chassis, how: 'menu',
      message: 'Remove CH-01 (U10 · Front) from HALL-A-01? 2 blades go with it.',
    },
    {
      item: pdu, how: 'dialog', face: 'Rear',
      message: 'Remove PDU-B (0U Right rail · Rear) from HALL-A-01?',
    },
  ];
  let saves = 0;
  for (const { item, how, face, message } of cases) {
    if (face) await page.click(`.face-button[data-face="${face}"]`);
    if (how === 'dialog') {
      await openEdit(page, item.id);
      await page.click('#deviceRemoveButton');
    } else {
      await rightClickRow(page, item.id);
      await page.click('#context-menu [data-menu-action="remove"]');
    }
    const asked = await waitForConfirm(page);
    assert.equal(asked.role, 'dialog');
    assert.equal(asked.message, message, item.id);
    assert.deepEqual(asked.buttons, [['Cancel', false], ['Remove', false]]);
    assert.equal(asked.focused, 'confirmCancelButton', 'Cancel is the default');
    if (item.id === server.id) await saveScreenshot(page, 'remove-device-confirm.png');
    await page.click('#confirmAcceptButton');
    await toastSays(page, `${item.assetTag} removed from HALL-A-01.`);
    saves += 1;
    await waitForSaves(page, saves);
    assert.equal((await toast(page)).action, 'Undo');
    assert.equal(await page.$eval('#device-dialog', (node) => node.open), false);
    let stored = await storedRack(page, 'rack-a');
    assert.deepEqual(stored.devices.map((entry) => entry.id), hallA.devices.map((entry) => entry.id).filter((id) => id !== item.id));
    assert.equal(await page.$$eval(`#rackDetail [data-device-id="${item.id}"]`, (nodes) => nodes.length), 0);

    await page.click('#toast .toast-action');
    await toastSays(page, `${item.assetTag} put back in HALL-A-01.`);
    saves += 1;
    await waitForSaves(page, saves);
    stored = await storedRack(page, 'rack-a');
    // Same record, same place in the list: id, audit result, blades and position included.
    assert.deepEqual(stored.devices, hallA.devices, item.id);
    assert.ok(stored.updatedAt > hallA.updatedAt, 'each change renews the rack');
    if (face) await page.click('.face-button[data-face="Front"]');
  }

  // Removed again and reloaded: the removal is what was stored; the other racks are untouched.
  await openEdit(page, server.id);
  await page.click('#deviceRemoveButton');
  await waitForConfirm(page);
  await page.click('#confirmAcceptButton');
  await waitForSaves(page, saves + 1);
  await page.reload();
  await waitForStartup(page);
  const reloaded = await readIndexedDb(page);
  assert.deepEqual(reloaded.racks.find((item) => item.id === 'rack-a').devices, [chassis, pdu, low]);
  assert.deepEqual(reloaded.racks.filter((item) => item.id !== 'rack-a'), [hallB, hallC]);
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('Cancel and Escape remove nothing and save nothing; an occupied place refuses the undo', async () => {
  const { page, context } = await openRacks();
  await rightClickRow(page, server.id);
  await page.click('#context-menu [data-menu-action="remove"]');
  await waitForConfirm(page);
  await page.click('#confirmCancelButton');
  await openEdit(page, server.id);
  await page.click('#deviceRemoveButton');
  await waitForConfirm(page);
  await page.keyboard.press('Escape');
  assert.equal((await confirmState(page)).open, false);
  assert.equal(await page.$eval('#device-dialog', (node) => node.open), true, 'the device dialog stays open');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'deviceRemoveButton');
  await page.click('#device-dialog .dialog-cancel');
  assert.equal(await saveCount(page), 0);
  assert.equal(await readIndexedDb(page).then((stored) => stored.racks[0].devices.length), 4);

  // Removed, then something else put at U21 before Undo: the undo is refused and says why.
  await openEdit(page, server.id);
  await page.click('#deviceRemoveButton');
  await waitForConfirm(page);
  await page.click('#confirmAcceptButton');
  await toastSays(page, 'SRV-21 removed from HALL-A-01.');
  await page.evaluate(async () => {
    const { state, commit } = await import('/app/store.js');
    state.racks[0].devices.push({ id: 'newcomer', assetTag: 'NEW-21', model: 'M', manufacturer: 'X', startU: 21, heightU: 1, depthMM: 500, side: 'Front' });
    state.racks[0].updatedAt = new Date().toISOString();
    await commit(['rack-a'], 'devices');
  });
  await waitForSaves(page, 2);
  await page.click('#toast .toast-action');
  await toastSays(page, 'SRV-21 could not be put back: This position overlaps NEW-21 at U21.');
  assert.equal(await saveCount(page), 2);
  await context.close();
});

test('deleting a rack with devices needs its typed name; Cancel keeps it; Undo puts it back as it was', async () => {
  const { page, context, pageErrors } = await openRacks();
  assert.equal(await page.textContent('.rack-detail-name'), 'HALL-A-01');
  await page.click('[data-rack-action="delete-rack"]');
  let asked = await waitForConfirm(page);
  assert.equal(asked.message, "Delete HALL-A-01 and the 4 devices in it? Type the rack's name to confirm.");
  assert.deepEqual(asked.buttons, [['Cancel', false], ['Delete', true]]);
  assert.equal(asked.typed, true);
  assert.equal(await page.locator('#confirm-dialog').getByLabel('Rack name', { exact: true }).evaluate((node) => node.id), 'confirmTypedName');
  await page.click('#confirmCancelButton');
  assert.equal(await saveCount(page), 0);
  assert.equal(await page.textContent('.rack-detail-name'), 'HALL-A-01');

  await page.click('[data-rack-action="delete-rack"]');
  await waitForConfirm(page);
  for (const wrong of ['hall-a-01', 'HALL-A-0']) {
    await page.fill('#confirmTypedName', wrong);
    await page.keyboard.press('Enter');
    asked = await confirmState(page);
    assert.equal(asked.open, true, wrong);
    assert.deepEqual(asked.buttons[1], ['Delete', true], wrong);
  }
  await page.fill('#confirmTypedName', 'HALL-A-01');
  assert.deepEqual((await confirmState(page)).buttons[1], ['Delete', false]);
  await saveScreenshot(page, 'delete-rack-confirm.png');
  await page.click('#confirmAcceptButton');
  await toastSays(page, 'HALL-A-01 deleted.');
  await waitForSaves(page, 1);
  assert.deepEqual(await readIndexedDb(page), { racks: [hallB, hallC] });
  // The next rack in stored order is selected; the deleted one is gone from every list.
  assert.equal(await page.textContent('.rack-detail-name'), 'HALL-A-02');
  assert.deepEqual(await page.$$eval('#rackBrowserList .rack-row-name', (nodes) => nodes.map((node) => node.textContent)), ['HALL-A-03', 'HALL-A-02']);
  await page.click('.nav-item[data-view="audit"]');
  assert.deepEqual(await page.$$eval('#auditRackSelect option', (nodes) => nodes.map((node) => node.value)), ['rack-b', 'rack-c']);
  await page.click('.nav-item[data-view="racks"]');

  await page.click('#toast .toast-action');
  await toastSays(page, 'HALL-A-01 put back.');
  await waitForSaves(page, 2);
  assert.deepEqual(await readIndexedDb(page), workspace, 'the same record in the same place, time stamp included');
  assert.equal(await page.textContent('.rack-detail-name'), 'HALL-A-01');
  await page.reload();
  await waitForStartup(page);
  assert.deepEqual(await readIndexedDb(page), workspace);
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('an empty rack is deleted without a typed name; the last one leaves the one before it selected', async () => {
  const { page, context } = await openRacks();
  for (const [name, next] of [['HALL-A-02', 'HALL-A-03'], ['HALL-A-03', 'HALL-A-01']]) {
    await page.click(`#rackBrowserList .rack-row[data-rack-id="${name === 'HALL-A-02' ? 'rack-b' : 'rack-c'}"]`);
    await page.click('[data-rack-action="delete-rack"]');
    const asked = await waitForConfirm(page);
    if (name === 'HALL-A-02') {
      assert.equal(asked.message, 'Delete HALL-A-02? It holds no devices.');
      assert.equal(asked.typed, false);
      assert.equal(asked.focused, 'confirmCancelButton');
      await page.click('#confirmAcceptButton');
    } else {
      await page.fill('#confirmTypedName', name);
      await page.keyboard.press('Enter');
    }
    await toastSays(page, `${name} deleted.`);
    assert.equal(await page.textContent('.rack-detail-name'), next, name);
  }
  assert.deepEqual((await readIndexedDb(page)).racks.map((item) => item.id), ['rack-a']);
  await context.close();
});

async function openRackEdit(page) {
  await page.click('[data-rack-action="edit-rack"]');
  await page.waitForFunction(() => document.getElementById('rack-dialog').open);
}

function rackForm(page) {
  return page.evaluate(() => {
    const form = document.getElementById('rackForm').elements;
    return {
      title: document.getElementById('rackDialogTitle').textContent,
      submit: document.getElementById('rackSubmitButton').textContent,
      heights: [...form.units.options].map((option) => option.value),
      values: ['name', 'units', 'depth', 'frontOffset', 'rearOffset'].map((name) => form[name].value),
      notesShown: !document.getElementById('rackNotesField').hidden,
    };
  });
}

test('a rack is edited in place: a height below a device is refused by name; name and offsets keep devices and audits', async () => {
  const { page, context, pageErrors } = await openRacks();
  await page.click('#rackBrowserList .rack-row[data-rack-id="rack-c"]');
  await openRackEdit(page);
  assert.deepEqual(await rackForm(page), {
    title: 'Edit rack', submit: 'Save rack', heights: ['42', '45', '47', '48'],
    values: ['HALL-A-03', '48', '1200', '75', '75'], notesShown: false,
  });
  await page.selectOption('#rackForm [name="units"]', '47');
  await page.click('#rackSubmitButton');
  await page.waitForFunction(() => document.getElementById('rackDialogError').textContent !== '');
  assert.equal(await page.textContent('#rackDialogError'), 'TOP-47 at U47 would stand above the top of a 47U rack. Move or remove it first.');
  assert.equal(await page.$eval('#rack-dialog', (node) => node.open), true);
  assert.equal(await saveCount(page), 0);
  await page.click('#rack-dialog .dialog-cancel');

  // The audited rack: renamed, offsets changed; id, notes, devices, blades and audits stay.
  // The audit view has drawn its rack choice before the change.
  await page.click('.nav-item[data-view="audit"]');
  await page.click('.nav-item[data-view="racks"]');
  await page.click('#rackBrowserList .rack-row[data-rack-id="rack-a"]');
  await openRackEdit(page);
  await page.fill('#rackForm [name="name"]', '  ZZ-HALL-A-01  ');
  await page.selectOption('#rackForm [name="units"]', '45');
  await page.fill('#rackForm [name="frontOffset"]', '');
  await page.fill('#rackForm [name="rearOffset"]', '100');
  await page.click('#rackSubmitButton');
  await toastSays(page, 'ZZ-HALL-A-01 updated locally.');
  assert.equal(await saveCount(page), 1);
  const stored = await storedRack(page, 'rack-a');
  assert.deepEqual({ ...stored, updatedAt: null }, {
    ...hallA, name: 'ZZ-HALL-A-01', units: 45, frontOffset: 0, rearOffset: 100, updatedAt: null,
  });
  assert.equal(await page.textContent('.rack-detail-name'), 'ZZ-HALL-A-01');
  assert.equal(await page.textContent('.figure-tile:first-child .figure-value'), '45U');
  assert.equal(await page.$$eval('.elevation-scale-label', (nodes) => nodes.length), 45);
  // The audit view's rack choice, ordered by name, shows the new name.
  await page.click('.nav-item[data-view="audit"]');
  assert.deepEqual(await page.$$eval('#auditRackSelect option', (nodes) => nodes.map((node) => node.textContent.split(' · ')[0])),
    ['HALL-A-02', 'HALL-A-03', 'ZZ-HALL-A-01']);
  await page.click('.nav-item[data-view="racks"]');

  // A rack of a height the dialog does not offer (from an import) keeps it as a choice.
  await page.evaluate(async () => {
    const { state, commit } = await import('/app/store.js');
    state.racks[1].units = 24;
    state.racks[1].updatedAt = new Date().toISOString();
    await commit(['rack-b'], 'rack');
  });
  await page.click('#rackBrowserList .rack-row[data-rack-id="rack-b"]');
  await openRackEdit(page);
  const edited = await rackForm(page);
  assert.deepEqual([edited.heights, edited.values[1]], [['42', '45', '47', '48', '24'], '24']);
  await page.click('#rack-dialog .dialog-close');

  // Creating afterwards is the plain create dialog again.
  await page.click('#view-racks [data-action="create-rack"]');
  assert.deepEqual(await rackForm(page), {
    title: 'Create rack', submit: 'Create rack', heights: ['42', '45', '47', '48'],
    values: ['', '42', '1200', '75', '75'], notesShown: true,
  });
  assert.deepEqual(pageErrors, []);
  await context.close();
});

function depthFlags(page) {
  return page.evaluate(() => ({
    rows: [...document.querySelectorAll('.installed-row')]
      .map((row) => [row.dataset.deviceId, row.querySelector('.depth-warning')?.textContent ?? '']),
    blocks: [...document.querySelectorAll('.elevation-block.too-deep')].map((node) => node.dataset.deviceId),
    note: document.querySelector('.figure-tile:last-child .figure-note')?.textContent ?? '',
    usable: document.querySelector('.figure-tile:last-child .figure-value').textContent,
    rowMeta: document.querySelector('#rackBrowserList .rack-row[data-rack-id="rack-a"] .rack-row-meta').textContent,
  }));
}

async function setOffsets(page, front, rear) {
  await openRackEdit(page);
  await page.fill('#rackForm [name="frontOffset"]', String(front));
  await page.fill('#rackForm [name="rearOffset"]', String(rear));
  await page.click('#rackSubmitButton');
  await page.waitForFunction(() => !document.getElementById('rack-dialog').open);
}

test('devices deeper than the usable depth are flagged as the offsets change, never refused', async () => {
  const { page, context } = await openRacks();
  assert.deepEqual(await depthFlags(page), {
    rows: [['srv-21', ''], ['chassis', ''], ['srv-05', '']], blocks: [], note: '', usable: '1050 mm',
    rowMeta: '4 devices · 1050 mm usable',
  });
  await setOffsets(page, 250, 200);
  assert.deepEqual(await depthFlags(page), {
    rows: [['srv-21', '772 mm deep; 750 mm usable'], ['chassis', ''], ['srv-05', '']],
    blocks: ['srv-21'], note: '1 device too deep', usable: '750 mm',
    rowMeta: '4 devices · 750 mm usable · 1 too deep',
  });
  await saveScreenshot(page, 'depth-warning.png');

  // The device dialog warns in its position section and follows the typed depth; saving is allowed.
  await openEdit(page, server.id);
  assert.equal(await page.textContent('#deviceDepthWarning'), '772 mm deep; 750 mm usable');
  await page.fill('#deviceForm [name="depthMM"]', '700');
  assert.equal(await page.textContent('#deviceDepthWarning'), '');
  await page.fill('#deviceForm [name="depthMM"]', '900');
  assert.equal(await page.textContent('#deviceDepthWarning'), '900 mm deep; 750 mm usable');
  await page.click('#deviceSubmitButton');
  await toastSays(page, 'SRV-21 updated in HALL-A-01.');
  assert.equal((await storedRack(page, 'rack-a')).devices[0].depthMM, 900);

  await setOffsets(page, 75, 75);
  assert.deepEqual(await depthFlags(page), {
    rows: [['srv-21', ''], ['chassis', ''], ['srv-05', '']], blocks: [], note: '', usable: '1050 mm',
    rowMeta: '4 devices · 1050 mm usable',
  });
  await context.close();
});

test('keyboard only: remove from the menu, undo with Ctrl+Z, delete a rack by typing its name, edit a rack', async () => {
  const { page, context } = await openRacks();
  const block = page.locator(`.elevation-block[data-device-id="${server.id}"]`);

  // Menu → Remove device → Enter on the default Cancel: nothing happens, the block has the focus again.
  await block.focus();
  await page.keyboard.press('Shift+F10');
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Remove device');
  await page.keyboard.press('Enter');
  await waitForConfirm(page);
  await page.keyboard.press('Enter');
  assert.equal((await confirmState(page)).open, false);
  assert.equal((await focusedDevice(page)).id, server.id);
  assert.equal(await saveCount(page), 0);

  // Again, confirming with Tab and Enter: the focus moves to the rack's "Add device".
  await page.keyboard.press('Shift+F10');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  await waitForConfirm(page);
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await toastSays(page, 'SRV-21 removed from HALL-A-01.');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.rackAction), 'add-device');
  assert.equal(await page.$eval('#toast .toast-action', (node) => node.getAttribute('aria-keyshortcuts')), 'Control+Z');
  await page.keyboard.press('Control+z');
  await toastSays(page, 'SRV-21 put back in HALL-A-01.');
  assert.deepEqual(await focusedDevice(page), { id: server.id, className: 'elevation-block' });
  assert.deepEqual((await storedRack(page, 'rack-a')).devices, hallA.devices);

  // From the device dialog: Enter on the block opens it; Remove device, then Remove.
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('device-dialog').open);
  await page.locator('#deviceRemoveButton').focus();
  await page.keyboard.press('Enter');
  await waitForConfirm(page);
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await toastSays(page, 'SRV-21 removed from HALL-A-01.');
  assert.equal(await page.$eval('#device-dialog', (node) => node.open), false);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.rackAction), 'add-device');

  // Delete rack: the focus starts in the name box; Enter with the name deletes; the next rack's row has the focus.
  await page.locator('[data-rack-action="delete-rack"]').focus();
  await page.keyboard.press('Enter');
  assert.equal((await waitForConfirm(page)).focused, 'confirmTypedName');
  await page.keyboard.type('HALL-A-01');
  await page.keyboard.press('Enter');
  await toastSays(page, 'HALL-A-01 deleted.');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.rackId), 'rack-b');
  await page.keyboard.press('Control+z');
  await toastSays(page, 'HALL-A-01 put back.');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.rackId), 'rack-a');

  // Edit rack: the focus starts in the name; Enter saves.
  await page.locator('[data-rack-action="edit-rack"]').focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('rack-dialog').open);
  await page.waitForFunction(() => document.activeElement?.name === 'name');
  await page.keyboard.press('End');
  await page.keyboard.type('-X');
  await page.keyboard.press('Enter');
  await toastSays(page, 'HALL-A-01-X updated locally.');
  assert.equal((await storedRack(page, 'rack-a')).name, 'HALL-A-01-X');
  await context.close();
});

test('a removal whose save fails is reported, offers Undo, and loses nothing', async () => {
  const { page, context } = await openRacks({ initScripts: [failingSaves] });
  await page.evaluate(() => { window.failSaves = true; });
  await openEdit(page, server.id);
  await page.click('#deviceRemoveButton');
  await waitForConfirm(page);
  await page.click('#confirmAcceptButton');
  await toastSays(page, 'SRV-21 was removed, but the change could not be saved: The disk is full.');
  assert.equal((await toast(page)).action, 'Undo');
  assert.deepEqual((await storedRack(page, 'rack-a')).devices, hallA.devices);
  await page.evaluate(() => { window.failSaves = false; });
  await page.click('#toast .toast-action');
  await toastSays(page, 'SRV-21 put back in HALL-A-01.');
  assert.deepEqual((await storedRack(page, 'rack-a')).devices, hallA.devices);
  await context.close();
});

test('a confirmation asked right after another was answered stays open until answered', async () => {
  const { page, context } = await openRacks();
  const answers = await page.evaluate(async () => {
    const { confirmAction } = await import('/app/confirm-dialog.js');
    const first = confirmAction({ title: 'First', message: 'One?', confirmLabel: 'Remove' });
    document.getElementById('confirmCancelButton').click();
    // Asked in the same task: the first dialog's close event arrives while this one is open.
    const second = confirmAction({ title: 'Second', message: 'Two?', confirmLabel: 'Delete' });
    await new Promise((resolve) => setTimeout(resolve, 200));
    const stillOpen = document.getElementById('confirm-dialog').open;
    document.getElementById('confirmAcceptButton').click();
    return [await first, stillOpen, await second];
  });
  assert.deepEqual(answers, [false, true, true]);
  await context.close();
});

test('Undo is offered for ten seconds, then the toast and its button are gone', async () => {
  const { page, context } = await openRacks();
  await page.clock.install();
  await openEdit(page, server.id);
  await page.click('#deviceRemoveButton');
  await waitForConfirm(page);
  await page.click('#confirmAcceptButton');
  await toastSays(page, 'SRV-21 removed from HALL-A-01.');
  await page.clock.fastForward(9500);
  assert.deepEqual(await toast(page), { message: 'SRV-21 removed from HALL-A-01.', action: 'Undo' });
  await page.clock.fastForward(600);
  assert.equal((await toast(page)).action, null);
  assert.equal(await page.$eval('#toast', (node) => node.classList.contains('show')), false);
  // With the toast gone, Ctrl+Z does nothing.
  // (an undo would change the Workspace in memory at once, before its save).
  await page.keyboard.press('Control+z');
  assert.equal(await page.evaluate(async () => (await import('/app/store.js')).rackById('rack-a').devices.length), 3);
  await context.close();
});

// Transfer view in desktop mode through the command-bridge stand-in: the recovery list and
// its restore against the real velmora-command, and the native file dialogs (answered by
// the test, as they need a window).
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, openApp, waitForConfirmation } from './harness.mjs';
import {
  createDesktopHost, invokeInitScript, velmoraCommandBuilt, velmoraCommandPath,
} from './desktop-stand-in.mjs';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { rack, device } from './workspace-fixtures.mjs';
import { CSV_NOT_UTF8_TEXT } from '../../src/frontend/domain/index.js';

let host = null;
const suite = useBrowserSuite({ onInvoke: (command, args) => host.handler(command, args) });
const skip = velmoraCommandBuilt() ? false : `${velmoraCommandPath} is not built`;
const ERROR_COLOUR = 'rgb(174, 51, 66)';
const SUCCESS_COLOUR = 'rgb(22, 119, 91)';

beforeEach(async () => {
  host = await createDesktopHost();
});
afterEach(async () => {
  await host.dispose();
});

async function openDesktopTransfer() {
  const confirm = { answer: true, asked: [] };
  const opened = await openApp(suite, { initScripts: [invokeInitScript], confirm });
  await opened.page.click('.nav-item[data-view="transfer"]');
  return { ...opened, confirm };
}

// The top bar's button, which every view shows.
async function createRack(page, name) {
  await page.click('.topbar-new-rack');
  await page.fill('#rackForm [name="name"]', name);
  await page.click('#rackForm button[type="submit"]');
  await waitForText(page, '#toast', `${name} created locally.`);
}

async function storeWorkspace(workspace) {
  const reply = await host.run('save_workspace', { state: workspace });
  assert.ok(reply.ok, reply.error);
}

async function storedNames() {
  const reply = await host.run('load_workspace');
  return reply.result.racks.map((r) => r.name);
}

function recoveryList(page) {
  return page.$$eval('#recoverySnapshotList option', (options) => options.map((o) => ({ value: o.value, label: o.textContent })));
}

async function statusOf(page, id) {
  return page.$eval(`#${id}`, (line) => ({ text: line.textContent, colour: getComputedStyle(line).color }));
}

async function waitForText(page, selector, text) {
  await page.waitForFunction(([s, t]) => document.querySelector(s)?.textContent === t, [selector, text]);
}

test('the native buttons and the recovery card replace the pickers; no snapshots yet', { skip }, async () => {
  const { context, page, pageErrors } = await openDesktopTransfer();
  try {
    assert.deepEqual(host.calls, ['load_workspace', 'application_info', 'desktop_storage_status', 'list_recovery_snapshots']);
    for (const id of ['importCsvButton', 'restoreBackupButton', 'recoveryCard']) assert.ok(await page.isVisible(`#${id}`), id);
    for (const id of ['importCsvPicker', 'restoreBackupPicker']) assert.ok(await page.isHidden(`#${id}`), id);
    assert.deepEqual(await recoveryList(page), [{ value: '', label: 'No recovery snapshots yet' }]);
    assert.ok(await page.isDisabled('#restoreSnapshotButton'));
    assert.deepEqual(await statusOf(page, 'recoveryStatus'),
      { text: 'A recovery snapshot will appear after the workspace is changed.', colour: SUCCESS_COLOUR });
    assert.equal(await page.getAttribute('#recoverySnapshotList', 'aria-label'), 'Recovery snapshot');
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('every save refreshes the storage card and then the recovery list', { skip }, async () => {
  await storeWorkspace({ racks: [rack({ devices: [device({ blades: [{ id: 'b1', slot: '1' }] })] })] });
  const { context, page, pageErrors } = await openDesktopTransfer();
  try {
    const [listed] = (await host.run('list_recovery_snapshots')).result;
    const time = await page.evaluate((epoch) => new Date(epoch * 1000).toLocaleString(), listed.savedAtEpoch);
    assert.deepEqual(await recoveryList(page), [{ value: listed.fileName, label: `${time} · 1 rack · 2 equipment records` }]);
    assert.equal(await page.textContent('#recoveryStatus'), '1 recent automatic snapshot is available on this computer.');
    assert.ok(await page.isEnabled('#restoreSnapshotButton'));

    host.calls.length = 0;
    await createRack(page, 'SECOND');
    assert.deepEqual(host.calls, ['save_workspace', 'desktop_storage_status', 'list_recovery_snapshots']);
    const options = await recoveryList(page);
    assert.equal(options.length, 2);
    assert.match(options[0].label, / · 2 racks · 2 equipment records$/, 'newest first');
    assert.equal(await page.$eval('#recoverySnapshotList', (select) => select.selectedIndex), 0);
    assert.equal(await page.textContent('#recoveryStatus'), '2 recent automatic snapshots are available on this computer.');
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('restoring a selected snapshot asks, brings the older workspace back and keeps the others', { skip }, async () => {
  await storeWorkspace({ racks: [rack({ name: 'OLDER' })] });
  const { context, page, pageErrors, confirm } = await openDesktopTransfer();
  try {
    await createRack(page, 'NEWER');
    await page.waitForFunction(() => document.querySelectorAll('#recoverySnapshotList option').length === 2);
    await page.click('.nav-item[data-view="transfer"]');

    confirm.answer = false;
    await page.selectOption('#recoverySnapshotList', { index: 1 });
    await page.click('#restoreSnapshotButton');
    await waitForConfirmation(page, confirm, 1);
    assert.deepEqual(await storedNames(), ['NEWER', 'OLDER'], 'declined: nothing changed');
    assert.equal(await page.textContent('#recoveryStatus'), '2 recent automatic snapshots are available on this computer.');

    confirm.answer = true;
    await page.click('#restoreSnapshotButton');
    await waitForText(page, '#recoveryStatus', 'The selected automatic snapshot was restored.');
    await waitForText(page, '#toast', 'Full workspace restored.');
    assert.deepEqual(confirm.asked, Array(2).fill(
      'Replace this workspace with 1 rack? Your recent automatic snapshots remain available if you need to undo this.'));
    assert.deepEqual(await storedNames(), ['OLDER']);
    assert.equal((await recoveryList(page)).length, 3, 'the restore is itself a new snapshot');
    assert.ok(await page.isVisible('#view-overview'));
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('host failures reach the recovery status line in the error colour', { skip }, async () => {
  await storeWorkspace({ racks: [rack()] });
  const { context, page } = await openDesktopTransfer();
  const failures = [
    ['a snapshot the host cannot read', 'load_recovery_snapshot', { ok: false, error: 'expected value at line 1 column 1' },
      'expected value at line 1 column 1'],
    ['a snapshot that is not a workspace', 'load_recovery_snapshot', { ok: true, result: { racks: [rack({ units: 0 })] } },
      'The backup contains an invalid rack record.'],
  ];
  try {
    for (const [name, command, reply, message] of failures) {
      host.overrides[command] = () => reply;
      await page.click('#restoreSnapshotButton');
      await waitForText(page, '#recoveryStatus', message);
      assert.equal((await statusOf(page, 'recoveryStatus')).colour, ERROR_COLOUR, name);
    }

    // A list the host cannot give, after a save.
    host.overrides.list_recovery_snapshots = () => ({ ok: false, error: 'Permission denied (os error 13)' });
    await createRack(page, 'SECOND');
    await waitForText(page, '#recoveryStatus', 'Permission denied (os error 13)');
    assert.deepEqual(await recoveryList(page), [{ value: '', label: 'Snapshots unavailable' }]);
    assert.ok(await page.isDisabled('#restoreSnapshotButton'));
    assert.equal((await statusOf(page, 'recoveryStatus')).colour, ERROR_COLOUR);
    assert.deepEqual(await storedNames(), ['SECOND', 'TEST-RACK-01'], 'the save itself succeeded');
  } finally {
    await context.close();
  }
});

test('restoring through the native dialog names the chosen file; a cancel or a decline writes nothing', { skip }, async () => {
  const backup = { format: 'velmora-desktop-backup', schemaVersion: 1, exportedAt: 'x', state: { racks: [rack({ name: 'LAB' })] } };
  const { context, page, confirm } = await openDesktopTransfer();
  try {
    host.overrides.open_text_file = () => ({ ok: true, result: null });
    await page.click('#restoreBackupButton');
    await page.waitForTimeout(100);
    assert.deepEqual(confirm.asked, [], 'cancelled: nothing asked');

    host.overrides.open_text_file = () => ({
      ok: true, result: { path: '/home/user/lab.json', name: 'lab.json', content: JSON.stringify(backup) },
    });
    confirm.answer = false;
    await page.click('#restoreBackupButton');
    await waitForConfirmation(page, confirm, 1);
    assert.equal(confirm.asked.length, 1);
    assert.equal(await page.textContent('#backupStatus'), '');

    confirm.answer = true;
    await page.click('#restoreBackupButton');
    await waitForText(page, '#backupStatus', 'Restored from lab.json.');
    assert.deepEqual(await storedNames(), ['LAB']);

    host.overrides.open_text_file = () => ({ ok: false, error: 'stream did not contain valid UTF-8' });
    await page.click('.nav-item[data-view="transfer"]');
    await page.click('#restoreBackupButton');
    await waitForText(page, '#backupStatus', 'stream did not contain valid UTF-8');
    assert.equal((await statusOf(page, 'backupStatus')).colour, ERROR_COLOUR);
  } finally {
    await context.close();
  }
});

test('the native import reads the chosen file; the save dialog answers decide each report', { skip }, async () => {
  const { context, page } = await openDesktopTransfer();
  try {
    const csv = 'Record Type,Rack Name,Rack Units,Cabinet Depth mm\r\nRack,IMPORTED,42,1200\r\n';
    host.overrides.open_text_file = () => ({ ok: true, result: { path: '/tmp/a.csv', name: 'a.csv', content: csv } });
    await page.click('#importCsvButton');
    await waitForText(page, '#importStatus', '1 rack validated and imported locally.');
    assert.deepEqual(await storedNames(), ['LAB-RACK-01', 'IMPORTED']);

    const saved = [];
    const today = new Date().toISOString().slice(0, 10);
    const cases = [
      ['#exportInventoryButton', `velmora-inventory-${today}.csv`, 'Inventory CSV saved.'],
      ['#templateButton', 'velmora-import-template.csv', 'Blank CSV template saved.'],
      ['#saveBackupButton', `velmora-workspace-${today}.json`, 'Workspace backup saved.'],
    ];
    for (const [button, name, toast] of cases) {
      host.overrides.save_text_file = (args) => {
        saved.push(args);
        return { ok: true, result: `/home/user/${args.suggestedName}` };
      };
      await page.click(button);
      await waitForText(page, '#toast', toast);
      assert.equal(saved.at(-1).suggestedName, name);
    }
    assert.equal(JSON.parse(saved[2].content).state.racks[1].name, 'IMPORTED');
    assert.equal(await page.textContent('#backupStatus'), 'Full workspace backup saved.');

    // Cancelled: nothing at all. Failed: the host's text, never a success.
    await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    host.overrides.save_text_file = () => ({ ok: true, result: null });
    await page.click('#exportInventoryButton');
    await page.waitForTimeout(100);
    assert.equal(await page.textContent('#toast'), '');
    host.overrides.save_text_file = () => ({ ok: false, error: 'Read-only file system (os error 30)' });
    await page.click('#saveBackupButton');
    await waitForText(page, '#backupStatus', 'Read-only file system (os error 30)');
    assert.equal((await statusOf(page, 'backupStatus')).colour, ERROR_COLOUR);
    await page.click('#templateButton');
    await waitForText(page, '#toast', 'Read-only file system (os error 30)');
  } finally {
    await context.close();
  }
});

test('a file the host finds not UTF-8: the CSV import says what the browser says, a restore passes the host\'s text on', { skip }, async () => {
  await storeWorkspace({ racks: [rack({ name: 'KEEP' })] });
  // The host's real answer for such a file, read through the snapshot loader (the dialogs need a window).
  const fileName = 'workspace-00000000000000000001.json';
  const backups = path.join(host.dataHome, 'com.velmorabusiness.desktop', 'backups');
  await writeFile(path.join(backups, fileName), Buffer.from('Record Type,Rack Name\r\nRack,Zürich\r\n', 'latin1'));
  const notUtf8 = await host.run('load_recovery_snapshot', { fileName });
  assert.equal(notUtf8.ok, false);
  const { context, page, confirm } = await openDesktopTransfer();
  try {
    host.overrides.open_text_file = () => notUtf8;
    await page.click('#importCsvButton');
    await waitForText(page, '#importStatus', CSV_NOT_UTF8_TEXT);
    assert.equal((await statusOf(page, 'importStatus')).colour, ERROR_COLOUR);
    await page.click('#restoreBackupButton');
    await waitForText(page, '#backupStatus', notUtf8.error);
    assert.deepEqual(confirm.asked, []);
    assert.deepEqual(await storedNames(), ['KEEP']);
  } finally {
    await context.close();
  }
});

test('a restore takes the deepest workspace the host stores and refuses one level more', { skip }, async () => {
  // The Workspace is level 1, its racks list 2, the rack 3; the notes nest down to `depth`.
  const nested = (depth) => {
    let notes = [];
    for (let level = 4; level < depth; level += 1) notes = [notes];
    return JSON.stringify({ racks: [rack({ name: `DEPTH-${depth}`, notes })] });
  };
  const { context, page, confirm } = await openDesktopTransfer();
  try {
    host.overrides.open_text_file = () => ({ ok: true, result: { path: '/tmp/deep.json', name: 'deep.json', content: nested(1024) } });
    await page.click('#restoreBackupButton');
    await waitForText(page, '#backupStatus', 'The backup contains values nested more than 1023 levels deep, which cannot be stored.');
    assert.deepEqual(confirm.asked, [], 'refused before anything is asked');

    host.overrides.open_text_file = () => ({ ok: true, result: { path: '/tmp/deep.json', name: 'deep.json', content: nested(1023) } });
    await page.click('#restoreBackupButton');
    await waitForText(page, '#backupStatus', 'Restored from deep.json.');
    assert.deepEqual(await storedNames(), ['DEPTH-1023'], 'the host stored it');
  } finally {
    await context.close();
  }
});

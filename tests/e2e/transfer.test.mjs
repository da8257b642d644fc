// Transfer view in browser mode: CSV import through the file picker, export, template,
// full backup as downloads, and restore of a chosen backup file after confirmation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, waitForStartup, saveScreenshot, waitForConfirmation } from './harness.mjs';
import {
  rack, device, readIndexedDb, failingSaves, withoutIndexedDb, openAppWith,
} from './workspace-fixtures.mjs';
import {
  CSV_HEADERS, rowsToCSV, CSV_NOT_UTF8_TEXT, NOT_UTF8_TEXT, SEMICOLON_HINT,
} from '../../src/frontend/domain/index.js';

const suite = useBrowserSuite();
const ERROR_COLOUR = 'rgb(174, 51, 66)';
const SUCCESS_COLOUR = 'rgb(22, 119, 91)';

/**
 * Opens the transfer view with `workspace` stored. `confirm.answer` decides each confirmation;
 * `confirm.asked` collects their texts.
 */
async function openTransfer(workspace, options = {}) {
  const confirm = { answer: true, asked: [] };
  const opened = await openAppWith(suite, workspace, { ...options, confirm });
  await opened.page.click('.nav-item[data-view="transfer"]');
  return { ...opened, confirm };
}

function csvText(rows) {
  return rowsToCSV([CSV_HEADERS, ...rows.map((cells) => CSV_HEADERS.map((heading) => cells[heading] ?? ''))]);
}

function rackRow(name, extra = {}) {
  return { 'Record Type': 'Rack', 'Rack Name': name, 'Rack Units': '42', 'Cabinet Depth mm': '1200', ...extra };
}

function file(name, text, mimeType) {
  return { name, mimeType, buffer: Buffer.from(text, 'utf8') };
}

async function pickCsv(page, name, text) {
  await page.setInputFiles('#importCsvPicker', file(name, text, 'text/csv'));
}

async function pickBackup(page, name, value) {
  const text = typeof value === 'string' ? value : JSON.stringify(value);
  await page.setInputFiles('#restoreBackupPicker', file(name, text, 'application/json'));
}

async function statusOf(page, id) {
  return page.$eval(`#${id}`, (line) => ({ text: line.textContent, colour: getComputedStyle(line).color }));
}

async function waitForText(page, selector, text) {
  await page.waitForFunction(([s, t]) => document.querySelector(s)?.textContent === t, [selector, text]);
}

async function storedNames(page) {
  return (await readIndexedDb(page)).racks.map((r) => r.name);
}

async function download(page, button) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  const stream = await file.createReadStream();
  const chunks = [];
  for await (const chunk of stream) chunks.push(chunk);
  return { name: file.suggestedFilename(), text: Buffer.concat(chunks).toString('utf8') };
}

test('browser mode shows the pickers, hides the native buttons and the recovery card', async () => {
  const { context, page, pageErrors } = await openTransfer(null);
  try {
    for (const id of ['importCsvPicker', 'restoreBackupPicker']) {
      assert.ok(await page.isVisible(`#${id}`), `${id} shown`);
    }
    for (const id of ['importCsvButton', 'restoreBackupButton', 'recoveryCard']) {
      assert.ok(await page.isHidden(`#${id}`), `${id} hidden`);
    }
    assert.equal(await page.getAttribute('#importCsvPicker', 'accept'), '.csv,text/csv');
    assert.equal(await page.getAttribute('#restoreBackupPicker', 'accept'), '.json,application/json');
    assert.deepEqual(await page.$$eval('.heading-tags li', (tags) => tags.map((t) => t.textContent)),
      ['Record Type', 'Rack Name', 'Rack Units', 'Cabinet Depth mm']);
    await saveScreenshot(page, 'transfer-browser.png');
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('export, template and backup are offered as downloads and report success at once', async () => {
  const audited = device({ audit: { status: 'partial', observedSerialNumber: 'S-1', missingFields: [] } });
  const workspace = { racks: [rack({ devices: [audited] })] };
  const { context, page, pageErrors } = await openTransfer(workspace);
  try {
    const today = new Date().toISOString().slice(0, 10);
    const inventory = await download(page, '#exportInventoryButton');
    assert.equal(inventory.name, `velmora-inventory-${today}.csv`);
    assert.ok(inventory.text.includes('TEST-RACK-01') && inventory.text.includes('ASSET-1'));
    await waitForText(page, '#toast', 'Inventory CSV saved.');

    const template = await download(page, '#templateButton');
    assert.equal(template.name, 'velmora-import-template.csv');
    assert.ok(template.text.includes('Record Type,Rack Name,Rack Units'));
    await waitForText(page, '#toast', 'Blank CSV template saved.');

    const backup = await download(page, '#saveBackupButton');
    assert.equal(backup.name, `velmora-workspace-${today}.json`);
    const parsed = JSON.parse(backup.text);
    assert.deepEqual(Object.keys(parsed), ['format', 'schemaVersion', 'exportedAt', 'state']);
    assert.deepEqual(parsed.state, workspace);
    await waitForText(page, '#toast', 'Workspace backup saved.');
    assert.deepEqual(await statusOf(page, 'backupStatus'), { text: 'Full workspace backup saved.', colour: SUCCESS_COLOUR });
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('a CSV import adds racks after the others, renames clashes, and selects the first one', async () => {
  const { context, page, pageErrors } = await openTransfer({ racks: [rack({ name: 'r1' })] });
  try {
    const text = csvText([rackRow('R1'), rackRow('R2')]);
    await pickCsv(page, 'racks.csv', text);
    await waitForText(page, '#importStatus', '2 racks validated and imported locally.');
    await waitForText(page, '#toast', 'CSV import complete.');
    assert.deepEqual(await storedNames(page), ['r1', 'R1 (Imported)', 'R2']);

    // The same file again: the picker was cleared, so choosing it runs the import again.
    await pickCsv(page, 'racks.csv', text);
    await waitForText(page, '#importStatus', '2 racks validated and imported locally.');
    // The overview was hidden during the import; it shows the new count once opened.
    await page.click('.nav-item[data-view="overview"]');
    await page.waitForFunction(() => document.querySelectorAll('#statsGrid .stat-tile')[0]?.querySelector('.stat-value').textContent === '5');
    assert.deepEqual(await storedNames(page), ['r1', 'R1 (Imported)', 'R2', 'R1 (Imported 2)', 'R2 (Imported)']);
    assert.equal(await page.$eval('#importCsvPicker', (input) => input.value), '');

    await page.click('.nav-item[data-view="racks"]');
    assert.equal(await page.textContent('.rack-detail-name'), 'R1 (Imported 2)');
    const stored = await readIndexedDb(page);
    assert.equal(await page.getAttribute('#rackBrowserList .rack-row.selected', 'data-rack-id'), stored.racks[3].id,
      'the first rack of the latest import');
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('import results: a failing row in the error colour, then a later success in the success colour', async () => {
  const { context, page } = await openTransfer({ racks: [rack()] });
  try {
    await pickCsv(page, 'bad.csv', csvText([rackRow('R1'), rackRow('R2', { 'Rack Units': '' })]));
    await waitForText(page, '#importStatus', 'Row 3 has incomplete rack information.');
    assert.equal((await statusOf(page, 'importStatus')).colour, ERROR_COLOUR);
    assert.deepEqual(await storedNames(page), ['TEST-RACK-01'], 'a failed import changes nothing');

    const cases = [
      ['one rack', csvText([rackRow('R9')]), '1 rack validated and imported locally.'],
      ['the heading row alone', csvText([]), '0 racks validated and imported locally.'],
    ];
    for (const [name, text, expected] of cases) {
      await pickCsv(page, `${name}.csv`, text);
      await waitForText(page, '#importStatus', expected);
      assert.equal((await statusOf(page, 'importStatus')).colour, SUCCESS_COLOUR, name);
    }
    assert.deepEqual(await storedNames(page), ['TEST-RACK-01', 'R9']);
  } finally {
    await context.close();
  }
});

test('files that are not UTF-8 are refused, a CSV with the words of the desktop; semicolons get a hint', async () => {
  const { context, page, confirm } = await openTransfer({ racks: [rack({ name: 'KEEP' })] });
  try {
    // What a spreadsheet saves as plain "CSV" in Western Europe: Windows-1252, ü as one byte.
    const windows1252 = Buffer.from(csvText([rackRow('Zürich')]).slice(1), 'latin1');
    await page.setInputFiles('#importCsvPicker', { name: 'zurich.csv', mimeType: 'text/csv', buffer: windows1252 });
    await waitForText(page, '#importStatus', CSV_NOT_UTF8_TEXT);
    assert.equal((await statusOf(page, 'importStatus')).colour, ERROR_COLOUR);

    await pickCsv(page, 'semicolons.csv', csvText([rackRow('R1')]).replaceAll(',', ';'));
    await waitForText(page, '#importStatus',
      `Missing required headings: Record Type, Rack Name, Rack Units, Cabinet Depth mm. ${SEMICOLON_HINT}`);

    const latin1Backup = Buffer.from(JSON.stringify({ racks: [rack({ name: 'Zürich' })] }), 'latin1');
    await page.setInputFiles('#restoreBackupPicker', { name: 'zurich.json', mimeType: 'application/json', buffer: latin1Backup });
    await waitForText(page, '#backupStatus', NOT_UTF8_TEXT);
    assert.equal((await statusOf(page, 'backupStatus')).colour, ERROR_COLOUR);
    assert.deepEqual(confirm.asked, []);
    assert.deepEqual(await storedNames(page), ['KEEP']);
  } finally {
    await context.close();
  }
});

test('restoring a backup file asks once, replaces the workspace and shows the overview', async () => {
  const blade = { slot: '1', model: 'Blade', audit: { status: 'matched' } };
  const audited = device({ audit: { status: 'partial', observedSerialNumber: 'S-1', missingFields: [] } });
  const chassis = device({ id: '', assetTag: 'CHASSIS', category: 'bladeChassis', startU: 10, heightU: 10, blades: [blade] });
  const restored = { racks: [rack({ id: 'rack-lab', name: 'LAB', units: '42', devices: [audited, chassis] }), rack({ id: 'rack-2', name: 'SECOND' })] };
  const { context, page, pageErrors, confirm } = await openTransfer({ racks: [rack({ name: 'OLD' })] });
  try {
    await pickBackup(page, 'lab.json', { format: 'velmora-desktop-backup', schemaVersion: 1, exportedAt: 'x', state: restored });
    await waitForText(page, '#backupStatus', 'Restored from lab.json.');
    await waitForText(page, '#toast', 'Full workspace restored.');
    assert.deepEqual(confirm.asked, ['Replace this workspace with 2 racks? Your recent automatic snapshots remain available if you need to undo this.']);
    assert.ok(await page.isVisible('#view-overview'), 'the overview is shown');
    assert.equal(await page.$eval('#restoreBackupPicker', (input) => input.value), '');

    const stored = await readIndexedDb(page);
    assert.deepEqual(stored.racks.map((r) => r.name), ['LAB', 'SECOND']);
    const [storedAudited, storedChassis] = stored.racks[0].devices;
    assert.deepEqual(storedAudited, audited, 'the audit exactly as in the file');
    assert.match(storedChassis.id, /^device-/, 'a missing device id is given');
    assert.match(storedChassis.blades[0].id, /^blade-/, 'a missing blade id is given');
    assert.deepEqual({ ...storedChassis.blades[0], id: undefined }, { ...blade, id: undefined });

    await page.click('.nav-item[data-view="racks"]');
    assert.equal(await page.textContent('.rack-detail-name'), 'LAB');
    await page.reload();
    await waitForStartup(page);
    assert.equal((await readIndexedDb(page)).racks[0].devices[1].blades[0].id, storedChassis.blades[0].id,
      'the given ids are stored, not made again');
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('after an unreadable stored workspace, restoring a backup is the way back', async () => {
  const { context, page, pageErrors, confirm } = await openTransfer(null, { initScripts: [withoutIndexedDb] });
  try {
    await page.evaluate(() => localStorage.setItem('velmora-state', '{"racks": ['));
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.startup === 'failed');
    assert.match(await page.textContent('#startupError'), /restore a backup from Import & export/);
    assert.match(await page.textContent('#startupError'), /velmora-business-preview/, 'it says where the data is');

    await page.click('.nav-item[data-view="transfer"]');
    // Only the placeholder is in memory: neither a backup nor an export may be written from it.
    const downloads = [];
    page.on('download', (download) => downloads.push(download.suggestedFilename()));
    await page.click('#saveBackupButton');
    assert.match(await page.textContent('#backupStatus'), /^Nothing to save yet/);
    await page.click('#exportInventoryButton');
    await page.waitForFunction(() => /^Nothing to save yet/.test(document.getElementById('toast').textContent));
    assert.deepEqual(downloads, []);
    const backup = { format: 'velmora-desktop-backup', schemaVersion: 1, exportedAt: 'x', state: { racks: [rack({ name: 'BACK' })] } };
    await Promise.all([page.waitForEvent('load'), pickBackup(page, 'back.json', backup)]);
    assert.equal(await waitForStartup(page), 'ready', 'start-up runs again on the restored data');
    assert.equal(confirm.asked.length, 1);
    assert.ok(await page.isHidden('#startupError'));
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('velmora-state'))).racks.map((r) => r.name), ['BACK']);
    assert.match(await page.textContent('#recentRacks'), /BACK/);
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('a declined restore changes neither the workspace nor the status line', async () => {
  const { context, page, confirm } = await openTransfer({ racks: [rack({ name: 'KEEP' })] });
  try {
    await download(page, '#saveBackupButton');
    await waitForText(page, '#backupStatus', 'Full workspace backup saved.');
    confirm.answer = false;
    await pickBackup(page, 'other.json', { racks: [] });
    await waitForConfirmation(page, confirm, 1);
    await page.waitForFunction(() => document.getElementById('restoreBackupPicker').value === '');
    assert.equal(confirm.asked.length, 1);
    assert.equal(confirm.asked[0].startsWith('Replace this workspace with 0 racks?'), true);
    assert.equal(await page.textContent('#backupStatus'), 'Full workspace backup saved.');
    assert.deepEqual(await storedNames(page), ['KEEP']);
    assert.ok(await page.isVisible('#view-transfer'));
  } finally {
    await context.close();
  }
});

test('a backup that does not validate is reported in the error colour and asks nothing', async (t) => {
  let notJson = '';
  try { JSON.parse('{"racks": ['); } catch (error) { notJson = error.message; }
  const cases = [
    ['another format', { format: 'other', state: { racks: [] } }, 'This is not a Velmora Desktop backup.'],
    ['racks not a list', { format: 'velmora-desktop-backup', state: { racks: 'R1' } }, 'The backup does not contain a valid rack workspace.'],
    ['units 42.5', { racks: [rack({ units: 42.5 })] }, 'The backup contains an invalid rack record.'],
    ['an overlap', { racks: [rack({ devices: [device({ id: 'a', heightU: 2 }), device({ id: 'b', startU: 2 })] })] }, 'This position overlaps ASSET-1 at U1.'],
    ['not JSON', '{"racks": [', notJson],
    // Deeper than the desktop host stores: the backup's own message, not an exhausted stack.
    ['6,000 levels of nesting', `{"racks":[{"name":"R","units":42,"devices":[],"notes":${'['.repeat(6000)}${']'.repeat(6000)}}]}`,
      'The backup contains values nested more than 1023 levels deep, which cannot be stored.'],
    ['two devices with one identifier', { racks: [rack({ devices: [device({ id: 'a' }), device({ id: 'a', startU: 5 })] })] },
      'The backup contains two devices with the same identifier in one rack.'],
  ];
  const { context, page, confirm } = await openTransfer({ racks: [rack({ name: 'KEEP' })] });
  try {
    for (const [name, value, message] of cases) {
      await t.test(name, async () => {
        await pickBackup(page, 'bad.json', value);
        await waitForText(page, '#backupStatus', message);
        assert.equal((await statusOf(page, 'backupStatus')).colour, ERROR_COLOUR);
      });
    }
    assert.deepEqual(confirm.asked, []);
    assert.deepEqual(await storedNames(page), ['KEEP']);
  } finally {
    await context.close();
  }
});

test('a restore whose save fails reports the failure in the backup status line', async () => {
  const { context, page } = await openTransfer({ racks: [rack({ name: 'KEEP' })] }, { initScripts: [failingSaves] });
  try {
    await page.evaluate(() => { window.failSaves = true; });
    await pickBackup(page, 'lab.json', { racks: [rack({ name: 'NEW' })] });
    await page.waitForFunction(() => document.getElementById('backupStatus').classList.contains('failed'));
    assert.match(await page.textContent('#backupStatus'), /disk is full/);
    await page.evaluate(() => { window.failSaves = false; });
    assert.deepEqual(await storedNames(page), ['KEEP']);
  } finally {
    await context.close();
  }
});

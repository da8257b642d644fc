// The History panel in desktop mode through the command-bridge stand-in, which runs the
// real velmora-command: saves send only what changed, the host journals them with their
// descriptions, and racks or the whole workspace come back as they were before a change.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, openApp, waitForConfirmation } from './harness.mjs';
import {
  createDesktopHost, invokeInitScriptKeepingSaves, velmoraCommandBuilt, velmoraCommandPath,
} from './desktop-stand-in.mjs';
import { rack } from './workspace-fixtures.mjs';
import { rm, writeFile } from 'node:fs/promises';
import path from 'node:path';

let host = null;
const suite = useBrowserSuite({ onInvoke: (command, args) => host.handler(command, args) });
const skip = velmoraCommandBuilt() ? false : `${velmoraCommandPath} is not built`;

beforeEach(async () => {
  host = await createDesktopHost();
  const stored = await host.run('save_workspace', {
    description: 'Workspace set up',
    state: { racks: [rack({ id: 'rack-1', name: 'DH1-R0001', notes: 'original' }), rack({ id: 'rack-2', name: 'DH1-R0002' })] },
  });
  assert.ok(stored.ok, stored.error);
});
afterEach(async () => {
  await host.dispose();
});

async function openDesktop() {
  const confirm = { answer: true, asked: [] };
  const opened = await openApp(suite, { initScripts: [invokeInitScriptKeepingSaves], confirm });
  return { ...opened, confirm };
}

async function stored() {
  const reply = await host.run('load_workspace');
  assert.ok(reply.ok, reply.error);
  return reply.result.racks;
}

async function toastSays(page, text) {
  await page.waitForFunction((t) => document.getElementById('toast').textContent === t, text);
}

// Opens the panel and waits for its entries: each as [description, its buttons' labels].
async function historyEntries(page, panel, count) {
  if (!(await page.$eval(`${panel} details`, (details) => details.open))) await page.click(`${panel} summary`);
  await page.waitForFunction(([p, n]) => document.querySelectorAll(`${p} .history-entry`).length === n, [panel, count]);
  return page.$$eval(`${panel} .history-entry`, (entries) => entries.map((entry) => [
    entry.querySelector('.history-description').textContent,
    [...entry.querySelectorAll('button')].map((button) => button.textContent),
  ]));
}

async function clickInEntry(page, panel, index, label) {
  await page.locator(`${panel} .history-entry`).nth(index).getByRole('button', { name: label }).click();
}

test('a rack comes back as it was before an edit, and the restore can be undone', { skip }, async () => {
  const { context, page, pageErrors, confirm } = await openDesktop();
  try {
    await page.click('.nav-item[data-view="racks"]');
    await page.click('#rackBrowserList .rack-row[data-rack-id="rack-1"]');
    await page.fill('.rack-notes-field', 'cable tray loose');
    await page.click('.rack-detail-name');
    await toastSays(page, 'Rack notes saved locally.');
    assert.ok(host.calls.includes('save_workspace_changes'), 'the change went to the journal');
    assert.equal((await stored())[0].notes, 'cable tray loose');

    const entries = await historyEntries(page, '#rackHistory', 2);
    assert.deepEqual(entries, [
      ['Notes of DH1-R0001', ['Restore this rack as it was', 'Restore the whole workspace to this point']],
      ['Workspace set up', ['Restore this rack as it was', 'Restore the whole workspace to this point']],
    ]);
    await clickInEntry(page, '#rackHistory', 0, 'Restore this rack as it was');
    await waitForConfirmation(page, confirm, 1);
    assert.match(confirm.asked[0], /^Restore DH1-R0001 as it was just before “Notes of DH1-R0001”\?/);
    await toastSays(page, 'DH1-R0001 restored as it was before “Notes of DH1-R0001”.Undo');
    assert.equal((await stored())[0].notes, 'original');
    assert.equal(await page.inputValue('.rack-notes-field'), 'original');
    // The restore is a change of its own, listed first.
    const after = await historyEntries(page, '#rackHistory', 3);
    assert.equal(after[0][0], 'DH1-R0001 restored as before “Notes of DH1-R0001”');

    await page.click('#toast .toast-action');
    await toastSays(page, 'Restore of DH1-R0001 undone.');
    assert.equal((await stored())[0].notes, 'cable tray loose');
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('a deleted rack comes back in its place from the workspace history', { skip }, async () => {
  const { context, page, pageErrors, confirm } = await openDesktop();
  try {
    await page.click('.nav-item[data-view="racks"]');
    await page.click('#rackBrowserList .rack-row[data-rack-id="rack-2"]');
    await page.click('[data-rack-action="delete-rack"]');
    await waitForConfirmation(page, confirm, 1);
    await toastSays(page, 'DH1-R0002 deleted.Undo');
    assert.deepEqual((await stored()).map((r) => r.id), ['rack-1']);

    await page.click('.nav-item[data-view="transfer"]');
    const entries = await historyEntries(page, '#workspaceHistory', 2);
    assert.deepEqual(entries[0], ['DH1-R0002 deleted', ['Restore this rack as it was', 'Restore the whole workspace to this point']]);
    assert.equal(await page.textContent('#workspaceHistory .history-entry .history-racks'), 'DH1-R0002');
    await clickInEntry(page, '#workspaceHistory', 0, 'Restore this rack as it was');
    await waitForConfirmation(page, confirm, 2);
    await toastSays(page, 'DH1-R0002 restored as it was before “DH1-R0002 deleted”.Undo');
    const racks = await stored();
    assert.deepEqual(racks.map((r) => r.id), ['rack-1', 'rack-2']);
    assert.equal(racks[1].name, 'DH1-R0002');
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('the whole workspace goes back to before a CSV import, after asking', { skip }, async () => {
  const { context, page, pageErrors, confirm } = await openDesktop();
  try {
    await page.click('.nav-item[data-view="transfer"]');
    const csv = 'Record Type,Rack Name,Rack Units,Cabinet Depth mm\r\nRack,IMPORTED-1,42,1200\r\nRack,IMPORTED-2,42,1200\r\n';
    host.overrides.open_text_file = () => ({ ok: true, result: { path: '/tmp/a.csv', name: 'a.csv', content: csv } });
    await page.click('#importCsvButton');
    await page.waitForFunction(() => document.getElementById('importStatus').textContent.includes('2 racks'));
    assert.deepEqual((await stored()).map((r) => r.name), ['DH1-R0001', 'DH1-R0002', 'IMPORTED-1', 'IMPORTED-2']);
    assert.ok(host.calls.includes('write_whole_workspace'), 'the workspace was written whole before the import');

    const entries = await historyEntries(page, '#workspaceHistory', 2);
    assert.deepEqual(entries[0], ['CSV import: 2 racks', ['Restore the whole workspace to this point']]);
    confirm.answer = false;
    await clickInEntry(page, '#workspaceHistory', 0, 'Restore the whole workspace to this point');
    await waitForConfirmation(page, confirm, 1);
    assert.equal((await stored()).length, 4, 'declined: nothing changed');

    confirm.answer = true;
    await clickInEntry(page, '#workspaceHistory', 0, 'Restore the whole workspace to this point');
    await waitForConfirmation(page, confirm, 2);
    await toastSays(page, 'Workspace restored as it was before “CSV import: 2 racks”.Undo');
    assert.deepEqual((await stored()).map((r) => r.name), ['DH1-R0001', 'DH1-R0002']);
    await page.click('#toast .toast-action');
    await toastSays(page, 'Workspace restore undone.');
    assert.deepEqual((await stored()).map((r) => r.name), ['DH1-R0001', 'DH1-R0002', 'IMPORTED-1', 'IMPORTED-2']);
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('a change stored while its files cannot be written is saved, and the storage card says what failed where', { skip }, async () => {
  const { context, page, pageErrors } = await openDesktop();
  try {
    // The backups folder cannot be made: a plain file stands in its place.
    const backups = path.join(host.dataHome, 'com.velmorabusiness.desktop', 'backups');
    await rm(backups, { recursive: true, force: true });
    await writeFile(backups, 'not a folder');
    await page.click('.nav-item[data-view="racks"]');
    await page.click('#rackBrowserList .rack-row[data-rack-id="rack-1"]');
    await page.fill('.rack-notes-field', 'stored all the same');
    await page.click('.rack-detail-name');
    await toastSays(page, 'Rack notes saved locally.');
    assert.equal((await stored())[0].notes, 'stored all the same');
    assert.equal(await page.textContent('#storageEngine'), 'Storage needs attention');
    const detail = await page.textContent('#storageDetail');
    assert.match(detail, /^0 recovery snapshots; changes are saved, but the latest workspace file and a recovery snapshot could not be written \(/);
    assert.ok(detail.includes(backups), detail);
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

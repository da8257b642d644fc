// Desktop mode through a stand-in for the window's command bridge: each command runs the
// real build/velmora-command against a temporary data directory.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, openApp, newPage, waitForStartup } from './harness.mjs';
import {
  createDesktopHost, invokeInitScript, velmoraCommandBuilt, velmoraCommandPath,
} from './desktop-stand-in.mjs';
import { rack, statValues, createRackThroughDialog } from './workspace-fixtures.mjs';

let host = null;
const suite = useBrowserSuite({ onInvoke: (command, args) => host.handler(command, args) });
const skip = velmoraCommandBuilt() ? false : `${velmoraCommandPath} is not built`;

beforeEach(async () => {
  host = await createDesktopHost();
});
afterEach(async () => {
  await host.dispose();
});

function openDesktopApp(options = {}) {
  return openApp(suite, { ...options, initScripts: [invokeInitScript] });
}

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function storedWorkspace() {
  const reply = await host.run('load_workspace');
  assert.ok(reply.ok, reply.error);
  return reply.result;
}

async function storageCard(page) {
  return {
    engine: await page.textContent('#storageEngine'),
    detail: await page.textContent('#storageDetail'),
    installationId: await page.textContent('#installationId'),
  };
}

test('start-up reads the workspace, the application, the storage and the snapshots in order', { skip }, async () => {
  const { context, page, pageErrors, startup } = await openDesktopApp();
  try {
    assert.equal(startup, 'ready');
    assert.deepEqual(host.calls, ['load_workspace', 'application_info', 'desktop_storage_status', 'list_recovery_snapshots']);
    assert.equal((await statValues(page))[2].value, '5 / 42U', 'the sample when nothing is stored');
    assert.equal(await storedWorkspace(), null, 'start-up saves nothing');

    const status = (await host.run('desktop_storage_status')).result;
    assert.deepEqual(await storageCard(page), {
      engine: 'SQLite workspace', detail: '0 recovery snapshots', installationId: status.installationId,
    });
    assert.equal(await page.getAttribute('html', 'data-mode'), 'desktop');
    assert.equal(await page.textContent('#appVersion'), '1.0.0');
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('a change is saved through the host, then the storage card and the recovery list are refreshed', { skip }, async () => {
  const { context, page, pageErrors } = await openDesktopApp();
  try {
    host.calls.length = 0;
    await createRackThroughDialog(page, 'DESKTOP-RACK');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'DESKTOP-RACK created locally.');
    assert.deepEqual(host.calls, ['save_workspace', 'desktop_storage_status', 'list_recovery_snapshots']);
    assert.equal(await page.textContent('#storageDetail'), '1 recovery snapshot');
    assert.deepEqual((await storedWorkspace()).racks.map((r) => r.name), ['DESKTOP-RACK', 'LAB-RACK-01']);

    await page.reload();
    await waitForStartup(page);
    assert.deepEqual(await page.$$eval('#recentRacks .rack-row-name', (n) => n.map((x) => x.textContent)),
      ['DESKTOP-RACK', 'LAB-RACK-01']);
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('a refused save shows the host\'s text and leaves the storage card as it was', { skip }, async () => {
  const { context, page } = await openDesktopApp();
  try {
    const cardBefore = await storageCard(page);
    host.calls.length = 0;
    host.overrides.save_workspace = () => ({ ok: false, error: 'database or disk is full' });

    await page.click('.nav-item[data-view="racks"]');
    await page.click('#view-racks .elevation-block >> nth=0');
    await page.click('#deviceSubmitButton');
    await page.waitForFunction(() => document.getElementById('deviceDialogError').textContent !== '');
    assert.equal(await page.textContent('#deviceDialogError'), 'database or disk is full');
    assert.ok(await page.isVisible('#device-dialog'), 'the dialog stays open');

    assert.deepEqual(host.calls, ['save_workspace'], 'no refresh after a refused save');
    assert.deepEqual(await storageCard(page), cardBefore);
    assert.equal(await storedWorkspace(), null);
  } finally {
    await context.close();
  }
});

test('a failed read is reported with where the data is; the cards still load and no later save replaces the stored workspace', { skip }, async () => {
  assert.ok((await host.run('save_workspace', { state: { racks: [rack({ name: 'SNAPSHOT-RACK' })] } })).ok);
  const { context, page } = await openDesktopApp();
  try {
    host.overrides.load_workspace = () => ({ ok: false, error: 'file is not a database' });
    host.calls.length = 0;
    await page.reload();
    assert.equal(await waitForStartup(page), 'failed');
    const box = await page.textContent('#startupError');
    assert.match(box, /file is not a database/);
    assert.ok(box.includes(`${host.dataHome}/com.velmorabusiness.desktop/velmora.sqlite3`), box);
    // The recovery list and the storage card are the way back, so they load all the same.
    assert.deepEqual(host.calls, ['load_workspace', 'application_info', 'desktop_storage_status', 'list_recovery_snapshots']);
    assert.equal((await storageCard(page)).detail, '1 recovery snapshot');
    assert.equal(await page.$eval('#restoreSnapshotButton', (button) => button.disabled), false);

    await createRackThroughDialog(page, 'AFTER-FAILURE');
    await page.waitForFunction(() => /could not be saved/.test(document.getElementById('toast').textContent));
    assert.ok(!host.calls.includes('save_workspace'), 'no save reaches the host');

    await page.keyboard.press('Escape');
    await page.click('.nav-item[data-view="transfer"]');
    await page.click('#saveBackupButton');
    assert.match(await page.textContent('#backupStatus'), /^Nothing to save yet/);
    assert.ok(!host.calls.includes('save_text_file'), 'the placeholder is never written to a file');
  } finally {
    await context.close();
  }
});

test('nothing stored but snapshots kept: the newest is offered before anything is saved', { skip }, async () => {
  for (const name of ['OLDER-SNAPSHOT', 'NEWEST-SNAPSHOT']) {
    assert.ok((await host.run('save_workspace', { state: { racks: [rack({ name })] } })).ok);
  }
  // The database removed by hand: the snapshots stay in the backups folder.
  host.overrides.load_workspace = () => ({ ok: true, result: null });
  const confirm = { answer: true, asked: [] };
  const { context, page } = await openDesktopApp({ confirm });
  try {
    await page.waitForSelector('#startupError:not([hidden])');
    assert.match(await page.textContent('#startupError'), /No stored workspace was found, but recovery snapshots exist/);
    await createRackThroughDialog(page, 'TYPED-FIRST');
    await page.waitForFunction(() => /Choose first/.test(document.getElementById('toast').textContent));
    assert.ok(!host.calls.includes('save_workspace'), 'the snapshots are not rotated by ordinary changes');
    await page.keyboard.press('Escape');

    await page.click('#startupError button:text("Restore newest snapshot")');
    await page.waitForFunction(() => document.getElementById('startupError').hidden);
    assert.equal(confirm.asked.length, 1, 'the restore was confirmed in the application\'s dialog');
    const stored = (await host.run('list_recovery_snapshots')).result.length;
    assert.equal(stored, 3, 'the restore is saved as a new snapshot');
    delete host.overrides.load_workspace;
    assert.deepEqual((await storedWorkspace()).racks.map((r) => r.name), ['NEWEST-SNAPSHOT']);
  } finally {
    await context.close();
  }
});

test('changes refused before choosing are taken back: after "Start from the sample" the page shows what is stored', { skip }, async () => {
  assert.ok((await host.run('save_workspace', { state: { racks: [rack({ name: 'SNAPSHOT-RACK' })] } })).ok);
  host.overrides.load_workspace = () => ({ ok: true, result: null });
  const { context, page } = await openDesktopApp();
  try {
    await page.waitForSelector('#startupError:not([hidden])');
    const shownRacks = () => page.$$eval('#recentRacks .rack-row-name', (n) => n.map((x) => x.textContent));
    const sampleRacks = await shownRacks();

    await page.click('.nav-item[data-view="racks"]');
    const sampleNotes = await page.inputValue('.rack-notes-field');
    await page.fill('.rack-notes-field', 'TYPED BEFORE CHOOSING');
    await page.click('.rack-detail-name');
    await page.waitForFunction(() => /Rack notes could not be saved: Choose first/.test(document.getElementById('toast').textContent));
    assert.equal(await page.inputValue('.rack-notes-field'), sampleNotes, 'the refused note is not shown');
    await page.click('.nav-item[data-view="overview"]');
    await createRackThroughDialog(page, 'CREATED-BEFORE-CHOOSING');
    await page.waitForFunction(() => /Choose first/.test(document.getElementById('toast').textContent));
    await page.keyboard.press('Escape');
    assert.deepEqual(await shownRacks(), sampleRacks, 'the refused rack is not shown');

    await page.click('#startupError button:text("Start from the sample")');
    await page.click('.nav-item[data-view="racks"]');
    assert.equal(await page.inputValue('.rack-notes-field'), sampleNotes);
    // The next change stores what the page shows, and nothing that was refused.
    await page.fill('.rack-notes-field', 'TYPED AFTER CHOOSING');
    await page.click('.rack-detail-name');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'Rack notes saved locally.');
    delete host.overrides.load_workspace;
    const stored = await storedWorkspace();
    assert.deepEqual(stored.racks.map((r) => r.name).sort(), [...sampleRacks].sort());
    assert.ok(!JSON.stringify(stored).includes('BEFORE CHOOSING'), 'nothing refused went with the later save');
    assert.ok(JSON.stringify(stored).includes('TYPED AFTER CHOOSING'));
  } finally {
    await context.close();
  }
});

test('a save attempted while the stored workspace is still loading cannot replace it', { skip }, async () => {
  const stored = { racks: [rack({ name: 'STORED-RACK' })] };
  assert.ok((await host.run('save_workspace', { state: stored })).ok);
  // Long enough for the dialog to be filled in on a busy machine before the read ends.
  host.overrides.load_workspace = async () => {
    await delay(5000);
    return host.run('load_workspace');
  };
  const { context, page } = await newPage(suite.browser, { initScripts: [invokeInitScript] });
  try {
    await page.goto(suite.server.url);
    assert.equal(await page.getAttribute('html', 'data-startup'), 'loading');
    await createRackThroughDialog(page, 'TYPED-WHILE-LOADING');
    await page.waitForFunction(() => /still loading/.test(document.getElementById('toast').textContent));
    assert.equal(await waitForStartup(page), 'ready');
    assert.ok(!host.calls.includes('save_workspace'));
    assert.deepEqual(await storedWorkspace(), stored);
    assert.deepEqual(await page.$$eval('#recentRacks .rack-row-name', (n) => n.map((x) => x.textContent)),
      ['STORED-RACK']);
  } finally {
    await context.close();
  }
});

test('a failing storage status and application information fall back to their fixed texts', { skip }, async () => {
  host.overrides.desktop_storage_status = () => ({ ok: false, error: 'unable to open database file' });
  host.overrides.application_info = () => ({ ok: false, error: 'no information' });
  const { context, page } = await openDesktopApp();
  try {
    assert.deepEqual(await storageCard(page), {
      engine: 'Storage needs attention', detail: 'Export a CSV before continuing', installationId: 'Unavailable',
    });
    assert.equal(await page.textContent('#appVersion'), '1.0.0');
    assert.equal(await page.textContent('#updateRoute'), 'Private installer', 'release channel "unverified"');
    assert.ok(await page.isHidden('#updateActions'));
  } finally {
    await context.close();
  }
});

test('web-page links ask the host to open the page, and a failure is reported', { skip }, async () => {
  const asked = [];
  host.overrides.open_external_page = (args) => {
    asked.push(args);
    return args.page === 'support' ? { ok: false, error: 'Unknown Velmora page' } : { ok: true, result: null };
  };
  const { context, page } = await openDesktopApp();
  try {
    const popups = [];
    context.on('page', (popup) => popups.push(popup));
    for (const label of ['Website', 'Privacy', 'Terms']) await page.click(`.site-links a:has-text("${label}")`);
    await page.click('.site-links a:has-text("Support")');
    await page.waitForFunction(() => document.getElementById('toast').textContent !== '');
    assert.deepEqual(asked, [{ page: 'product' }, { page: 'privacy' }, { page: 'terms' }, { page: 'support' }]);
    assert.equal(await page.textContent('#toast'),
      'The page could not be opened. Please visit www.orvane-applications.com in your browser.');
    assert.equal(popups.length, 0, 'the window never navigates or opens pages itself');
    assert.equal(new URL(page.url()).pathname, '/');
  } finally {
    await context.close();
  }
});

async function toastSays(page, message) {
  await page.waitForFunction((text) => document.getElementById('toast').firstChild?.textContent === text, message);
}

// Removals and rack edits save joined rack texts: what the host stores follows each change.
test('the sample rack: a device removed and put back, the rack renamed, deleted and put back, each saved once', { skip }, async () => {
  const { context, page, pageErrors } = await openDesktopApp();
  try {
    await page.click('.nav-item[data-view="racks"]');
    const sample = await page.evaluate(async () => JSON.parse(JSON.stringify((await import('/app/store.js')).state)));

    await page.click('.installed-row[data-device-id="dev-02"] .installed-row-text', { button: 'right' });
    await page.click('#context-menu [data-menu-action="remove"]');
    await page.click('#confirmAcceptButton');
    await toastSays(page, 'SRV-001 removed from LAB-RACK-01.');
    assert.deepEqual((await storedWorkspace()).racks[0].devices.map((item) => item.id), ['dev-01', 'dev-03', 'dev-04']);
    await page.click('#toast .toast-action');
    await toastSays(page, 'SRV-001 put back in LAB-RACK-01.');
    assert.deepEqual((await storedWorkspace()).racks[0].devices, sample.racks[0].devices);

    await page.click('[data-rack-action="edit-rack"]');
    await page.fill('#rackForm [name="name"]', 'LAB-RACK-01B');
    await page.click('#rackSubmitButton');
    await toastSays(page, 'LAB-RACK-01B updated locally.');
    assert.equal((await storedWorkspace()).racks[0].name, 'LAB-RACK-01B');

    await page.click('[data-rack-action="delete-rack"]');
    await page.fill('#confirmTypedName', 'LAB-RACK-01B');
    await page.click('#confirmAcceptButton');
    await toastSays(page, 'LAB-RACK-01B deleted.');
    assert.deepEqual(await storedWorkspace(), { racks: [] });
    assert.equal(await page.textContent('#rackDetail h2'), 'Select a rack');
    await page.click('#toast .toast-action');
    await toastSays(page, 'LAB-RACK-01B put back.');
    const stored = await storedWorkspace();
    assert.deepEqual({ ...stored.racks[0], updatedAt: null }, { ...sample.racks[0], name: 'LAB-RACK-01B', updatedAt: null });
    assert.equal(host.calls.filter((command) => command === 'save_workspace').length, 5);
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('an unreadable snapshot is listed with its fault, cannot be chosen, and the others stay restorable', { skip }, async () => {
  assert.ok((await host.run('save_workspace', { state: { racks: [rack({ name: 'GOOD' })] } })).ok);
  const backups = `${host.dataHome}/com.velmorabusiness.desktop/backups`;
  const { writeFile } = await import('node:fs/promises');
  await writeFile(`${backups}/workspace-99999999999999999999.json`, 'not json at all');
  const { context, page } = await openDesktopApp();
  try {
    await page.click('.nav-item[data-view="transfer"]');
    const options = await page.$$eval('#recoverySnapshotList option', (nodes) => nodes.map((node) => ({ text: node.textContent, disabled: node.disabled })));
    assert.equal(options.length, 2);
    assert.match(options[0].text, /^workspace-99999999999999999999\.json · unreadable: /);
    assert.equal(options[0].disabled, true);
    assert.equal(options[1].disabled, false);
    assert.equal(await page.$eval('#recoverySnapshotList', (select) => select.selectedIndex), 1, 'a readable one is chosen');
    assert.equal(await page.$eval('#restoreSnapshotButton', (button) => button.disabled), false);
    assert.match(await page.textContent('#recoveryStatus'), /1 cannot be read/);
  } finally {
    await context.close();
  }
});

// Audit view: the rack choice, the queue and its order, progress, recording results in the
// three modes for devices and blades, moving on, refusals, and redraws after other changes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, saveScreenshot } from './harness.mjs';
import {
  rack, device, readIndexedDb, failingSaves, openAppWith,
} from './workspace-fixtures.mjs';

const suite = useBrowserSuite();
const FORM = '#auditForm';

/** Opens the app (with `workspace` stored first, when given) on the audit view. */
async function openAudit(workspace = null, options = {}) {
  const opened = await openAppWith(suite, workspace, options);
  // A narrow window keeps the navigation in its drawer.
  if (await opened.page.isVisible('#menuButton')) await opened.page.click('#menuButton');
  await opened.page.click('.nav-item[data-view="audit"]');
  return opened;
}

function rackChoice(page) {
  return page.$eval('#auditRackSelect', (select) => ({
    options: [...select.options].map((option) => option.textContent),
    chosen: select.selectedOptions[0]?.textContent,
    disabled: select.disabled,
  }));
}

function queue(page) {
  return page.$$eval('#auditQueue .audit-queue-row', (rows) => rows.map((row) => ({
    status: row.querySelector('.status-badge').textContent,
    title: row.querySelector('strong').textContent,
    meta: row.querySelector('.audit-queue-meta').textContent,
    selected: row.classList.contains('selected'),
  })));
}

async function selectedTitle(page) {
  return page.textContent('#auditQueue .audit-queue-row.selected strong');
}

function progress(page) {
  return page.$$eval('#auditProgress strong, #auditProgress .muted', (nodes) => nodes.map((node) => node.textContent));
}

async function toastSays(page, text) {
  await page.waitForFunction((expected) => document.getElementById('toast').textContent === expected, text);
}

async function clickQueue(page, title) {
  await page.click(`#auditQueue .audit-queue-row:has(strong:text-is("${title}"))`);
}

async function storedRack(page, rackId = 'rack-sample-01') {
  return (await readIndexedDb(page)).racks.find((item) => item.id === rackId);
}

function workspaceOf(...racks) {
  return { racks };
}

test('the sample workspace: rack choice, queue order, first item, progress and expected values', async () => {
  const { page, context, pageErrors } = await openAudit();
  assert.deepEqual(await rackChoice(page), {
    options: ['LAB-RACK-01 · 4 checks'], chosen: 'LAB-RACK-01 · 4 checks', disabled: false,
  });
  assert.deepEqual(await queue(page), [
    { status: 'Pending', title: 'CORE-SW-01', meta: 'U39 · Cisco Nexus 5596UP', selected: true },
    { status: 'Pending', title: 'SRV-001', meta: 'U21 · Dell PowerEdge R660', selected: false },
    { status: 'Pending', title: 'SRV-002', meta: 'U18 · HPE ProLiant DL380 Gen11', selected: false },
    { status: 'Pending', title: 'PDU-B', meta: 'Rear Right rail (0U) · APC Rack PDU 2G', selected: false },
  ]);
  assert.deepEqual(await progress(page), [
    '0 of 4 completed · 0%', '0 matched · 0 need review · 0 not found · 4 pending or partly checked',
  ]);
  assert.equal(await page.textContent('#auditWorkspace .audit-item-head .overtitle'), 'LAB-RACK-01 · U39');
  assert.equal(await page.textContent('#auditWorkspace .audit-item-head h2'), 'CORE-SW-01');
  const expected = await page.$$eval('.audit-expected > div',
    (pairs) => pairs.map((pair) => [pair.querySelector('dt').textContent, pair.querySelector('dd').textContent]));
  assert.deepEqual(expected, [
    ['Asset tag', 'CORE-SW-01'], ['Serial number', 'Not recorded'], ['Hostname', 'lab-core-01'],
    ['Manufacturer', 'Cisco'], ['Model', 'Nexus 5596UP'], ['Position', 'U39'],
    ['Power feed A', 'PDU-A · Outlet 08 · Cable LAB-A-008 · Source Busway A tap-off 01'],
    ['Power feed B', 'PDU-B · Outlet 08 · Cable LAB-B-008 · Source Busway B tap-off 01'],
    ['Equipment notes', 'Example core switch'], ['Rack notes', 'Example rack — safe to edit or delete.'],
  ]);
  assert.equal(await page.$eval(`${FORM} [name="observedStartU"]`, (box) => box.max), '42');
  await saveScreenshot(page, 'audit-view.png');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('a 320 px window: the view falls to one column and nothing overflows sideways', async () => {
  const { page, context } = await openAudit(null, { viewport: { width: 320, height: 700 } });
  assert.equal(await page.isVisible('#auditForm'), true);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 320),
    'the page is no wider than the window');
  const columns = await page.$eval('#auditForm .form-grid',
    (grid) => getComputedStyle(grid).gridTemplateColumns.split(' ').length);
  assert.equal(columns, 1);
  await saveScreenshot(page, 'audit-view-narrow.png');
  await context.close();
});

test('"Confirm all match" on the 0U PDU records the expected values and moves back to the first unchecked item', async () => {
  const { page, context, pageErrors } = await openAudit();
  await clickQueue(page, 'PDU-B');
  assert.equal(await page.$eval('#auditForm input:disabled', (box) => box.value), 'Rear Right rail (0U)');
  assert.deepEqual(await page.$$eval('#auditForm .audit-tick', (ticks) => ticks.map((tick) => tick.textContent)),
    ['Asset tag missing', 'Manufacturer missing', 'Model missing']);
  await page.check('#auditForm .audit-tick:has-text("Asset tag missing") input');
  await page.click('#auditForm button:text-is("Confirm all match")');
  await toastSays(page, 'Device matched. Moving to the next check.');
  const { audit } = (await storedRack(page)).devices.find((item) => item.id === 'dev-04');
  assert.deepEqual({ ...audit, auditedAt: undefined }, {
    status: 'matched', differences: [],
    observedAssetTag: 'PDU-B', observedSerialNumber: '', observedHostname: '', observedManufacturer: 'APC',
    observedModel: 'Rack PDU 2G', observedStartU: 0,
    observedPowerAPDU: '', observedPowerAOutlet: '', observedPowerACableLabel: '', observedPowerASupplySource: '',
    observedPowerBPDU: '', observedPowerBOutlet: '', observedPowerBCableLabel: '', observedPowerBSupplySource: '',
    missingFields: [], notes: '', auditedAt: undefined,
  });
  assert.match(audit.auditedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(await selectedTitle(page), 'CORE-SW-01');
  assert.equal((await queue(page))[3].status, 'Matched');
  assert.equal((await progress(page))[0], '1 of 4 completed · 25%');
  assert.equal(await page.getAttribute('#auditProgress .progress-bar', 'style'), 'width: 25%');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

// Each case records SRV-001 (asset tag SRV-001, no serial number) from the values typed.
const RECORDING_CASES = [
  {
    name: 'only the hostname typed, equal to the expected one: partly checked, still pending',
    fill: { observedHostname: 'LAB-ESX-01' },
    action: 'Save observed & next',
    toast: 'Checked values saved; unchecked fields remain pending.',
    audit: { status: 'partial', differences: [], observedHostname: 'LAB-ESX-01', missingFields: [] },
    badge: 'Partly checked',
    progress: '0 of 4 completed · 0%',
  },
  {
    name: 'the asset tag ticked missing while a value is typed: blanked and a difference',
    fill: { observedAssetTag: 'SRV-001', observedHostname: 'lab-esx-01' },
    tick: 'Asset tag missing',
    action: 'Save observed & next',
    toast: 'Needs review: Asset tag.',
    audit: { status: 'difference', differences: ['Asset tag'], observedAssetTag: '', missingFields: ['observedAssetTag'] },
    badge: 'Needs review',
    banner: 'The following fields do not match: Asset tag.',
    progress: '1 of 4 completed · 25%',
  },
  {
    name: '"Not found" keeps the typed values with no differences',
    fill: { observedAssetTag: 'SRV-009', observedStartU: '30', notes: '  Empty slot  ' },
    action: 'Not found',
    toast: 'Device marked as not found.',
    audit: { status: 'notFound', differences: [], observedAssetTag: 'SRV-009', observedStartU: 30, notes: 'Empty slot' },
    badge: 'Not found',
    progress: '1 of 4 completed · 25%',
  },
  {
    name: 'a wrong start unit and a power feed found where none was planned',
    fill: { observedAssetTag: 'srv-001', observedStartU: '22', observedPowerAPDU: 'PDU-A' },
    action: 'Save observed & next',
    toast: 'Needs review: Starting U, Power A PDU.',
    audit: { status: 'difference', differences: ['Starting U', 'Power A PDU'], observedStartU: 22 },
    badge: 'Needs review',
    banner: 'The following fields do not match: Starting U, Power A PDU.',
    progress: '1 of 4 completed · 25%',
  },
];

for (const item of RECORDING_CASES) {
  test(`recording: ${item.name}`, async () => {
    const { page, context, pageErrors } = await openAudit();
    await clickQueue(page, 'SRV-001');
    for (const [name, value] of Object.entries(item.fill)) await page.fill(`${FORM} [name="${name}"]`, value);
    if (item.tick) await page.check(`#auditForm .audit-tick:has-text("${item.tick}") input`);
    await page.click(`#auditForm button:text-is("${item.action}")`);
    await toastSays(page, item.toast);
    const { audit } = (await storedRack(page)).devices.find((entry) => entry.id === 'dev-02');
    for (const [key, value] of Object.entries(item.audit)) assert.deepEqual(audit[key], value, key);
    assert.equal(await selectedTitle(page), 'SRV-002', 'moves on to the next unchecked item');
    assert.equal((await queue(page))[1].status, item.badge);
    assert.equal((await progress(page))[0], item.progress);

    await clickQueue(page, 'SRV-001');
    assert.equal(await page.textContent('#auditWorkspace .audit-item-head .status-badge'), item.badge);
    const banner = await page.$('#auditWorkspace .difference-banner p');
    assert.equal(banner ? await banner.textContent() : undefined, item.banner);
    // The form shows the stored result, so recording again carries it forward.
    for (const [name, value] of Object.entries(item.fill)) {
      const shown = await page.inputValue(`${FORM} [name="${name}"]`);
      assert.equal(shown, item.tick && name === 'observedAssetTag' ? '' : value.trim(), name);
    }
    assert.deepEqual(pageErrors, []);
    await context.close();
  });
}

test('Enter in a box submits; a start unit outside the rack is refused on that path only', async () => {
  const { page, context } = await openAudit();
  await clickQueue(page, 'SRV-001');
  for (const refused of ['43', '0', '21.5']) {
    await page.fill(`${FORM} [name="observedStartU"]`, refused);
    await page.press(`${FORM} [name="observedAssetTag"]`, 'Enter');
    assert.equal(await page.$eval(`${FORM} [name="observedStartU"]`, (box) => box.validity.valid), false, refused);
    assert.equal(await readIndexedDb(page), null, `nothing recorded with start unit ${refused}`);
  }
  await page.fill(`${FORM} [name="observedStartU"]`, '21');
  await page.fill(`${FORM} [name="observedAssetTag"]`, 'SRV-001');
  await page.press(`${FORM} [name="observedAssetTag"]`, 'Enter');
  await toastSays(page, 'Checked values saved; unchecked fields remain pending.');

  await clickQueue(page, 'SRV-002');
  await page.fill(`${FORM} [name="observedStartU"]`, '99');
  await page.click('#auditForm button:text-is("Not found")');
  await toastSays(page, 'Device marked as not found.');
  const stored = await storedRack(page);
  assert.equal(stored.devices.find((item) => item.id === 'dev-03').audit.observedStartU, 99);
  await context.close();
});

test('when every item has a final status, recording one keeps it selected', async () => {
  const done = (status) => ({ status, differences: [], missingFields: [], notes: '', auditedAt: '2026-01-01T00:00:00.000Z' });
  const workspace = workspaceOf(rack({
    devices: [
      device({ id: 'a', assetTag: 'A-1', startU: 10, audit: done('matched') }),
      device({ id: 'b', assetTag: 'B-1', startU: 5, audit: done('notFound') }),
    ],
  }));
  const { page, context } = await openAudit(workspace);
  assert.equal(await selectedTitle(page), 'A-1', 'with no open item the first is selected');
  await clickQueue(page, 'B-1');
  await page.click('#auditForm button:text-is("Confirm all match")');
  await toastSays(page, 'Device matched. Moving to the next check.');
  assert.equal(await selectedTitle(page), 'B-1');
  assert.equal((await progress(page))[0], '2 of 2 completed · 100%');
  await context.close();
});

test('a partly checked item is picked when nothing is unchecked', async () => {
  const partial = { status: 'partial', observedSerialNumber: 'S-1', missingFields: [] };
  const workspace = workspaceOf(rack({
    devices: [
      device({ id: 'a', assetTag: 'A-1', startU: 10, audit: { status: 'matched' } }),
      device({ id: 'b', assetTag: 'B-1', startU: 5, audit: partial }),
    ],
  }));
  const { page, context } = await openAudit(workspace);
  assert.equal(await selectedTitle(page), 'B-1');
  assert.equal(await page.inputValue(`${FORM} [name="observedSerialNumber"]`), 'S-1');
  await context.close();
});

test('blades are audited on their own, beneath their chassis', async () => {
  const chassis = device({
    id: 'chassis', assetTag: 'CH-1', model: 'Synergy 12000', category: 'bladeChassis', heightU: 10, startU: 10,
    blades: [
      { id: 'b1', slot: 'A1', assetTag: 'BLD-001', serialNumber: 'SER-001', manufacturer: 'HPE', model: 'SY480' },
      { id: 'b2', slot: 'A2', manufacturer: 'HPE', model: 'SY480' },
    ],
  });
  const workspace = workspaceOf(rack({ devices: [chassis, device({ id: 'top', assetTag: 'TOP-1', startU: 30 })] }));
  const { page, context, pageErrors } = await openAudit(workspace);
  assert.deepEqual((await rackChoice(page)).options, ['TEST-RACK-01 · 4 checks']);
  assert.deepEqual((await queue(page)).map(({ title, meta }) => [title, meta]), [
    ['TOP-1', 'U30 · Maker Model 1'],
    ['CH-1', 'U10 · Maker Synergy 12000'],
    ['Blade A1 · BLD-001', 'CH-1 · HPE SY480'],
    ['Blade A2 · SY480', 'CH-1 · HPE SY480'],
  ]);
  await clickQueue(page, 'Blade A1 · BLD-001');
  assert.equal(await page.textContent('#auditWorkspace .audit-item-head .overtitle'), 'TEST-RACK-01 · CH-1 · blade slot A1');
  assert.equal(await page.textContent('.audit-parent strong'), 'CH-1 · U10');
  await page.fill(`${FORM} [name="observedSlot"]`, 'A2');
  await page.fill(`${FORM} [name="observedSerialNumber"]`, 'ser-001');
  await page.click('#auditForm button:text-is("Save observed & next")');
  await toastSays(page, 'Blade needs review: Blade slot.');
  let stored = await storedRack(page, 'rack-test-01');
  const storedChassis = stored.devices.find((item) => item.id === 'chassis');
  assert.deepEqual(Object.keys(storedChassis.blades[0].audit), [
    'status', 'differences', 'observedSlot', 'observedAssetTag', 'observedSerialNumber', 'observedHostname',
    'observedManufacturer', 'observedModel', 'missingFields', 'notes', 'auditedAt',
  ]);
  assert.deepEqual(storedChassis.blades[0].audit.differences, ['Blade slot']);
  assert.equal(storedChassis.audit, undefined, 'the chassis keeps no result of its own');
  assert.equal(await selectedTitle(page), 'Blade A2 · SY480');
  assert.equal(await page.textContent('#auditWorkspace .audit-item-head h2'), 'HPE SY480');

  await page.click('#auditForm button:text-is("Confirm all match")');
  await toastSays(page, 'Blade matched. Moving to the next check.');
  stored = await storedRack(page, 'rack-test-01');
  assert.equal(stored.devices.find((item) => item.id === 'chassis').blades[1].audit.observedSlot, 'A2');
  await clickQueue(page, 'Blade A1 · BLD-001');
  assert.equal(await page.textContent('.difference-banner strong'), 'Check this blade again before export');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('rack choice: sorted by name, singular check, and choosing one starts at its first item', async () => {
  const workspace = workspaceOf(
    rack({ id: 'r-z', name: 'ZULU', devices: [] }),
    rack({ id: 'r-a', name: 'alpha', devices: [device({ id: 'x', assetTag: 'X-1' })] }),
  );
  const { page, context } = await openAudit(workspace);
  assert.deepEqual(await rackChoice(page), {
    options: ['alpha · 1 check', 'ZULU · 0 checks'], chosen: 'ZULU · 0 checks', disabled: false,
  });
  assert.equal(await page.textContent('#auditQueue'),
    'This rack has no expected devices. Use “Add unexpected device” if equipment is found.');
  assert.equal(await page.textContent('#auditWorkspace h2'), 'Nothing to audit yet');
  await page.selectOption('#auditRackSelect', 'r-a');
  assert.equal(await selectedTitle(page), 'X-1');
  assert.equal((await progress(page))[0], '0 of 1 completed · 0%');
  await context.close();
});

test('with no racks the choice and the add button are disabled', async () => {
  const { page, context, pageErrors } = await openAudit(workspaceOf());
  assert.deepEqual(await rackChoice(page), { options: ['No racks available'], chosen: 'No racks available', disabled: true });
  assert.equal(await page.isDisabled('#auditAddDeviceButton'), true);
  assert.deepEqual(await progress(page), ['No rack selected', 'Import or create a rack first.']);
  assert.equal(await page.textContent('#auditQueue'), 'No devices to audit.');
  assert.equal(await page.textContent('#auditWorkspace h2'), 'No rack inventory');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('an unexpected device is added to the audited rack and queued as pending at its unit', async () => {
  const { page, context } = await openAudit();
  await page.click('#auditAddDeviceButton');
  await page.waitForFunction(() => document.getElementById('device-dialog').open);
  await page.fill('#deviceForm [name="assetTag"]', 'FOUND-1');
  await page.fill('#deviceForm [name="manufacturer"]', 'Dell');
  await page.fill('#deviceForm [name="model"]', 'R650');
  await page.fill('#deviceForm [name="startU"]', '30');
  await page.fill('#deviceForm [name="depthMM"]', '700');
  await page.click('#deviceSubmitButton');
  await page.waitForFunction(() => !document.getElementById('device-dialog').open);
  assert.deepEqual((await queue(page)).map(({ title, status }) => [title, status]), [
    ['CORE-SW-01', 'Pending'], ['FOUND-1', 'Pending'], ['SRV-001', 'Pending'], ['SRV-002', 'Pending'], ['PDU-B', 'Pending'],
  ]);
  assert.equal((await rackChoice(page)).chosen, 'LAB-RACK-01 · 5 checks');
  const added = (await storedRack(page)).devices.find((item) => item.assetTag === 'FOUND-1');
  assert.equal(added.audit, undefined);
  await context.close();
});

test('changed rack notes show in the audit view at once', async () => {
  const { page, context } = await openAudit();
  await page.click('.nav-item[data-view="racks"]');
  await page.fill('.rack-notes-field', 'Cage 4, key at desk');
  await page.click('.rack-detail-head h2');
  await toastSays(page, 'Rack notes saved locally.');
  await page.click('.nav-item[data-view="audit"]');
  const notes = await page.$$eval('.audit-expected > div',
    (pairs) => pairs.find((pair) => pair.querySelector('dt').textContent === 'Rack notes').querySelector('dd').textContent);
  assert.equal(notes, 'Cage 4, key at desk');
  await context.close();
});

test('an item removed since drawing records nothing and says so', async () => {
  const { page, context } = await openAudit();
  await clickQueue(page, 'SRV-002');
  await page.evaluate(async () => {
    const { state } = await import('/app/storage.js');
    state.racks[0].devices = state.racks[0].devices.filter((item) => item.id !== 'dev-03');
  });
  await page.click('#auditForm button:text-is("Not found")');
  await toastSays(page, 'That audit item is no longer available.');
  assert.equal(await readIndexedDb(page), null);
  await context.close();
});

test('a failed save keeps the result in memory, stays on the item and says why', async () => {
  const { page, context } = await openAudit(null, { initScripts: [failingSaves] });
  await page.evaluate(() => { window.failSaves = true; });
  await clickQueue(page, 'SRV-001');
  await page.click('#auditForm button:text-is("Confirm all match")');
  await toastSays(page, 'The audit result could not be saved: The disk is full.');
  assert.equal(await selectedTitle(page), 'SRV-001');
  assert.equal((await queue(page))[1].status, 'Matched');
  await page.evaluate(() => { window.failSaves = false; });
  await page.click('#auditForm button:text-is("Confirm all match")');
  await toastSays(page, 'Device matched. Moving to the next check.');
  assert.equal((await storedRack(page)).devices.find((item) => item.id === 'dev-02').audit.status, 'matched');
  await context.close();
});

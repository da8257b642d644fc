// Device dialog: defaults, visibility, every refusal in the error line, 0U PDUs, blades,
// and edits that keep what the dialog does not show.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, saveScreenshot } from './harness.mjs';
import {
  rack, device, readIndexedDb, failingSaves, openRacksView,
} from './workspace-fixtures.mjs';

const suite = useBrowserSuite();
const FORM = '#deviceForm';

function openRacks(workspace, options = {}) {
  return openRacksView(suite, workspace, options);
}

async function openAdd(page) {
  await page.click('.rack-detail-head [data-rack-action="add-device"]');
  await page.waitForFunction(() => document.getElementById('device-dialog').open);
}

async function openEdit(page, deviceId) {
  await page.click(`.installed-edit[data-device-id="${deviceId}"]`);
  await page.waitForFunction(() => document.getElementById('device-dialog').open);
}

/** Fills fields by name: text and number inputs by value, choices by option value. */
async function fillDevice(page, values) {
  for (const [name, value] of Object.entries(values)) {
    const selector = `${FORM} [name="${name}"]`;
    if (await page.$eval(selector, (node) => node.tagName === 'SELECT')) await page.selectOption(selector, value);
    else await page.fill(selector, value);
  }
}

async function submit(page) {
  await page.click('#deviceSubmitButton');
}

async function savedAndClosed(page) {
  await page.waitForFunction(() => !document.getElementById('device-dialog').open);
  return readIndexedDb(page);
}

async function errorLine(page) {
  return page.textContent('#deviceDialogError');
}

async function addBladeRow(page, slot) {
  await page.click('#addBladeButton');
  const rows = page.locator('#bladeRows .blade-row');
  await rows.last().locator('[data-blade-field="slot"]').fill(slot);
}

const sampleRack = (stored) => stored.racks.find((item) => item.id === 'rack-sample-01');

test('adding with the defaults stores a front 1 U server at U1 with empty optional values', async () => {
  const { page, context, pageErrors } = await openRacks();
  await openAdd(page);
  assert.equal(await page.textContent('#deviceDialogTitle'), 'Add device');
  assert.equal(await page.textContent('#deviceSubmitButton'), 'Add device');
  await page.waitForFunction(() => document.activeElement?.name === 'assetTag');
  assert.equal(await page.isVisible('#pduMountingSection'), false);
  assert.equal(await page.isVisible('#bladeSection'), false);
  assert.deepEqual(await page.$eval(FORM, (f) => [f.category.value, f.side.value, f.mountingStyle.value,
    f.railPosition.value, f.heightU.value, f.startU.value]), ['server', 'Front', 'rack', 'Left', '1', '1']);
  await saveScreenshot(page, 'device-dialog.png');

  await fillDevice(page, { manufacturer: ' Dell ', model: 'PowerEdge R650', depthMM: '750' });
  await submit(page);
  const stored = sampleRack(await savedAndClosed(page));
  const added = stored.devices[4];
  assert.match(added.id, /^device-[0-9a-f-]{36}$/);
  assert.deepEqual({ ...added, id: '' }, {
    id: '', assetTag: '', serialNumber: '', hostname: '', manufacturer: 'Dell', model: 'PowerEdge R650',
    productNumber: '', partNumber: '', notes: '',
    powerAPDU: '', powerAOutlet: '', powerACableLabel: '', powerASupplySource: '',
    powerBPDU: '', powerBOutlet: '', powerBCableLabel: '', powerBSupplySource: '',
    category: 'server', side: 'Front', mountingStyle: 'rack', railPosition: 'Left',
    heightU: 1, startU: 1, depthMM: 750, weightKG: null, maximumPowerWatts: null, numberOfPSUs: null,
    specSourceTitle: '', specSourceURL: '', blades: [],
  });
  assert.equal(await page.textContent('#toast'), 'PowerEdge R650 added in LAB-RACK-01.');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('every refusal stays in the error line and changes nothing', async () => {
  const { page, context } = await openRacks();
  const base = { manufacturer: 'Dell', model: 'R650', depthMM: '700' };
  const cases = [
    { values: { startU: '42', heightU: '2' }, message: 'The device would extend beyond U42.' },
    { values: { startU: '40', heightU: '1' }, message: 'This position overlaps CORE-SW-01 at U39.' },
    { values: { startU: '17', heightU: '2' }, message: 'This position overlaps SRV-002 at U18.' },
    { values: { category: 'bladeChassis' }, blades: ['A1', 'a1'], message: 'Blade slot a1 is already occupied.' },
    { values: { category: 'bladeChassis' }, blades: ['A1', ' '], message: 'Blade 2 requires a slot or bay.' },
    {
      values: { category: 'server' },
      blades: ['A1'],
      message: 'Remove the blade entries or set the equipment category to Blade / modular chassis.',
    },
  ];
  for (const { values, blades = [], message } of cases) {
    await openAdd(page);
    await fillDevice(page, { ...base, ...values });
    if (blades.length > 0) {
      // The blade section is only shown for a chassis; rows typed there stay when the category changes.
      await page.selectOption(`${FORM} [name="category"]`, 'bladeChassis');
      for (const slot of blades) await addBladeRow(page, slot);
      await page.selectOption(`${FORM} [name="category"]`, values.category);
    }
    await submit(page);
    await page.waitForFunction(() => document.getElementById('deviceDialogError').textContent !== '');
    assert.equal(await errorLine(page), message);
    assert.equal(await page.$eval('#device-dialog', (d) => d.open), true);
    await page.click('#device-dialog .dialog-cancel');
  }
  assert.equal(await readIndexedDb(page), null);

  // The same units on the other face are free.
  await openAdd(page);
  await fillDevice(page, { ...base, startU: '40', side: 'Rear' });
  await submit(page);
  assert.equal(sampleRack(await savedAndClosed(page)).devices.length, 5);
  await context.close();
});

test('a device removed while its dialog is open, and a refused save, are reported in the error line', async () => {
  const { page, context } = await openRacks(null, { initScripts: [failingSaves] });
  await openEdit(page, 'dev-02');
  await page.evaluate(async () => {
    const { state } = await import('/app/storage.js');
    state.racks[0].devices = state.racks[0].devices.filter((item) => item.id !== 'dev-02');
  });
  await submit(page);
  await page.waitForFunction(() => document.getElementById('deviceDialogError').textContent !== '');
  assert.equal(await errorLine(page), 'This device is no longer available. Close and reopen the rack.');
  await page.click('#device-dialog .dialog-close');

  // Opening it again, from a stale button or menu, gives a toast instead of the dialog.
  await page.evaluate(async () => {
    const { openDeviceDialog } = await import('/app/device-dialog.js');
    openDeviceDialog('rack-sample-01', 'dev-02');
  });
  assert.equal(await page.textContent('#toast'), 'That device is no longer available.');
  assert.equal(await page.$eval('#device-dialog', (d) => d.open), false);

  // Adding while storage refuses: the text shows, and submitting again does not add a second copy.
  await page.evaluate(() => { window.failSaves = true; });
  await openAdd(page);
  await fillDevice(page, { manufacturer: 'Dell', model: 'R650', depthMM: '700', startU: '5' });
  await submit(page);
  await page.waitForFunction(() => document.getElementById('deviceDialogError').textContent !== '');
  assert.equal(await errorLine(page), 'The disk is full.');
  await page.evaluate(() => { window.failSaves = false; });
  await submit(page);
  const devices = sampleRack(await savedAndClosed(page)).devices;
  assert.deepEqual(devices.map((item) => item.model), ['Nexus 5596UP', 'ProLiant DL380 Gen11', 'Rack PDU 2G', 'R650']);
  assert.equal(await page.textContent('#toast'), 'R650 added in LAB-RACK-01.');
  await context.close();
});

test('a 0U PDU is stored with no units and its rail; switching it to a server takes the unit fields', async () => {
  const { page, context } = await openRacks();
  await openAdd(page);
  await fillDevice(page, { assetTag: 'PDU-A', manufacturer: 'APC', model: 'AP8868', depthMM: '60', startU: '7', heightU: '3' });
  await page.selectOption(`${FORM} [name="category"]`, 'pdu');
  assert.equal(await page.isVisible('#pduMountingSection'), true);
  assert.equal(await page.isVisible('#railPositionField'), false);
  assert.equal(await page.textContent('#pduMountingHint'), 'A horizontal PDU occupies normal rack units.');
  await page.selectOption(`${FORM} [name="mountingStyle"]`, 'zeroU');
  assert.equal(await page.isVisible('#railPositionField'), true);
  assert.equal(await page.isVisible(`${FORM} [name="startU"]`), false);
  assert.equal(await page.textContent('#pduMountingHint'),
    'A vertical 0U PDU is shown on the selected side rail and does not consume rack units.');
  await fillDevice(page, { railPosition: 'Right', side: 'Rear' });
  await submit(page);
  let stored = sampleRack(await savedAndClosed(page));
  let pdu = stored.devices.find((item) => item.assetTag === 'PDU-A');
  assert.deepEqual([pdu.category, pdu.mountingStyle, pdu.railPosition, pdu.side, pdu.heightU, pdu.startU],
    ['pdu', 'zeroU', 'Right', 'Rear', 0, 0]);

  // Saving it again untouched succeeds.
  await page.click('.face-button[data-face="Rear"]');
  await openEdit(page, pdu.id);
  assert.equal(await page.textContent('#deviceSubmitButton'), 'Save changes');
  await submit(page);
  stored = sampleRack(await savedAndClosed(page));
  assert.equal(await page.textContent('#toast'), 'PDU-A updated in LAB-RACK-01.');

  // As a server it is rack-mounted at the shown units.
  await openEdit(page, pdu.id);
  await page.selectOption(`${FORM} [name="category"]`, 'server');
  await fillDevice(page, { startU: '10', heightU: '1' });
  await submit(page);
  stored = sampleRack(await savedAndClosed(page));
  pdu = stored.devices.find((item) => item.assetTag === 'PDU-A');
  assert.deepEqual([pdu.category, pdu.mountingStyle, pdu.heightU, pdu.startU], ['server', 'rack', 1, 10]);
  await context.close();
});

test('editing keeps the audit, blade audits and unshown members; unknown categories show as Other', async () => {
  const audit = { status: 'matched', differences: [], notes: 'ok', auditedAt: '2026-02-01T00:00:00.000Z' };
  const chassis = device({
    id: 'chassis', assetTag: 'CHASSIS-1', category: 'bladeChassis', heightU: 10, startU: 10, audit,
    powerConnections: 'PDU-A:12; PDU-B/08', colour: 'blue',
    blades: [{ id: 'blade-1', slot: '1', model: 'B480', audit: { status: 'notFound' } }],
  });
  const router = device({ id: 'router', assetTag: 'RTR-1', category: 'router', startU: 30, side: 'REAR' });
  const { page, context } = await openRacks({ racks: [rack({ devices: [chassis, router] })] });

  await openEdit(page, 'chassis');
  assert.equal(await page.isVisible('#bladeSection'), true);
  assert.equal(await page.inputValue('#bladeRows [data-blade-field="slot"]'), '1');
  assert.ok((await page.locator('#bladeRows .blade-remove').boundingBox()).height >= 42, 'a text button is 42 px tall');
  // Feeds held only in the combined field open split into A and B.
  assert.deepEqual(await page.$eval(FORM, (f) => [f.powerAPDU.value, f.powerAOutlet.value, f.powerBPDU.value, f.powerBOutlet.value]),
    ['PDU-A', '12', 'PDU-B', '08']);
  await page.fill('#bladeRows [data-blade-field="slot"]', 'A1');
  await addBladeRow(page, 'A2');
  await fillDevice(page, { hostname: 'chassis-01' });
  await submit(page);
  let stored = (await savedAndClosed(page)).racks[0];
  let saved = stored.devices[0];
  assert.deepEqual(saved.audit, audit);
  assert.equal(saved.colour, 'blue');
  assert.equal(saved.powerConnections, 'PDU-A:12; PDU-B/08');
  assert.equal(saved.hostname, 'chassis-01');
  assert.deepEqual(saved.blades.map((blade) => [blade.id, blade.slot, blade.audit?.status]),
    [['blade-1', 'A1', 'notFound'], [saved.blades[1].id, 'A2', undefined]]);
  assert.equal(await page.textContent('.installed-row .installed-row-meta'),
    'Maker Model 1 · Front · U10 · 2 blades');

  // A chassis that still holds blades cannot become a server until the rows are removed.
  await openEdit(page, 'chassis');
  await page.selectOption(`${FORM} [name="category"]`, 'server');
  await submit(page);
  await page.waitForFunction(() => document.getElementById('deviceDialogError').textContent !== '');
  assert.equal(await errorLine(page),
    'Remove the blade entries or set the equipment category to Blade / modular chassis.');
  await page.selectOption(`${FORM} [name="category"]`, 'bladeChassis');
  await page.click('#bladeRows .blade-remove >> nth=0');
  assert.equal(await page.textContent('#bladeRows .blade-row strong'), 'Blade 1');
  await page.click('#bladeRows .blade-remove');
  assert.equal(await page.textContent('#bladeRows'), 'No blades recorded in this chassis.');
  await page.selectOption(`${FORM} [name="category"]`, 'server');
  await submit(page);
  saved = (await savedAndClosed(page)).racks[0].devices[0];
  assert.deepEqual([saved.category, saved.blades, saved.audit], ['server', [], audit]);

  // An unknown category shows as Other and a side of "REAR" as Rear; cancelling stores nothing.
  await page.click('.face-button[data-face="Rear"]');
  await openEdit(page, 'router');
  assert.deepEqual(await page.$eval(FORM, (f) => [f.category.value, f.side.value]), ['other', 'Rear']);
  await page.click('#device-dialog .dialog-cancel');
  assert.equal((await readIndexedDb(page)).racks[0].devices[1].category, 'router');
  await openEdit(page, 'router');
  await submit(page);
  stored = (await savedAndClosed(page)).racks[0];
  assert.deepEqual([stored.devices[1].category, stored.devices[1].side], ['other', 'Rear']);
  await context.close();
});

test('optional numbers store 0 as 0 and empty as null; a new device after an edit has no spec source', async () => {
  const sourced = device({ id: 'sourced', specSourceTitle: 'Maker sheet', specSourceURL: 'https://example.test/sheet' });
  const { page, context } = await openRacks({ racks: [rack({ devices: [sourced] })] });
  await openEdit(page, 'sourced');
  await fillDevice(page, { weightKG: '0', maximumPowerWatts: '', numberOfPSUs: '2' });
  await submit(page);
  let saved = (await savedAndClosed(page)).racks[0].devices[0];
  assert.deepEqual([saved.weightKG, saved.maximumPowerWatts, saved.numberOfPSUs], [0, null, 2]);
  assert.equal(saved.specSourceTitle, 'Maker sheet');

  await openAdd(page);
  await fillDevice(page, { manufacturer: 'HPE', model: 'DL360', depthMM: '700', startU: '2', weightKG: '12.5' });
  await submit(page);
  saved = (await savedAndClosed(page)).racks[0].devices[1];
  assert.deepEqual([saved.specSourceTitle, saved.specSourceURL, saved.weightKG], ['', '', 12.5]);
  await context.close();
});

// The audit view as used on site: a keyboard-wedge scanner typing the next code while the
// last result is still being stored (browser mode and the desktop bridge), where the caret
// and the page land after each record, and a queue too long for the page.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, openApp } from './harness.mjs';
import {
  rack, device, readIndexedDb, openAppWith, slowSaves, lateFailingSaves,
} from './workspace-fixtures.mjs';
import { createDesktopHost, invokeInitScript, velmoraCommandBuilt, velmoraCommandPath } from './desktop-stand-in.mjs';

let host = null;
const suite = useBrowserSuite({ onInvoke: (command, args) => host.handler(command, args) });
const skipDesktop = velmoraCommandBuilt() ? false : `${velmoraCommandPath} is not built`;

beforeEach(async () => {
  host = await createDesktopHost();
});
afterEach(async () => {
  await host.dispose();
});

// A rack with a blade chassis: queue order TOP-1, CH-1, its four blades, then LOW-1.
const BLADES = ['A1', 'A2', 'A3', 'A4'].map((slot, index) => ({
  id: `b${index + 1}`, slot, assetTag: `BLD-00${index + 1}`, serialNumber: `SER-${slot}`, manufacturer: 'HPE', model: 'SY480',
}));
const chassisRack = rack({
  devices: [
    device({ id: 'top', assetTag: 'TOP-1', startU: 30 }),
    device({
      id: 'chassis', assetTag: 'CH-1', model: 'Synergy 12000', category: 'bladeChassis', heightU: 10, startU: 10, blades: BLADES,
    }),
    device({ id: 'low', assetTag: 'LOW-1', startU: 2 }),
  ],
});
const SCANS = ['TOP-1', 'CH-1', 'BLD-001', 'BLD-002', 'BLD-003', 'BLD-004', 'LOW-1'];
// Pauses after each Enter, all shorter than the save.
const GAPS = [20, 150, 35, 80, 20, 120, 60];

async function toAuditByKeyboard(page) {
  if (await page.isVisible('#menuButton')) await page.click('#menuButton');
  await page.click('.nav-item[data-view="audit"]');
  // Keyboard only from here: Tab to the first observed box.
  for (let step = 0; step < 60; step += 1) {
    if (await page.evaluate(() => document.activeElement?.name === 'observedAssetTag')) return;
    await page.keyboard.press('Tab');
  }
  assert.fail('Tab never reached "Observed asset tag"');
}

/** Types each code at 5 ms a key, then Enter, the next code following after its gap. */
async function scanAll(page) {
  for (const [index, code] of SCANS.entries()) {
    await page.keyboard.type(code, { delay: 5 });
    await page.keyboard.press('Enter');
    await page.waitForTimeout(GAPS[index]);
  }
}

/** Each item's recorded asset tag, slot and status, in queue order of SCANS. */
function recorded(workspace) {
  const stored = workspace.racks.find((item) => item.id === 'rack-test-01');
  const byId = Object.fromEntries(stored.devices.map((item) => [item.id, item]));
  const results = [byId.top.audit, byId.chassis.audit, ...byId.chassis.blades.map((blade) => blade.audit), byId.low.audit];
  return results.map((audit) => audit && {
    tag: audit.observedAssetTag, slot: audit.observedSlot, status: audit.status,
  });
}

const EXPECTED = SCANS.map((tag, index) => ({
  tag, slot: index >= 2 && index < 6 ? '' : undefined, status: 'partial',
}));

async function waitForAllRecorded(page) {
  await page.waitForFunction((count) => document.querySelectorAll('#auditQueue .status-badge.partial').length === count,
    SCANS.length, { timeout: 10000 });
}

test('a scanner typing through slow saves: every code is recorded against its own item (browser mode)', async () => {
  const { page, context, pageErrors } = await openAppWith(suite, { racks: [chassisRack] }, { initScripts: [slowSaves] });
  await page.evaluate(() => { window.saveDelay = 300; });
  await toAuditByKeyboard(page);
  await scanAll(page);
  await waitForAllRecorded(page);
  assert.deepEqual(recorded(await readIndexedDb(page)), EXPECTED);
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('a scanner typing through slow saves: every code is recorded against its own item (desktop bridge)', { skip: skipDesktop }, async () => {
  const stored = await host.run('save_workspace', { state: { racks: [chassisRack] } });
  assert.ok(stored.ok, stored.error);
  host.overrides.save_workspace = async (args) => {
    await new Promise((resolve) => setTimeout(resolve, 300));
    return host.run('save_workspace', args);
  };
  const { page, context, pageErrors } = await openApp(suite, { initScripts: [invokeInitScript] });
  await toAuditByKeyboard(page);
  await scanAll(page);
  await waitForAllRecorded(page);
  const reply = await host.run('load_workspace');
  assert.deepEqual(recorded(reply.result), EXPECTED);
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('a failed save drops the keys typed meanwhile instead of recording them against the same item', async () => {
  const { page, context } = await openAppWith(suite, { racks: [chassisRack] }, { initScripts: [lateFailingSaves] });
  await page.evaluate(() => { window.failSavesAfter = 300; });
  await toAuditByKeyboard(page);
  await page.keyboard.type('TOP-1', { delay: 5 });
  await page.keyboard.press('Enter');
  await page.waitForTimeout(20);
  await page.keyboard.type('CH-1', { delay: 5 });
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('The audit result could not be saved'));
  await page.waitForTimeout(300);
  assert.equal(await page.inputValue('#auditForm [name="observedAssetTag"]'), 'TOP-1', 'the failed item keeps its own value');
  assert.equal(await page.textContent('#auditWorkspace .audit-item-head h2'), 'TOP-1');
  const stored = (await readIndexedDb(page)).racks[0].devices;
  assert.deepEqual(stored.map((item) => item.audit), [undefined, undefined, undefined], 'nothing stored');
  await context.close();
});

// 36 devices of 1U each: the queue is longer than any window.
const tallRack = rack({
  units: 42,
  devices: Array.from({ length: 36 }, (_, index) => device({ id: `d${index}`, assetTag: `DEV-${String(index + 1).padStart(2, '0')}`, startU: 40 - index })),
});

function layout(page) {
  return page.evaluate(() => {
    const rect = (selector) => document.querySelector(selector).getBoundingClientRect();
    const row = rect('#auditQueue .audit-queue-row.selected');
    const queue = rect('#auditQueue');
    return {
      topbarBottom: rect('.topbar').bottom,
      headTop: rect('#auditWorkspace .audit-item-head').top,
      headBottom: rect('#auditWorkspace .audit-item-head').bottom,
      boxBottom: rect('#auditForm [name="observedAssetTag"]').bottom,
      windowHeight: window.innerHeight,
      focused: document.activeElement?.name,
      title: document.querySelector('#auditWorkspace .audit-item-head h2').textContent,
      rowShown: row.top >= queue.top - 1 && row.bottom <= queue.bottom + 1,
    };
  });
}

for (const viewport of [{ width: 1440, height: 900 }, { width: 390, height: 844 }]) {
  test(`after each record at ${viewport.width} × ${viewport.height}: the next heading and box show below the top bar, its row in the queue`, async () => {
    const { page, context } = await openAppWith(suite, { racks: [tallRack] }, { viewport });
    await toAuditByKeyboard(page);
    for (let index = 1; index <= 5; index += 1) {
      await page.keyboard.press('Enter');
      const expected = `DEV-${String(index + 1).padStart(2, '0')}`;
      await page.waitForFunction((title) => document.querySelector('#auditWorkspace h2').textContent === title, expected);
      const shown = await layout(page);
      assert.equal(shown.focused, 'observedAssetTag', expected);
      assert.ok(shown.headTop >= shown.topbarBottom, `${expected}: heading below the top bar (${JSON.stringify(shown)})`);
      assert.ok(shown.boxBottom <= shown.windowHeight, `${expected}: first box inside the window (${JSON.stringify(shown)})`);
      assert.ok(shown.rowShown, `${expected}: its queue row is in view`);
    }
    await context.close();
  });
}

test('a long queue scrolls in its own area; in one column the form follows a short queue', async () => {
  const devices = Array.from({ length: 400 }, (_, index) => device({
    id: `d${index}`, assetTag: `DEV-${index}`, startU: 1 + (index % 40), side: index % 2 ? 'Front' : 'Rear',
  }));
  const { page, context } = await openAppWith(suite, { racks: [rack({ devices })] });
  await page.click('.nav-item[data-view="audit"]');
  const wide = await page.evaluate(() => ({
    pageHeight: document.documentElement.scrollHeight,
    queueScrolls: document.getElementById('auditQueue').scrollHeight > document.getElementById('auditQueue').clientHeight,
  }));
  assert.ok(wide.queueScrolls, 'the queue scrolls by itself');
  assert.ok(wide.pageHeight < 3000, `the page keeps its height (${wide.pageHeight} px)`);

  await page.setViewportSize({ width: 1000, height: 800 });
  const narrow = await page.evaluate(() => ({
    queueHeight: document.getElementById('auditQueue').getBoundingClientRect().height,
    formTop: document.getElementById('auditForm').getBoundingClientRect().top + window.scrollY,
    queueTop: document.getElementById('auditQueue').getBoundingClientRect().top + window.scrollY,
  }));
  assert.ok(narrow.queueHeight <= 320, `a short queue (${narrow.queueHeight} px)`);
  assert.ok(narrow.formTop - narrow.queueTop < 1200, 'the form follows the queue closely');
  await context.close();
});

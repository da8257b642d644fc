// Accessibility: axe-core's checks on every view and every open dialog or menu, wide and in
// the 320 px drawer. A state with any violation fails with the rule and the elements named.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { useBrowserSuite } from './harness.mjs';
import { rack, device, openAppWith } from './workspace-fixtures.mjs';

const require = createRequire(import.meta.url);
const AXE_PATH = require.resolve('axe-core/axe.min.js');
const suite = useBrowserSuite();

// Every kind of thing the views draw: a blade chassis with an audited blade, a 0U strip, a
// recorded difference, rack notes.
const workspace = {
  racks: [rack({
    notes: 'Cage 4',
    devices: [
      device({ id: 'srv', assetTag: 'SRV-1', serialNumber: 'S-1', startU: 30, audit: { status: 'difference', differences: ['Asset tag'], observedAssetTag: 'X', missingFields: [] } }),
      device({
        id: 'chassis', assetTag: 'CH-1', category: 'bladeChassis', heightU: 10, startU: 10,
        blades: [{ id: 'b1', slot: 'A1', assetTag: 'BLD-1', audit: { status: 'matched' } }, { id: 'b2', slot: 'A2' }],
      }),
      device({ id: 'pdu', assetTag: 'PDU-B', category: 'pdu', mountingStyle: 'zeroU', heightU: 0, startU: 0, side: 'Rear', railPosition: 'Right' }),
    ],
  })],
};

async function violations(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: AXE_PATH });
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((rule) => `${rule.id}: ${rule.nodes.map((node) => node.target.join(' ')).join(', ')}`);
  });
}

const view = (name) => async (page) => {
  if (await page.isVisible('#menuButton')) await page.click('#menuButton');
  await page.click(`.nav-item[data-view="${name}"]`);
};
const waitOpen = (page, id) => page.waitForFunction((dialogId) => document.getElementById(dialogId).open, id);

// Each state is reached from the overview of a fresh page.
const STATES = [
  ['overview', async () => {}],
  ['racks, front face', view('racks')],
  ['racks, rear face', async (page) => { await view('racks')(page); await page.click('.face-button[data-face="Rear"]'); }],
  ['audit, a device with a difference', view('audit')],
  ['audit, a blade', async (page) => { await view('audit')(page); await page.click('.audit-queue-row[data-audit-key="blade:chassis:b2"]'); }],
  ['device catalogue', view('catalogue')],
  ['import & export', view('transfer')],
  ['application', view('application')],
  ['rack dialog', async (page) => { await page.click('#view-overview [data-action="create-rack"]'); await waitOpen(page, 'rack-dialog'); }],
  ['device dialog, a blade chassis', async (page) => {
    await view('racks')(page);
    await page.click('.elevation-block[data-device-id="chassis"]');
    await waitOpen(page, 'device-dialog');
  }],
  ['device dialog, a refusal shown', async (page) => {
    await view('racks')(page);
    await page.click('[data-rack-action="add-device"]');
    await waitOpen(page, 'device-dialog');
    await page.fill('#deviceForm [name="manufacturer"]', 'Dell');
    await page.fill('#deviceForm [name="model"]', 'R650');
    await page.fill('#deviceForm [name="depthMM"]', '700');
    await page.fill('#deviceForm [name="startU"]', '30');
    await page.press('#deviceForm [name="startU"]', 'Enter');
    await page.waitForFunction(() => document.getElementById('deviceDialogError').textContent !== '');
  }],
  ['context menu', async (page) => {
    await view('racks')(page);
    await page.click('.elevation-block[data-device-id="srv"]', { button: 'right' });
    await page.waitForSelector('#context-menu:not([hidden])');
  }],
  ['rack dialog, editing a rack', async (page) => {
    await view('racks')(page);
    await page.click('[data-rack-action="edit-rack"]');
    await waitOpen(page, 'rack-dialog');
  }],
  ['deleting a rack: the confirmation asking for its name', async (page) => {
    await view('racks')(page);
    await page.click('[data-rack-action="delete-rack"]');
    await waitOpen(page, 'confirm-dialog');
  }],
  ['print preview of a rack sheet', async (page) => {
    await view('racks')(page);
    await page.click('[data-rack-action="print-rack"]');
    await page.waitForFunction(() => document.getElementById('printPreview')?.dataset.state === 'ready');
  }],
  ['print preview of the audit report', async (page) => {
    await view('audit')(page);
    await page.click('#auditReportButton');
    await page.waitForFunction(() => document.getElementById('printPreview')?.dataset.state === 'ready');
  }],
  ['restore confirmation', async (page) => {
    await view('transfer')(page);
    await page.setInputFiles('#restoreBackupPicker', { name: 'b.json', mimeType: 'application/json', buffer: Buffer.from('{"racks": []}') });
    await waitOpen(page, 'confirm-dialog');
  }],
];

const WIDE = { width: 1440, height: 900 };
const NARROW = { width: 320, height: 700 };

for (const viewport of [WIDE, NARROW]) {
  test(`no axe-core violations at ${viewport.width} px in any view, dialog or menu`, async (t) => {
    const { page, context } = await openAppWith(suite, workspace, { viewport });
    try {
      for (const [name, reach] of STATES) {
        await t.test(name, async () => {
          await page.goto(suite.server.url);
          await page.waitForFunction(() => document.documentElement.dataset.startup === 'ready');
          await reach(page);
          assert.deepEqual(await violations(page), []);
        });
      }
      if (viewport === NARROW) {
        await t.test('the navigation drawer open', async () => {
          await page.goto(suite.server.url);
          await page.waitForFunction(() => document.documentElement.dataset.startup === 'ready');
          await page.click('#menuButton');
          await page.waitForFunction(() => getComputedStyle(document.getElementById('sidebar')).visibility === 'visible');
          await page.waitForTimeout(300);
          assert.deepEqual(await violations(page), []);
        });
      }
    } finally {
      await context.close();
    }
  });
}

// Scanning during an audit: a code is checked against the audited rack's other items before
// it is recorded. Each flow runs in browser mode and through the desktop stand-in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, openApp } from './harness.mjs';
import { rack, device, readIndexedDb, openAppWith, openRacksView } from './workspace-fixtures.mjs';
import { useDesktopHost, invokeInitScript, velmoraCommandBuilt, velmoraCommandPath } from './desktop-stand-in.mjs';

const hosts = useDesktopHost();
const suite = useBrowserSuite({ onInvoke: (command, args) => hosts.host.handler(command, args) });
const skipDesktop = velmoraCommandBuilt() ? false : `${velmoraCommandPath} is not built`;

// Queue order: AT-10001 (U20), AT-10002 (U12), the chassis AT-100 (U2), its blade BL-1.
const audited = rack({
  id: 'rack-a',
  name: 'DH1-R0001',
  devices: [
    device({ id: 'mid', assetTag: 'AT-10002', serialNumber: 'SN-M-1', startU: 12 }),
    device({ id: 'top', assetTag: 'AT-10001', serialNumber: 'SN-T-1', startU: 20 }),
    device({
      id: 'chassis', assetTag: 'AT-100', serialNumber: 'SN-A-1', category: 'bladeChassis', heightU: 8, startU: 2,
      blades: [{ id: 'blade', slot: '1', assetTag: 'BL-1', serialNumber: 'SN-B-1', manufacturer: 'Maker', model: 'B1' }],
    }),
  ],
});
const other = rack({
  id: 'rack-b',
  name: 'DH1-R0002',
  updatedAt: '2025-01-01T00:00:00.000Z',
  devices: [device({ id: 'elsewhere', assetTag: 'AT-20002', serialNumber: 'SN-E-1', startU: 12 })],
});
const workspace = { racks: [audited, other] };

const MODES = [
  ['browser mode', false, async () => {
    const opened = await openAppWith(suite, workspace);
    return { ...opened, stored: () => readIndexedDb(opened.page) };
  }],
  ['desktop stand-in', skipDesktop, async () => {
    const saved = await hosts.host.run('save_workspace', { state: workspace });
    assert.ok(saved.ok, saved.error);
    const opened = await openApp(suite, { initScripts: [invokeInitScript] });
    return { ...opened, stored: async () => (await hosts.host.run('load_workspace')).result };
  }],
];

async function toAudit(page) {
  await page.click('.nav-item[data-view="audit"]');
  await page.waitForFunction(() => document.activeElement?.name !== 'observedAssetTag');
  await page.focus('#auditForm [name="observedAssetTag"]');
}

async function scan(page, code) {
  await page.keyboard.type(code, { delay: 5 });
  await page.keyboard.press('Enter');
}

function heading(page) {
  return page.textContent('#auditWorkspace .audit-item-head h2');
}

async function waitForHeading(page, text) {
  await page.waitForFunction((t) => document.querySelector('#auditWorkspace .audit-item-head h2')?.textContent === t, text);
}

async function waitForStop(page) {
  await page.waitForSelector('#auditForm .scan-stop');
  return page.$eval('#auditForm .scan-stop', (notice) => ({
    text: notice.querySelector('p').textContent,
    buttons: [...notice.querySelectorAll('button')].map((button) => button.textContent),
  }));
}

function auditOf(workspace, deviceId, bladeId = null) {
  const found = workspace.racks.flatMap((item) => item.devices).find((item) => item.id === deviceId);
  return bladeId ? found.blades.find((blade) => blade.id === bladeId).audit : found.audit;
}

const FLOWS = [
  ['a tag walk down the rack records each tag against its own item', async (page, stored) => {
    for (const code of ['AT-10001', 'AT-10002', 'AT-100', 'BL-1']) await scan(page, code);
    await page.waitForFunction(() => document.querySelectorAll('#auditQueue .status-badge.partial').length === 4);
    const saved = await stored();
    assert.deepEqual(
      [['top'], ['mid'], ['chassis'], ['chassis', 'blade']].map(([id, blade]) => auditOf(saved, id, blade).observedAssetTag),
      ['AT-10001', 'AT-10002', 'AT-100', 'BL-1'],
    );
  }],
  ['a tag then its serial stops on the blade and goes back to the chassis with the serial', async (page, stored) => {
    await page.click('#auditQueue [data-audit-key="device:chassis"]');
    await page.focus('#auditForm [name="observedAssetTag"]');
    await scan(page, 'AT-100');
    await waitForHeading(page, 'BL-1');
    await scan(page, 'SN-A-1');
    assert.deepEqual(await waitForStop(page),
      { text: 'SN-A-1 is the serial number of AT-100 at U2.', buttons: ['Go to AT-100', 'Keep it for this item'] });
    // The caret stays in the box with the code selected: the next scan replaces it.
    assert.deepEqual(await page.evaluate(() => [document.activeElement.name, document.activeElement.selectionEnd]),
      ['observedAssetTag', 6]);
    assert.equal(auditOf(await stored(), 'chassis', 'blade'), undefined, 'nothing recorded on the blade');
    await page.click('#auditForm [data-scan-go]');
    await waitForHeading(page, 'AT-100');
    assert.equal(await page.inputValue('#auditForm [name="observedSerialNumber"]'), 'SN-A-1');
    assert.equal(await page.inputValue('#auditForm [name="observedAssetTag"]'), 'AT-100', 'the stored result fills the form');
    await page.keyboard.press('Enter');
    await waitForHeading(page, 'BL-1');
    const chassis = auditOf(await stored(), 'chassis');
    assert.deepEqual([chassis.observedAssetTag, chassis.observedSerialNumber], ['AT-100', 'SN-A-1']);
    assert.equal(auditOf(await stored(), 'chassis', 'blade'), undefined);
  }],
  ['another item\'s code stops the record until the user keeps it', async (page, stored) => {
    await scan(page, 'AT-10002');
    assert.deepEqual(await waitForStop(page),
      { text: 'AT-10002 is the asset tag of AT-10002 at U12.', buttons: ['Go to AT-10002', 'Keep it for this item'] });
    // Enter again does not record it either.
    await page.keyboard.press('Enter');
    await page.waitForTimeout(100);
    assert.equal(await heading(page), 'AT-10001');
    assert.equal(auditOf(await stored(), 'top'), undefined);
    await page.click('#auditForm [data-scan-keep]');
    await waitForHeading(page, 'AT-10002');
    const top = auditOf(await stored(), 'top');
    assert.deepEqual([top.observedAssetTag, top.status, top.differences], ['AT-10002', 'difference', ['Asset tag']]);
  }],
  ['another rack\'s code is recorded as found and said', async (page, stored) => {
    await scan(page, 'at-20002');
    await waitForHeading(page, 'AT-10002');
    assert.equal(await page.textContent('#auditForm .scan-note'), 'at-20002 is planned in DH1-R0002 at U12.');
    assert.equal(await page.textContent('#toast'), 'Needs review: Asset tag. at-20002 is planned in DH1-R0002 at U12.');
    assert.equal(auditOf(await stored(), 'top').observedAssetTag, 'at-20002');
    // The next record clears the note.
    await scan(page, 'AT-10002');
    await waitForHeading(page, 'AT-100');
    assert.equal(await page.$('#auditForm .scan-note'), null);
  }],
];

for (const [modeName, skip, open] of MODES) {
  for (const [flowName, flow] of FLOWS) {
    test(`${flowName} (${modeName})`, { skip }, async () => {
      const { page, context, pageErrors, stored } = await open();
      try {
        await toAudit(page);
        assert.equal(await heading(page), 'AT-10001');
        await flow(page, stored);
        assert.deepEqual(pageErrors, []);
      } finally {
        await context.close();
      }
    });
  }
}

test('"Audit this rack" opens the audit on that rack; the rack choice narrows as a name is typed', async () => {
  const many = Array.from({ length: 30 }, (_, index) => rack({
    id: `r${index}`, name: `DH${index % 3}-R${String(index).padStart(4, '0')}`,
  }));
  const { page, context, pageErrors } = await openRacksView(suite, { racks: [...many, other] });
  try {
    await page.click('#rackBrowserList .rack-row[data-rack-id="rack-b"]');
    await page.click('[data-rack-action="audit-rack"]');
    await page.waitForFunction(() => !document.getElementById('view-audit').hidden);
    assert.equal(await heading(page), 'AT-20002');
    assert.equal(await page.inputValue('#auditRackSelect'), 'rack-b');

    const optionTexts = () => page.$$eval('#auditRackSelect option', (options) => options.map((o) => o.textContent));
    await page.fill('#auditRackFilter', ' dh2-r00 ');
    const narrowed = await optionTexts();
    assert.equal(narrowed[0], '10 matching racks: choose one');
    assert.ok(narrowed.slice(1).every((text) => text.startsWith('DH2-R00')), narrowed.join());
    assert.equal(narrowed.length, 11);
    assert.equal(await heading(page), 'AT-20002', 'filtering alone changes nothing');
    await page.selectOption('#auditRackSelect', 'r5');
    await page.waitForFunction(() => document.querySelector('#auditWorkspace h2')?.textContent === 'Nothing to audit yet');
    assert.equal((await optionTexts()).length, 10, 'the chosen rack is among the matches: no heading');
    assert.equal(await page.inputValue('#auditRackSelect'), 'r5');
    await page.fill('#auditRackFilter', 'nothing like it');
    assert.deepEqual(await optionTexts(), ['No rack matches']);
    await page.fill('#auditRackFilter', '');
    assert.equal((await optionTexts()).length, 31);
    assert.equal(await page.inputValue('#auditRackSelect'), 'r5');
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

// "Find equipment" in the top bar: the keyboard (/, Ctrl+K, arrows, Enter, Escape), a
// scanner's code and Enter, going to a device, a 0U strip or a blade in the racks view,
// the list's limit, the index following a change, the overview's data checks, the
// smallest window, and one flow through the desktop bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, saveScreenshot } from './harness.mjs';
import { rack, device, openAppWith } from './workspace-fixtures.mjs';
import { invokeInitScript, useDesktopStandIn } from './desktop-stand-in.mjs';

const standIn = useDesktopStandIn();
const { suite } = standIn;

const hall = rack({
  id: 'rack-1', name: 'DH1-R0001', updatedAt: '2026-03-01T00:00:00.000Z',
  devices: [
    device({ id: 'front', assetTag: 'AT-100', serialNumber: 'SN-A-1', hostname: 'web-01', startU: 2 }),
    device({ id: 'rear', assetTag: 'AT-10002', serialNumber: 'SN-R-2', side: 'Rear', startU: 12 }),
    device({
      id: 'strip', assetTag: 'PDU-R1', category: 'pdu', mountingStyle: 'zeroU', railPosition: 'Right',
      side: 'Rear', heightU: 0, startU: 0, depthMM: 80,
    }),
    device({
      id: 'chassis', assetTag: 'CH-20', category: 'bladeChassis', heightU: 10, startU: 30,
      blades: [{ id: 'blade-3', slot: '3', assetTag: 'BL-3', serialNumber: 'BSN-3', hostname: 'esx-3' }],
    }),
  ],
});
const second = rack({
  id: 'rack-2', name: 'DH1-R0002', updatedAt: '2026-02-01T00:00:00.000Z',
  devices: [
    device({ id: 'dup-a', assetTag: 'DUP-9', serialNumber: 'SN-TWICE', startU: 1 }),
    device({ id: 'dup-b', assetTag: 'dup-9', serialNumber: 'sn-twice', startU: 2 }),
    device({ id: 'deep', assetTag: 'DEEP-1', depthMM: 1100, startU: 3 }),
  ],
});
const bulk = rack({
  id: 'rack-3', name: 'BULK', updatedAt: '2026-01-01T00:00:00.000Z',
  devices: Array.from({ length: 60 }, (_, i) => device({
    id: `bulk-${i}`, assetTag: `BULK-${String(i + 1).padStart(3, '0')}`, startU: (i % 40) + 1, side: i < 40 ? 'Front' : 'Rear',
  })),
});
const workspace = { racks: [hall, second, bulk] };

function openWith(options = {}) {
  return openAppWith(suite, workspace, options);
}

// The list once it shows the results for what was typed.
async function options(page) {
  await page.waitForFunction(() => !document.getElementById('findEquipmentPanel').hidden);
  return page.$$eval('#findEquipmentList .find-option', (nodes) => nodes.map((node) => ({
    label: node.querySelector('.find-option-label').textContent,
    meta: node.querySelector('.find-option-meta').textContent,
    field: node.querySelector('.find-option-field')?.textContent ?? '',
    selected: node.getAttribute('aria-selected') === 'true',
  })));
}

async function typeSearch(page, text) {
  await page.keyboard.press('Control+K');
  await page.keyboard.type(text);
  return options(page);
}

/** What has the focus after going somewhere: the found element, the rack and face shown. */
async function landing(page) {
  await page.waitForFunction(() => document.activeElement?.classList.contains('is-found'));
  return page.evaluate(() => {
    const active = document.activeElement;
    const box = active.getBoundingClientRect();
    const top = document.querySelector('.topbar').getBoundingClientRect().bottom;
    return {
      view: document.getElementById('pageTitle').textContent,
      rack: document.querySelector('.rack-detail-name').textContent,
      face: document.querySelector('.face-button[aria-selected="true"]').dataset.face,
      kind: active.classList[0],
      deviceId: active.dataset.deviceId,
      note: active.querySelector('.found-note')?.textContent ?? '',
      rowMarked: document.querySelector(`.installed-row[data-device-id="${active.dataset.deviceId}"]`)
        ?.classList.contains('is-found') ?? null,
      // Wholly in sight, or filling the sight when taller (a 0U strip runs the rack's height).
      inView: Math.min(box.bottom, window.innerHeight) - Math.max(box.top, top)
        >= Math.min(box.height, window.innerHeight - top) - 1,
      listOpen: !document.getElementById('findEquipmentPanel').hidden,
    };
  });
}

test('"/" and Ctrl+K focus the field, arrows choose, Enter goes there, Escape gives the focus back', async () => {
  const { page, context, pageErrors } = await openWith();
  await page.focus('.nav-item[data-view="audit"]');
  await page.keyboard.press('/');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'findEquipmentField');
  await page.keyboard.type('at-100');
  const listed = await options(page);
  assert.deepEqual(listed.map((option) => [option.label, option.field]), [
    ['AT-100', 'Asset tag: AT-100'],
    ['AT-10002', 'Asset tag: AT-10002'],
  ]);
  assert.equal(listed[1].meta, 'Maker Model 1 · DH1-R0001 · U12 · Rear');
  assert.equal(await page.getAttribute('#findEquipmentField', 'aria-expanded'), 'true');

  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#findEquipmentPanel'), true);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.view), 'audit', 'the focus is back where it was');
  assert.equal(await page.inputValue('#findEquipmentField'), 'at-100', 'Escape keeps the text');

  // A "/" typed into a text box is text; Ctrl+K still reaches the field from there.
  await page.click('.nav-item[data-view="racks"]');
  await page.click('.rack-notes-field');
  await page.keyboard.type('a/b');
  assert.equal(await page.inputValue('.rack-notes-field'), 'a/b');
  await page.keyboard.press('Control+K');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'findEquipmentField');
  await options(page);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.deepEqual((await options(page)).map((option) => option.selected), [true, false], 'the arrows wrap round');
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.getAttribute('#findEquipmentField', 'aria-activedescendant'), 'find-option-1');
  await page.keyboard.press('Enter');
  assert.deepEqual(await landing(page), {
    view: 'Racks', rack: 'DH1-R0001', face: 'Rear', kind: 'elevation-block', deviceId: 'rear', note: 'Found',
    rowMarked: true, inView: true, listOpen: false,
  });
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('a scanned code and Enter go at once, to a front device, a rear 0U strip and a blade in its chassis', async () => {
  const { page, context, pageErrors } = await openWith();
  const cases = [
    ['SN-A-1', { face: 'Front', kind: 'elevation-block', deviceId: 'front', note: 'Found' }],
    ['  pdu-r1 ', { face: 'Rear', kind: 'elevation-strip', deviceId: 'strip', note: 'Found' }],
    ['BL-3', { face: 'Front', kind: 'elevation-block', deviceId: 'chassis', note: 'Found: blade 3 (BL-3)' }],
    ['AT-100', { face: 'Front', kind: 'elevation-block', deviceId: 'front', note: 'Found' }],
  ];
  for (const [code, expected] of cases) {
    // A scanner types faster than a frame and presses Enter straight after.
    await page.keyboard.press('Control+K');
    await page.keyboard.type(code, { delay: 0 });
    await page.keyboard.press('Enter');
    const landed = await landing(page);
    assert.deepEqual(
      { face: landed.face, kind: landed.kind, deviceId: landed.deviceId, note: landed.note },
      expected, code,
    );
    assert.equal(landed.inView, true, code);
    assert.equal(await page.$$eval('.is-found', (nodes) => nodes.length), 2, `${code}: one device marked, block and row`);
  }
  // A code that two devices share leaves the choice to the list.
  await page.keyboard.press('Control+K');
  await page.keyboard.type('DUP-9');
  await page.keyboard.press('Enter');
  assert.deepEqual((await options(page)).map((option) => [option.label, option.selected]), [['DUP-9', true], ['dup-9', false]]);
  assert.equal(await page.textContent('.rack-detail-name'), 'DH1-R0001', 'nothing was gone to');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('the list shows 50, says how many more, answers no match, and a click goes there', async () => {
  const { page, context, pageErrors } = await openWith();
  const listed = await typeSearch(page, 'bulk-');
  assert.equal(listed.length, 50);
  assert.equal(await page.textContent('#findEquipmentStatus'), '10 more — refine the search');
  await page.keyboard.type('zzz');
  await page.waitForFunction(() => document.getElementById('findEquipmentStatus').textContent === 'No matching equipment.');
  assert.equal(await page.$$eval('#findEquipmentList .find-option', (nodes) => nodes.length), 0);

  await page.fill('#findEquipmentField', 'dh1-r000');
  // The panel is already open on "no match": wait for the list of this text.
  await page.waitForFunction(() => document.querySelectorAll('#findEquipmentList .find-option').length > 0);
  const racks = await options(page);
  assert.deepEqual(racks.map((option) => [option.label, option.meta, option.field]), [
    ['DH1-R0001', '42U rack', 'Rack name: DH1-R0001'],
    ['DH1-R0002', '42U rack', 'Rack name: DH1-R0002'],
  ]);
  await page.fill('#findEquipmentField', 'bulk-055');
  await page.waitForFunction(() => ![...document.querySelectorAll('#findEquipmentList .find-option-label')]
    .some((label) => label.textContent.startsWith('DH1-R000')));
  await options(page);
  await page.click('#findEquipmentList .find-option');
  const landed = await landing(page);
  assert.deepEqual([landed.rack, landed.face, landed.deviceId], ['BULK', 'Rear', 'bulk-54']);
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('the index follows a change: saved rack notes are found, a removed device is not', async () => {
  const { page, context, pageErrors } = await openWith();
  await page.click('.nav-item[data-view="racks"]');
  await page.fill('.rack-notes-field', 'Key from the security desk');
  await page.click('.rack-detail-name');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Rack notes saved locally.');
  const listed = await typeSearch(page, 'security desk');
  assert.deepEqual(listed.map((option) => [option.label, option.field]), [['DH1-R0001', 'Rack notes: Key from the security desk']]);
  await page.keyboard.press('Escape');

  await page.click('.installed-edit[data-device-id="front"]');
  await page.click('#deviceRemoveButton');
  await page.click('#confirmAcceptButton');
  await page.waitForFunction(() => document.getElementById('toast').textContent.includes(' removed from '));
  await page.keyboard.press('Control+K');
  await page.fill('#findEquipmentField', 'SN-A-1');
  await page.waitForFunction(() => document.getElementById('findEquipmentStatus').textContent === 'No matching equipment.');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('the data checks count repeated codes and too deep devices, and each count opens the search on them', async () => {
  const { page, context, pageErrors } = await openWith();
  await page.waitForSelector('#dataCheckList .data-check-button');
  const checks = await page.$$eval('#dataCheckList .data-check-button', (nodes) => nodes.map((node) => [node.textContent, node.disabled]));
  assert.deepEqual(checks, [
    ['1asset tag used more than once', false],
    ['1serial number used more than once', false],
    ['1device deeper than its rack', false],
  ]);
  await page.click('[data-check="assetTags"]');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'findEquipmentField');
  assert.equal(await page.textContent('#findEquipmentCheck'), 'Asset tags used more than once: 2');
  assert.deepEqual((await options(page)).map((option) => [option.label, option.field]),
    [['DUP-9', 'Asset tag: DUP-9'], ['dup-9', 'Asset tag: dup-9']]);

  await page.keyboard.press('Escape');
  await page.click('[data-check="tooDeep"]');
  assert.deepEqual((await options(page)).map((option) => [option.label, option.field]),
    [['DEEP-1', 'Depth: 1100 mm deep; 1050 mm usable']]);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  const landed = await landing(page);
  assert.deepEqual([landed.rack, landed.deviceId], ['DH1-R0002', 'deep']);

  // Typing leaves the check for an ordinary search.
  await page.keyboard.press('Control+K');
  await page.keyboard.type('web-01');
  assert.deepEqual((await options(page)).map((option) => option.label), ['AT-100']);
  assert.equal(await page.isHidden('#findEquipmentCheck'), true);

  // Fixing one of the pair clears its count.
  await page.keyboard.press('Escape');
  await page.evaluate(async () => {
    const { state, commit } = await import('/app/store.js');
    state.racks[1].devices[1] = { ...state.racks[1].devices[1], assetTag: 'FIXED-1' };
    await commit([state.racks[1].id], 'devices');
  });
  await page.click('.nav-item[data-view="overview"]');
  await page.waitForFunction(() => document.querySelector('[data-check="assetTags"]')?.disabled === true);
  assert.equal(await page.textContent('[data-check="assetTags"]'), '0asset tags used more than once');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('at 980 × 680 the field and its list fit the window beside the title and the new rack button', async () => {
  const { page, context, pageErrors } = await openWith({ viewport: { width: 980, height: 680 } });
  await typeSearch(page, 'bulk');
  const boxes = await page.evaluate(() => {
    const box = (selector) => {
      const r = document.querySelector(selector).getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width };
    };
    const list = document.getElementById('findEquipmentList');
    return {
      title: box('.topbar-title'),
      field: box('#findEquipment'),
      button: box('.topbar-new-rack'),
      panel: box('#findEquipmentPanel'),
      listScrolls: list.scrollHeight > list.clientHeight,
      overflowing: [...document.querySelectorAll('.find-option > *')].some((node) => node.scrollWidth > node.clientWidth + 1
        && getComputedStyle(node).textOverflow !== 'ellipsis'),
      placeholderFits: (() => {
        const field = document.getElementById('findEquipmentField');
        return field.clientWidth >= 170;
      })(),
    };
  });
  await saveScreenshot(page, 'find-equipment-980x680.png');
  assert.ok(boxes.field.left >= boxes.title.right, 'the field starts after the title');
  assert.ok(boxes.field.right <= boxes.button.left, 'the field ends before the button');
  assert.ok(boxes.placeholderFits, 'the field is wide enough to type in');
  assert.ok(boxes.panel.left >= 0 && boxes.panel.right <= 980, `the list is inside the window across: ${JSON.stringify(boxes.panel)}`);
  assert.ok(boxes.panel.bottom <= 680, 'the list ends above the bottom of the window');
  assert.ok(boxes.listScrolls, 'a long list scrolls inside its panel');
  assert.equal(boxes.overflowing, false);
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('through the desktop bridge: a scan goes to the device, and a saved change is found', { skip: standIn.skip }, async () => {
  const { host } = standIn;
  const stored = await host.run('save_workspace', { state: workspace });
  assert.ok(stored.ok, stored.error);
  const { page, context, pageErrors } = await openApp(suite, { initScripts: [invokeInitScript] });
  assert.equal(await page.getAttribute('html', 'data-mode'), 'desktop');
  await page.keyboard.press('/');
  await page.keyboard.type('AT-10002', { delay: 0 });
  await page.keyboard.press('Enter');
  const landed = await landing(page);
  assert.deepEqual([landed.rack, landed.face, landed.deviceId], ['DH1-R0001', 'Rear', 'rear']);

  await page.fill('.rack-notes-field', 'Cage 7 badge needed');
  await page.click('.rack-detail-name');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Rack notes saved locally.');
  assert.deepEqual((await typeSearch(page, 'cage 7')).map((option) => option.label), ['DH1-R0001']);
  const reply = await host.run('load_workspace');
  assert.equal(reply.result.racks[0].notes, 'Cage 7 badge needed');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

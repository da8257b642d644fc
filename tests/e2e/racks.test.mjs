// Rack workspace view: browser, detail, elevation geometry, faces, rack dialog and notes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, saveScreenshot } from './harness.mjs';
import {
  rack, device, readIndexedDb, failingSaves, openRacksView,
} from './workspace-fixtures.mjs';

const suite = useBrowserSuite();
const UNIT_PX = 34;

function openRacks(workspace, options = {}) {
  return openRacksView(suite, workspace, options);
}

// A 42 U rack: front 2 U at U39 and 1 U at U1, rear 2 U at U39 (same units), and two rear
// 0U PDUs, the first on the left rail and the second on the right.
const mixedRack = rack({
  devices: [
    device({ id: 'front-top', assetTag: 'FRONT-TOP', heightU: 2, startU: 39 }),
    device({ id: 'front-bottom', assetTag: 'FRONT-BOTTOM', heightU: 1, startU: 1, serialNumber: 'SN-1' }),
    device({ id: 'rear-top', assetTag: 'REAR-TOP', heightU: 2, startU: 39, side: 'rear' }),
    device({
      id: 'pdu-left', assetTag: 'PDU-L', category: 'pdu', mountingStyle: 'zeroU', railPosition: 'Left',
      heightU: 0, startU: 0, side: 'Rear',
    }),
    device({
      id: 'pdu-right', assetTag: 'PDU-R', category: 'pdu', mountingStyle: 'zeroU', railPosition: 'Right',
      heightU: 0, startU: 0, side: 'Rear',
    }),
  ],
});

/** Boxes of the body's inside (within its border) and of every block and strip. */
function elevationGeometry(page) {
  return page.evaluate(() => {
    const body = document.querySelector('.elevation-body');
    const outer = body.getBoundingClientRect();
    const inner = {
      left: outer.left + body.clientLeft,
      top: outer.top + body.clientTop,
      right: outer.left + body.clientLeft + body.clientWidth,
      bottom: outer.top + body.clientTop + body.clientHeight,
    };
    const box = (node) => {
      const r = node.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    };
    const labels = [...document.querySelectorAll('.elevation-scale-label')]
      .map((node) => ({ text: node.textContent, ...box(node) }));
    return {
      inner,
      rear: body.classList.contains('is-rear'),
      border: getComputedStyle(body).borderTopColor,
      labels,
      blocks: [...body.querySelectorAll('.elevation-block')].map((node) => ({ text: node.textContent, ...box(node) })),
      strips: [...body.querySelectorAll('.elevation-strip')].map((node) => ({ text: node.textContent, ...box(node) })),
    };
  });
}

function rowsCovered(block, inner) {
  // Blocks keep a 2 px margin inside their rows.
  const first = Math.round((block.top - 2 - inner.top) / UNIT_PX) + 1;
  const last = Math.round((block.bottom + 2 - inner.top) / UNIT_PX);
  return [first, last];
}

async function detailTexts(page, selector) {
  return page.$$eval(selector, (nodes) => nodes.map((node) => node.textContent));
}

test('the elevation draws blocks on their unit rows and 0U strips on their rails, per face', async () => {
  const { page, context, pageErrors } = await openRacks({ racks: [mixedRack] });

  const front = await elevationGeometry(page);
  assert.equal(front.labels.length, 42);
  assert.equal(front.labels[0].text, 'U42');
  assert.equal(front.labels[41].text, 'U1');
  assert.equal(front.inner.bottom - front.inner.top, 42 * UNIT_PX);
  assert.deepEqual(front.blocks.map((block) => block.text), ['FRONT-TOP2U', 'FRONT-BOTTOM1U']);
  assert.deepEqual(rowsCovered(front.blocks[0], front.inner), [3, 4]);
  assert.deepEqual(rowsCovered(front.blocks[1], front.inner), [42, 42]);
  // The labels beside rows 3 and 4 are U40 and U39, each at the top of its row.
  assert.equal(front.labels[2].text, 'U40');
  assert.equal(front.labels[3].text, 'U39');
  assert.equal(Math.round(front.labels[2].top - front.inner.top), 2 * UNIT_PX);
  assert.equal(front.strips.length, 0);
  assert.equal(front.rear, false);

  assert.deepEqual(await detailTexts(page, '.face-button'), ['Front2', 'Rear3']);
  assert.deepEqual(await detailTexts(page, '.figure-tile'),
    ['Height42U', 'Front used3U', 'Front largest space37U', 'Usable depth1050 mm']);
  assert.deepEqual(await detailTexts(page, '.installed-row .installed-row-meta'), [
    'Maker Model 1 · Front · U39',
    'Maker Model 1 · Front · U1 · S/N SN-1',
  ]);
  // The browser row counts a unit used on both faces once: U1, U39 and U40.
  assert.deepEqual(await detailTexts(page, '#rackBrowserList .rack-row-figures span'),
    ['3U used', '37U largest space']);
  assert.equal(await page.textContent('#rackBrowserList .rack-row-meta'), '5 devices · 1050 mm usable');

  await page.click('.face-button[data-face="Rear"]');
  const rear = await elevationGeometry(page);
  assert.equal(rear.rear, true);
  assert.equal(rear.border, 'rgb(95, 77, 128)');
  assert.deepEqual(rear.blocks.map((block) => block.text), ['REAR-TOP2U']);
  assert.deepEqual(rowsCovered(rear.blocks[0], rear.inner), [3, 4]);
  assert.equal(rear.strips.length, 2);
  const [left, right] = rear.strips;
  assert.equal(left.text, 'PDU-L0U');
  assert.equal(Math.round(left.left - rear.inner.left), 4);
  assert.equal(right.text, 'PDU-R0U');
  assert.equal(Math.round(rear.inner.right - right.right), 31);
  for (const strip of rear.strips) {
    assert.equal(Math.round(strip.width), 24);
    assert.equal(Math.round(strip.top - rear.inner.top), 4);
    assert.equal(Math.round(rear.inner.bottom - strip.bottom), 4);
  }
  assert.equal(await page.getAttribute('.face-button[data-face="Rear"]', 'aria-selected'), 'true');
  assert.deepEqual(await detailTexts(page, '.figure-tile'),
    ['Height42U', 'Rear used2U', 'Rear largest space38U', 'Usable depth1050 mm']);
  assert.deepEqual(await detailTexts(page, '.installed-row .installed-row-meta'), [
    'Maker Model 1 · Rear · U39',
    'Maker Model 1 · Rear · 0U Left rail',
    'Maker Model 1 · Rear · 0U Right rail',
  ]);
  assert.equal(await page.textContent('.installed-head h3'), 'Rear-mounted devices');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('a rack with only a rear 0U PDU; an empty face; choosing a rack shows its front', async () => {
  const pduOnly = rack({
    id: 'rack-pdu', name: 'PDU-ONLY', updatedAt: '2026-03-01T00:00:00.000Z',
    devices: [mixedRack.devices[4]],
  });
  const { page, context } = await openRacks({ racks: [pduOnly, mixedRack] });
  assert.equal(await page.textContent('.rack-detail-name'), 'PDU-ONLY');
  assert.deepEqual(await detailTexts(page, '.face-button'), ['Front0', 'Rear1']);
  assert.equal(await page.textContent('.installed-empty'), 'No front-mounted devices yet.');
  await page.click('.face-button[data-face="Rear"]');
  assert.deepEqual(await detailTexts(page, '.figure-tile'),
    ['Height42U', 'Rear used0U', 'Rear largest space42U', 'Usable depth1050 mm']);

  // Newest first in the browser; choosing the other rack resets the face to Front.
  assert.deepEqual(await detailTexts(page, '#rackBrowserList .rack-row-name'), ['PDU-ONLY', 'TEST-RACK-01']);
  await page.click('#rackBrowserList .rack-row[data-rack-id="rack-test-01"]');
  assert.equal(await page.textContent('.rack-detail-name'), 'TEST-RACK-01');
  assert.equal(await page.getAttribute('.face-button[data-face="Front"]', 'aria-selected'), 'true');
  assert.equal(await page.getAttribute('#rackBrowserList .rack-row.selected', 'data-rack-id'), 'rack-test-01');
  await context.close();
});

test('the filter matches rack names only, ignoring case and surrounding spaces', async () => {
  const other = rack({ id: 'rack-other', name: 'DC1-C04-R03', notes: 'cage lab', devices: [device({ model: 'LabServer' })] });
  const { page, context } = await openRacks({ racks: [rack({ name: 'LAB-RACK-01' }), other] });
  const cases = [
    ['lab', ['LAB-RACK-01']],
    ['   ', ['LAB-RACK-01', 'DC1-C04-R03']],
    [' c04 ', ['DC1-C04-R03']],
    ['cage', []],
    ['labserver', []],
  ];
  for (const [filter, names] of cases) {
    await page.fill('#rackFilter', filter);
    assert.deepEqual(await detailTexts(page, '#rackBrowserList .rack-row-name'), names, filter);
    if (names.length === 0) assert.equal(await page.textContent('#rackBrowserList'), 'No matching racks.');
  }
  await context.close();
});

test('with no racks the browser and the detail say so', async () => {
  const { page, context } = await openRacks({ racks: [] });
  assert.equal(await page.textContent('#rackBrowserList'), 'No matching racks.');
  assert.deepEqual(await detailTexts(page, '#rackDetail .empty-state > *'),
    ['▤', 'Select a rack', 'Choose a rack to view its elevation and installed equipment.']);
  await context.close();
});

test('the rack dialog refuses bad input by the browser prompt and creates a trimmed rack first', async () => {
  const { page, context, pageErrors } = await openRacks();
  await page.click('#view-racks [data-action="create-rack"]');
  const form = '#rackForm';
  assert.deepEqual(await page.$eval(form, (f) => [f.depth.value, f.frontOffset.value, f.rearOffset.value, f.units.value]),
    ['1200', '75', '75', '42']);
  await page.waitForFunction(() => document.activeElement?.name === 'name');

  const refused = [
    ['', '1200', 'name'],
    ['   ', '1200', 'name'],
    ['RACK', '99', 'depth'],
    ['RACK', '', 'depth'],
  ];
  for (const [name, depth, field] of refused) {
    await page.fill(`${form} [name="name"]`, name);
    await page.fill(`${form} [name="depth"]`, depth);
    await page.click(`${form} button[type="submit"]`);
    assert.equal(await page.$eval('#rack-dialog', (d) => d.open), true);
    assert.equal(await page.$eval(`${form} [name="${field}"]`, (input) => input.validity.valid), false, `${name}/${depth}`);
  }
  assert.equal((await page.evaluate(async () => (await import('/app/storage.js')).state.racks.length)), 1);

  await page.fill(`${form} [name="name"]`, '  DC1-C04-R03  ');
  await page.fill(`${form} [name="depth"]`, '1000');
  await page.fill(`${form} [name="frontOffset"]`, '');
  await page.fill(`${form} [name="rearOffset"]`, '');
  await page.selectOption(`${form} [name="units"]`, '47');
  await page.fill(`${form} [name="notes"]`, '  Cage 4  ');
  await page.click(`${form} button[type="submit"]`);
  await page.waitForFunction(() => !document.getElementById('rack-dialog').open);
  assert.equal(await page.textContent('#toast'), 'DC1-C04-R03 created locally.');

  const stored = await readIndexedDb(page);
  assert.equal(stored.racks.length, 2);
  const created = stored.racks[0];
  assert.match(created.id, /^rack-[0-9a-f-]{36}$/);
  assert.deepEqual({ ...created, id: '', updatedAt: '' }, {
    id: '', name: 'DC1-C04-R03', units: 47, depth: 1000, frontOffset: 0, rearOffset: 0,
    notes: 'Cage 4', devices: [], updatedAt: '',
  });
  assert.equal(await page.textContent('.rack-detail-name'), 'DC1-C04-R03');
  assert.deepEqual(await detailTexts(page, '#rackBrowserList .rack-row-name'), ['DC1-C04-R03', 'LAB-RACK-01']);
  assert.equal(await page.textContent('#rackBrowserList .rack-row.selected .rack-row-name'), 'DC1-C04-R03');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('a failed save while creating a rack is reported and submitting again adds it once', async () => {
  const { page, context } = await openRacks(null, { initScripts: [failingSaves] });
  await page.evaluate(() => { window.failSaves = true; });
  await page.click('#view-racks [data-action="create-rack"]');
  await page.fill('#rackForm [name="name"]', 'NEW-RACK');
  await page.click('#rackForm button[type="submit"]');
  await page.waitForFunction(() => document.getElementById('toast').textContent.includes('could not be saved'));
  assert.equal(await page.textContent('#toast'), 'NEW-RACK could not be saved: The disk is full.');
  assert.equal(await page.$eval('#rack-dialog', (d) => d.open), true);
  assert.equal(await readIndexedDb(page), null);

  await page.evaluate(() => { window.failSaves = false; });
  await page.fill('#rackForm [name="name"]', 'NEW-RACK-2');
  await page.click('#rackForm button[type="submit"]');
  await page.waitForFunction(() => !document.getElementById('rack-dialog').open);
  const names = (await readIndexedDb(page)).racks.map((item) => item.name);
  assert.deepEqual(names, ['NEW-RACK-2', 'LAB-RACK-01']);
  await context.close();
});

test('rack notes are saved trimmed on change and move the rack up the lists; a failed save is reported', async () => {
  const older = rack({ id: 'rack-older', name: 'OLDER', updatedAt: '2025-01-01T00:00:00.000Z' });
  const newer = rack({ id: 'rack-newer', name: 'NEWER', updatedAt: '2025-06-01T00:00:00.000Z' });
  const { page, context } = await openRacks({ racks: [older, newer] }, { initScripts: [failingSaves] });
  assert.equal(await page.textContent('.rack-detail-name'), 'OLDER');
  assert.deepEqual(await detailTexts(page, '#rackBrowserList .rack-row-name'), ['NEWER', 'OLDER']);
  await page.fill('.rack-notes-field', '  Row C, cage 4  ');
  await page.click('.rack-detail-name');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Rack notes saved locally.');
  assert.equal((await readIndexedDb(page)).racks[0].notes, 'Row C, cage 4');
  assert.deepEqual(await detailTexts(page, '#rackBrowserList .rack-row-name'), ['OLDER', 'NEWER']);
  // The overview was hidden during the change; it shows the new order once opened.
  await page.click('.nav-item[data-view="overview"]');
  assert.deepEqual(await detailTexts(page, '#recentRacks .rack-row-name'), ['OLDER', 'NEWER']);
  await page.click('.nav-item[data-view="racks"]');

  await page.evaluate(() => { window.failSaves = true; });
  await page.fill('.rack-notes-field', 'Door faulty');
  await page.click('.rack-detail-name');
  await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('Rack notes could not'));
  assert.equal(await page.textContent('#toast'), 'Rack notes could not be saved: The disk is full.');
  assert.equal((await readIndexedDb(page)).racks[0].notes, 'Row C, cage 4');
  await context.close();
});

test('a rack name that looks like markup is shown as text', async () => {
  const name = '<img src=x onerror=alert(1)>';
  const { page, context, pageErrors } = await openRacks();
  await page.click('#view-racks [data-action="create-rack"]');
  await page.fill('#rackForm [name="name"]', name);
  await page.click('#rackForm button[type="submit"]');
  await page.waitForFunction(() => !document.getElementById('rack-dialog').open);
  assert.equal(await page.textContent('#rackBrowserList .rack-row-name'), name);
  assert.equal(await page.textContent('.rack-detail-name'), name);
  assert.equal(await page.$$eval('#view-racks img, #recentRacks img', (nodes) => nodes.length), 0);
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('the sample rack: front blocks, the rear strip on the right rail, and screenshots', async () => {
  const { page, context, pageErrors } = await openRacks();
  const front = await elevationGeometry(page);
  assert.deepEqual(front.blocks.map((block) => block.text), ['CORE-SW-012U', 'SRV-0011U', 'SRV-0022U']);
  assert.deepEqual(front.blocks.map((block) => rowsCovered(block, front.inner)), [[3, 4], [22, 22], [24, 25]]);
  await saveScreenshot(page, 'racks-view-front.png');

  await page.click('.face-button[data-face="Rear"]');
  const rear = await elevationGeometry(page);
  assert.deepEqual(rear.strips.map((strip) => strip.text), ['PDU-B0U']);
  assert.equal(Math.round(rear.inner.right - rear.strips[0].right), 4);
  // Below the top bar: the face switch, the rear list and the top of the elevation.
  await page.evaluate(() => window.scrollTo(0, document.querySelector('.face-row').getBoundingClientRect().top + window.scrollY - 120));
  await saveScreenshot(page, 'racks-view-rear.png');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('choosing a rack keeps the list where it was and its rows as they were; a hidden view draws a change once shown', async () => {
  const racks = Array.from({ length: 40 }, (_, index) => rack({
    id: `rack-${index}`, name: `ROW-${String(index).padStart(2, '0')}`,
    updatedAt: new Date(Date.UTC(2025, 0, 1) - index * 60000).toISOString(),
  }));
  const { page, context, pageErrors } = await openRacks({ racks });
  const row = '#rackBrowserList .rack-row[data-rack-id="rack-25"]';
  await page.$eval(row, (node) => { node.scrollIntoView({ block: 'center' }); node.dataset.marked = 'kept'; });
  // Measured once the layout has settled after the scroll.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const before = await page.evaluate(() => window.scrollY);
  const top = await page.$eval(row, (node) => node.getBoundingClientRect().top);
  await page.click(row);
  assert.equal(await page.textContent('.rack-detail-name'), 'ROW-25');
  assert.equal(await page.evaluate(() => window.scrollY), before, 'the page did not scroll');
  assert.equal(await page.$eval(row, (node) => node.getBoundingClientRect().top), top);
  assert.equal(await page.getAttribute(row, 'data-marked'), 'kept', 'the row was not built again');
  assert.deepEqual(await page.$$eval('#rackBrowserList .rack-row.selected', (nodes) => nodes.map((n) => n.dataset.rackId)), ['rack-25']);

  // A change made while the audit view is hidden shows there once it is opened.
  await page.evaluate(async () => {
    const { state, commit } = await import('/app/store.js');
    const changed = state.racks.find((item) => item.id === 'rack-25');
    changed.name = 'RENAMED-25';
    changed.updatedAt = new Date().toISOString();
    await commit([changed.id], 'rack');
  });
  await page.click('.nav-item[data-view="audit"]');
  await page.selectOption('#auditRackSelect', 'rack-25');
  assert.match(await page.$eval('#auditRackSelect option[value="rack-25"]', (option) => option.textContent), /^RENAMED-25 · /);
  assert.deepEqual(pageErrors, []);
  await context.close();
});

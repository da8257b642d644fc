// Power and weight: the rack detail's panel, the overview's tile and the rack browser it
// opens, the device dialog's warning (which never refuses) and the rack dialog's maximum load.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, saveScreenshot } from './harness.mjs';
import { rack, device, readIndexedDb, openRacksView, openAppWith } from './workspace-fixtures.mjs';
import { serveCatalogue, catalogueMatch, found } from './catalogue-routes.mjs';

const suite = useBrowserSuite();

function pdu(id, tag, rating, extra = {}) {
  return device({
    id, assetTag: tag, category: 'pdu', mountingStyle: 'zeroU', railPosition: 'Left', side: 'Rear',
    heightU: 0, startU: 0, depthMM: 80, maximumPowerWatts: rating, weightKG: 5, ...extra,
  });
}

function server(id, startU, watts, a, b, extra = {}) {
  return device({
    id, assetTag: id.toUpperCase(), startU, maximumPowerWatts: watts, weightKG: 20, powerAPDU: a, powerBPDU: b, ...extra,
  });
}

// PDU-B ends at 6.1 of 7.4 kW when feed A is lost; two devices hang on feed A alone.
const budgetRack = rack({
  id: 'rack-budget', name: 'BUDGET-RACK', maximumWeightKG: 100, updatedAt: '2026-01-02T10:00:00.000Z',
  devices: [
    pdu('pdu-a', 'PDU-A', 7400, { railPosition: 'Left' }),
    pdu('pdu-b', 'PDU-B', 7400, { railPosition: 'Right' }),
    server('s1', 1, 3050, 'PDU-A', 'PDU-B'),
    server('s2', 2, 3050, 'pdu-a', ' PDU-B '),
    server('n1', 3, 500, 'PDU-A', ''),
    server('n2', 4, 500, 'PDU-A', '', { weightKG: null }),
  ],
});

// Over its rating: a single PDU carrying more than it is rated for.
const overRack = rack({
  id: 'rack-over', name: 'OVER-RACK', updatedAt: '2026-01-01T10:00:00.000Z',
  devices: [pdu('pdu-x', 'PDU-X', 1000), server('x1', 1, 1500, 'PDU-X', '')],
});

const quietRack = rack({ id: 'rack-quiet', name: 'QUIET-RACK', updatedAt: '2026-01-03T10:00:00.000Z' });

async function panelTexts(page) {
  return page.$eval('.power-panel', (panel) => ({
    rows: [...panel.querySelectorAll('.budget-row')].map((row) => ({
      name: row.querySelector('.budget-row-name').textContent,
      value: row.querySelector('.budget-value').textContent,
      level: row.querySelector('.budget-level').textContent,
      notes: [...row.querySelectorAll('.budget-note')].map((note) => note.textContent),
      width: row.querySelector('.budget-bar-fill').style.width,
      meter: row.querySelector('[role="meter"]').getAttribute('aria-valuetext'),
    })),
    feedLoss: [...panel.querySelectorAll('.feed-loss')].map((node) => node.textContent),
    unknown: [...panel.querySelectorAll('.budget-unknown li')].map((node) => node.textContent),
    head: panel.querySelector('.power-panel-head .muted').textContent,
  }));
}

async function selectRack(page, rackId) {
  await page.click(`#rackBrowserList .rack-row[data-rack-id="${rackId}"]`);
  await page.waitForSelector(`.rack-detail-head [data-rack-id="${rackId}"]`);
}

test('the rack detail shows each PDU against its rating, the loss of each feed, the weight and the unknowns', async () => {
  const { page, context, pageErrors } = await openRacksView(suite, { racks: [budgetRack, overRack] });
  await selectRack(page, 'rack-budget');
  const panel = await panelTexts(page);
  assert.deepEqual(panel.rows.map(({ name, value, level, width }) => [name, value, level, width]), [
    ['PDU-A', '4.1 of 7.4 kW (55%)', 'Within its rating', '55%'],
    ['PDU-B', '3.1 of 7.4 kW (41%)', 'Within its rating', '41%'],
    ['Rack weight', '70 of 100 kg (70%)', 'Within its rating', '70%'],
  ]);
  assert.deepEqual(panel.rows[0].notes, ['If the other feed fails: 7.1 kW (96%)']);
  assert.equal(panel.rows[0].meter, '4.1 of 7.4 kW (55%). Within its rating.');
  assert.deepEqual(panel.feedLoss, [
    'Loses feed A: PDU-B at 6.1 of 7.4 kW (82%). 2 devices have feed A only and go dark.',
    'Loses feed B: PDU-A at 7.1 of 7.4 kW (96%).',
  ]);
  assert.deepEqual(panel.unknown, ['1 device without a weight: N2.']);
  assert.equal(panel.head, 'Planned 7.1 kW · 24,225 BTU/h · incomplete');
  await saveScreenshot(page, 'power-panel.png');

  await selectRack(page, 'rack-over');
  const over = await panelTexts(page);
  assert.deepEqual(over.rows[0].level, '⛔ Over its rating');
  assert.equal(over.rows[0].width, '100%', 'the bar stops at its full width');
  assert.equal(await page.$eval('.budget-row', (row) => row.classList.contains('level-over')), true);
  assert.deepEqual(over.feedLoss, [
    'Loses feed A: no PDU of this rack is on feed B. 1 device has feed A only and goes dark.',
    'Loses feed B: PDU-X at 1.5 of 1.0 kW (150%). Over its rating.',
  ]);
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('the overview counts racks over a rating or failing on a lost feed and opens the rack browser on them', async () => {
  const failing = rack({
    id: 'rack-fails', name: 'FAILS-RACK', updatedAt: '2026-01-04T10:00:00.000Z',
    devices: [pdu('f-a', 'F-A', 3000), pdu('f-b', 'F-B', 3000), server('f1', 1, 4000, 'F-A', 'F-B')],
  });
  const { page, context, pageErrors } = await openAppWith(suite, { racks: [budgetRack, overRack, quietRack, failing] });
  const tile = page.locator('#statsGrid .budget-tile');
  assert.equal(await tile.locator('.stat-label').textContent(), 'Power and weight');
  assert.equal(await tile.locator('.stat-value').textContent(), '2');
  assert.equal(await tile.locator('.stat-detail').textContent(), '1 over a rating · 2 fail on a lost feed');
  await tile.click();
  await page.waitForFunction(() => !document.getElementById('view-racks').hidden);
  const listed = await page.$$eval('#rackBrowserList .rack-row', (rows) => rows.map((row) => row.dataset.rackId));
  assert.deepEqual(listed.sort(), ['rack-fails', 'rack-over']);
  assert.equal(await page.textContent('.rack-subset-note span'),
    'Showing 2 racks over a power or weight rating or failing on a lost feed.');
  assert.match(await page.textContent('.rack-detail-name'), /FAILS-RACK|OVER-RACK/);

  await page.click('.rack-subset-note button');
  await page.waitForFunction(() => document.querySelectorAll('#rackBrowserList .rack-row').length === 4);
  assert.equal(await page.$('.rack-subset-note'), null);

  // Choosing a rack the subset does not hold, or leaving the view, lists every rack again.
  for (const leave of [
    () => page.click('#view-racks [data-action="create-rack"]').then(() => page.fill('#rackForm [name="name"]', 'NEW-RACK'))
      .then(() => page.click('#rackSubmitButton')),
    () => page.click('.nav-item[data-view="audit"]').then(() => page.click('.nav-item[data-view="racks"]')),
  ]) {
    await page.click('.nav-item[data-view="overview"]');
    await tile.click();
    await page.waitForSelector('.rack-subset-note');
    await leave();
    await page.waitForFunction(() => !document.querySelector('.rack-subset-note')
      && document.querySelectorAll('#rackBrowserList .rack-row').length === 5);
  }

  // Mending a rack takes it off the count: the over rack's PDU gets a larger rating.
  await selectRack(page, 'rack-over');
  await page.click('.face-button[data-face="Rear"]');
  await page.click('.installed-edit[data-device-id="pdu-x"]');
  await page.fill('#deviceForm [name="maximumPowerWatts"]', '2000');
  await page.click('#deviceSubmitButton');
  await page.waitForFunction(() => !document.getElementById('device-dialog').open);
  await page.click('.nav-item[data-view="overview"]');
  await page.waitForFunction(() => document.querySelector('#statsGrid .budget-tile .stat-value')?.textContent === '1');
  assert.equal(await tile.locator('.stat-detail').textContent(), '1 fail on a lost feed');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('with nothing over a rating the tile says so and opens nothing', async () => {
  const { page, context, pageErrors } = await openAppWith(suite, { racks: [quietRack] });
  const tile = page.locator('#statsGrid .budget-tile');
  assert.equal(await tile.evaluate((node) => node.tagName), 'DIV');
  assert.equal(await tile.locator('.stat-value').textContent(), '0');
  assert.equal(await tile.locator('.stat-detail').textContent(), 'No rack over a rating or failing on a lost feed');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('the device dialog warns when a save would take a PDU or the weight over its rating, and saves anyway', async () => {
  const { page, context, pageErrors } = await openRacksView(suite, { racks: [budgetRack] });
  await selectRack(page, 'rack-budget');
  await page.click('.rack-detail-head [data-rack-action="add-device"]');
  await page.waitForFunction(() => document.getElementById('device-dialog').open);
  assert.equal(await page.textContent('#deviceBudgetWarning'), '');
  await page.fill('#deviceForm [name="assetTag"]', 'HEAVY-1');
  await page.fill('#deviceForm [name="manufacturer"]', 'Maker');
  await page.fill('#deviceForm [name="model"]', 'Big');
  await page.fill('#deviceForm [name="startU"]', '10');
  await page.fill('#deviceForm [name="depthMM"]', '700');
  await page.fill('#deviceForm [name="powerAPDU"]', 'pdu-a');
  await page.fill('#deviceForm [name="maximumPowerWatts"]', '3000');
  assert.equal(await page.textContent('#deviceBudgetWarning'), '');
  await page.fill('#deviceForm [name="maximumPowerWatts"]', '3500');
  assert.equal(await page.textContent('#deviceBudgetWarning'), 'PDU-A would carry 7.6 of 7.4 kW (102%), over its rating.');
  await page.fill('#deviceForm [name="weightKG"]', '40');
  assert.equal(await page.textContent('#deviceBudgetWarning'),
    'PDU-A would carry 7.6 of 7.4 kW (102%), over its rating. The rack would weigh 110 of 100 kg (110%), over its maximum load.');
  await page.click('#deviceSubmitButton');
  await page.waitForFunction(() => !document.getElementById('device-dialog').open);
  const stored = await readIndexedDb(page);
  const saved = stored.racks[0].devices.find((item) => item.assetTag === 'HEAVY-1');
  assert.equal(saved.maximumPowerWatts, 3500);
  const panel = await panelTexts(page);
  assert.equal(panel.rows[0].level, '⛔ Over its rating');

  // Reopened for an unrelated change, the device that is already over warns no more.
  await page.click('.installed-edit[data-device-id="s1"]');
  await page.waitForFunction(() => document.getElementById('device-dialog').open);
  await page.fill('#deviceForm [name="notes"]', 'Only a note');
  assert.equal(await page.textContent('#deviceBudgetWarning'), '');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('the rack dialog sets, changes and clears the maximum load, and refuses one of 0 kg', async () => {
  const { page, context, pageErrors } = await openRacksView(suite, { racks: [quietRack] });
  await page.click('#view-racks [data-action="create-rack"]');
  await page.fill('#rackForm [name="name"]', 'NEW-RACK');
  assert.equal(await page.inputValue('#rackForm [name="maximumWeightKG"]'), '');
  await page.fill('#rackForm [name="maximumWeightKG"]', '0');
  await page.click('#rackSubmitButton');
  assert.equal(await page.textContent('#rackDialogError'), 'Maximum load must be a number of kilograms greater than zero.');
  await page.fill('#rackForm [name="maximumWeightKG"]', '1361.5');
  await page.press('#rackForm [name="maximumWeightKG"]', 'Enter');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'NEW-RACK created locally.');
  let stored = await readIndexedDb(page);
  assert.equal(stored.racks[0].name, 'NEW-RACK');
  assert.equal(stored.racks[0].maximumWeightKG, 1361.5);
  assert.equal((await panelTexts(page)).rows.at(-1).value, '0 of 1,361.5 kg (0%)');

  await page.click('[data-rack-action="edit-rack"]');
  assert.equal(await page.inputValue('#rackForm [name="maximumWeightKG"]'), '1361.5');
  await page.fill('#rackForm [name="maximumWeightKG"]', '');
  // Submitted from the field itself: a click on a busy machine may land beside the button.
  await page.press('#rackForm [name="maximumWeightKG"]', 'Enter');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'NEW-RACK updated locally.');
  stored = await readIndexedDb(page);
  assert.equal(stored.racks[0].maximumWeightKG, null);
  assert.equal((await panelTexts(page)).rows.at(-1).value, '0 kg, no maximum load set');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('a PDU filled from the catalogue takes the catalogue rating, which the warning and the panel then use', async () => {
  const { page, context, pageErrors } = await openRacksView(suite, { racks: [budgetRack] });
  const strip = catalogueMatch({
    modelId: 'apc-ap8853', manufacturer: 'APC', model: 'AP8853', category: 'pdu', family: undefined,
    specification: { heightU: 0, psuMaxCount: 1, maximumPowerWatts: 3680, verificationStatus: 'Community data' },
    source: { title: 'Strip data sheet', url: 'https://example.com/ap8853.pdf' },
  });
  await serveCatalogue(context, () => found(strip));
  await selectRack(page, 'rack-budget');
  await page.click('.face-button[data-face="Rear"]');
  await page.click('.installed-edit[data-device-id="pdu-a"]');
  await page.waitForFunction(() => document.getElementById('device-dialog').open);
  await page.fill('#deviceForm [name="manufacturer"]', 'APC');
  await page.fill('#deviceForm [name="model"]', 'AP8853');
  await page.click('#lookupButton');
  await page.waitForSelector('#lookupResults .lookup-choice button');
  await page.click('#lookupResults .lookup-choice button');
  assert.equal(await page.inputValue('#deviceForm [name="maximumPowerWatts"]'), '3680');
  assert.equal(await page.textContent('#deviceBudgetWarning'), 'PDU-A would carry 4.1 of 3.7 kW (110%), over its rating.');
  await page.click('#deviceSubmitButton');
  await page.waitForFunction(() => !document.getElementById('device-dialog').open);
  const stored = await readIndexedDb(page);
  assert.equal(stored.racks[0].devices.find((item) => item.id === 'pdu-a').maximumPowerWatts, 3680);
  const panel = await panelTexts(page);
  assert.deepEqual(panel.rows[0].value, '4.1 of 3.7 kW (110%)');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

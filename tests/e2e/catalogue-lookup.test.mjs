// Automatic hardware fill in the device dialog: candidate and fallback batches, merged
// choices, applying a choice to the form without saving, failures and a fresh opening.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, saveScreenshot } from './harness.mjs';
import { openRacksView, readIndexedDb, rack, device } from './workspace-fixtures.mjs';
import { serveCatalogue, catalogueMatch, found, NOTHING } from './catalogue-routes.mjs';

const suite = useBrowserSuite();
const FORM = '#deviceForm';
const SEARCHING = 'Searching the Velmora catalogue…';

// A Workspace whose equipment is none of the looked-up models, so only the service answers.
const NO_LOOKED_UP_MODELS = { racks: [rack()] };

async function openAddDialog(answer, workspace = null) {
  const opened = await openRacksView(suite, workspace);
  opened.requests = await serveCatalogue(opened.context, answer);
  await opened.page.click('.rack-detail-head [data-rack-action="add-device"]');
  await opened.page.waitForFunction(() => document.getElementById('device-dialog').open);
  return opened;
}

async function fill(page, values) {
  for (const [name, value] of Object.entries(values)) {
    const selector = `${FORM} [name="${name}"]`;
    if (await page.$eval(selector, (node) => node.tagName === 'SELECT')) await page.selectOption(selector, value);
    else await page.fill(selector, value);
  }
}

async function lookUp(page, values = {}) {
  await fill(page, values);
  await page.click('#lookupButton');
  await page.waitForFunction((searching) => {
    const text = document.getElementById('lookupStatus').textContent;
    return text !== '' && text !== searching;
  }, SEARCHING);
  return page.textContent('#lookupStatus');
}

async function choices(page) {
  return page.$$eval('#lookupResults .lookup-choice', (nodes) => nodes.map((node) => [
    node.querySelector('strong').textContent,
    node.querySelector('.lookup-choice-details').textContent,
    node.querySelector('button').textContent,
  ]));
}

function formValues(page, names) {
  return page.$eval(FORM, (form, fieldNames) => Object.fromEntries(fieldNames.map((name) => [name, form[name].value])), names);
}

function realErrors(pageErrors) {
  return pageErrors.filter((text) => !/Failed to load resource/.test(text));
}

test('the fill section sits between part number and height and refuses a blank manufacturer or model', async () => {
  const { page, context, pageErrors, requests } = await openAddDialog(() => NOTHING);
  const order = await page.$$eval(`${FORM} > .form-grid > *`, (nodes) => nodes.map((node) => node.className));
  const at = order.indexOf('lookup-section span-2');
  assert.ok(at > 0, 'the section is in the form');
  assert.match(await page.$eval(`${FORM} > .form-grid > :nth-child(${at})`, (node) => node.textContent), /Part number/);
  assert.match(await page.$eval(`${FORM} > .form-grid > :nth-child(${at + 2})`, (node) => node.textContent), /Height \(U\)/);
  assert.equal(await page.textContent('.lookup-badge'), 'ONLINE CATALOGUE');
  assert.equal(await page.textContent('#lookupTitle'), 'Automatic hardware fill');
  assert.equal(await page.textContent('.lookup-section .section-hint'),
    'Use familiar shorthand—capitalisation, spaces, hyphens and names such as HP/HPE are handled automatically.');
  assert.equal(await page.textContent('#lookupButton'), '⌕ Find specifications');
  assert.equal(await page.getAttribute('#lookupStatus', 'role'), 'status');

  for (const values of [
    { manufacturer: '', model: 'R660' },
    { manufacturer: 'Dell', model: '   ' },
    { manufacturer: '\t', model: '' },
  ]) {
    assert.equal(await lookUp(page, values), 'Enter both a manufacturer and model first.', JSON.stringify(values));
  }
  assert.equal(requests.length, 0, 'nothing is sent');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('a service that knows nothing gets three candidates together, then eighteen fallbacks', async () => {
  // Candidates are held until all three have arrived, so requests sent one after another would time out.
  let release;
  const allCandidates = new Promise((resolve) => { release = resolve; });
  // Counted from the first candidate: opening the page may take longer on a busy machine.
  let timeout = null;
  let candidates = 0;
  const { page, context, pageErrors, requests } = await openAddDialog(async (query) => {
    if (query.category !== 'server') return NOTHING;
    timeout ??= new Promise((resolve) => setTimeout(() => resolve('abort'), 5000));
    candidates += 1;
    if (candidates === 3) release(NOTHING);
    return Promise.race([allCandidates, timeout]);
  }, NO_LOOKED_UP_MODELS);
  assert.equal(await lookUp(page, { manufacturer: 'hp', model: 'dl380 gen11' }),
    'No matching specification yet. Keep the manual values or request catalogue research in the production Pro workflow.');
  const sent = requests.map(({ manufacturer, model, category }) => [manufacturer, model, category]);
  assert.deepEqual(sent.slice(0, 3), [
    ['hp', 'dl380 gen11', 'server'], ['HPE', 'dl380 Gen11', 'server'], ['HPE', 'ProLiant dl380 Gen11', 'server'],
  ]);
  const fallbacks = sent.slice(3);
  assert.equal(fallbacks.length, 18);
  const categories = [...new Set(fallbacks.map(([, , category]) => category))];
  assert.deepEqual(categories.sort(), ['bladeChassis', 'networkAppliance', 'networkSwitch', 'other', 'pdu', 'storage']);
  for (const category of categories) {
    assert.equal(fallbacks.filter((entry) => entry[2] === category).length, 3, category);
  }
  assert.deepEqual(await choices(page), []);
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('merged choices fill the form without saving, and the dialog save keeps the source', async () => {
  const switchMatch = catalogueMatch({
    modelId: 'sw-1', manufacturer: 'Cisco', model: 'Nexus 5596UP', category: 'networkSwitch',
    specification: { variant: '48 port', heightU: 2, chassisDepthMM: 770, weightMinKG: 18, psuMinCount: 2, maximumPowerWatts: 660 },
    source: { title: 'Switch data sheet', url: 'http://example.com/5596.pdf' },
  });
  const bareMatch = { modelId: 'sw-bare', manufacturer: 'Cisco', model: 'Nexus 5596T', specification: { heightU: 0 } };
  const emptyMatch = { modelId: 'sw-empty', manufacturer: 'Cisco', model: 'Nexus 5596 <i>old</i>' };
  const { page, context, pageErrors, requests } = await openAddDialog((query) => {
    if (query.model === '5596') return { status: 404, body: {} };
    if (query.model === 'Nexus 5596') return found(switchMatch, bareMatch);
    return found(bareMatch, switchMatch, emptyMatch);
  });
  // A 0U PDU hides the unit fields; applying a switch must bring them back.
  await fill(page, { category: 'pdu', mountingStyle: 'zeroU', assetTag: 'SW-01' });
  assert.equal(await page.isVisible('#pduMountingSection'), true);
  assert.equal(await page.isVisible(`${FORM} [name="heightU"]`), false);

  assert.equal(await lookUp(page, { manufacturer: 'Cisco', model: '5596' }),
    '3 results. Choose the exact chassis or variant. Velmora also corrected the equipment category.');
  assert.equal(requests.filter((request) => request.category !== 'pdu').length, 0, 'no fallback after a match');
  assert.deepEqual(await choices(page), [
    ['Cisco Nexus 5596UP', '48 port · 2U · 770 mm deep · 660 W max', 'Use these details'],
    ['Cisco Nexus 5596T', '0U', 'Use these details'],
    ['Cisco Nexus 5596 <i>old</i>', 'Review the catalogue values before applying.', 'Use these details'],
  ]);
  assert.equal(await page.$$eval('#lookupResults i', (nodes) => nodes.length), 0);
  await saveScreenshot(page, 'catalogue-lookup.png');

  const before = await readIndexedDb(page);
  await page.click('#lookupResults .lookup-choice:first-child button');
  assert.equal(await page.textContent('#lookupStatus'),
    'Applied Cisco Nexus 5596UP. Confirm the filled values and enter the installed asset identity and U position.');
  assert.equal(await page.textContent('#toast'), 'Hardware specification applied.');
  assert.deepEqual(await choices(page), []);
  assert.deepEqual(await formValues(page, ['category', 'manufacturer', 'model', 'heightU', 'depthMM', 'weightKG',
    'numberOfPSUs', 'maximumPowerWatts', 'specSourceTitle', 'specSourceURL', 'assetTag']), {
    category: 'networkSwitch', manufacturer: 'Cisco', model: 'Nexus 5596UP', heightU: '2', depthMM: '770',
    weightKG: '18', numberOfPSUs: '2', maximumPowerWatts: '660',
    specSourceTitle: 'Switch data sheet', specSourceURL: 'http://example.com/5596.pdf', assetTag: 'SW-01',
  });
  assert.equal(await page.isVisible('#pduMountingSection'), false);
  assert.equal(await page.isVisible(`${FORM} [name="heightU"]`), true);
  assert.deepEqual(await readIndexedDb(page), before, 'applying saves nothing');

  await fill(page, { startU: '30' });
  await page.click('#deviceSubmitButton');
  await page.waitForFunction(() => !document.getElementById('device-dialog').open, null, { timeout: 3000 })
    .catch(async () => assert.fail(`not saved: ${await page.textContent('#deviceDialogError')}`));
  const stored = (await readIndexedDb(page)).racks.flatMap((item) => item.devices).find((item) => item.assetTag === 'SW-01');
  assert.deepEqual(
    [stored.category, stored.model, stored.heightU, stored.specSourceTitle, stored.specSourceURL],
    ['networkSwitch', 'Nexus 5596UP', 2, 'Switch data sheet', 'http://example.com/5596.pdf'],
  );
  assert.deepEqual(realErrors(pageErrors), []);
  await context.close();
});

test('a match without manufacturer or source keeps what the form held', async () => {
  let answer = found(catalogueMatch());
  const { page, context, pageErrors } = await openAddDialog(() => answer, NO_LOOKED_UP_MODELS);
  await lookUp(page, { manufacturer: 'Dell', model: 'R660' });
  await page.click('#lookupResults .lookup-choice button');
  assert.deepEqual(await formValues(page, ['specSourceTitle', 'specSourceURL']),
    { specSourceTitle: 'Dell specification', specSourceURL: 'https://example.com/r660.pdf' });

  answer = found({ model: 'R660 rev B', specification: { heightU: 2 } });
  await fill(page, { manufacturer: 'dell emc' });
  assert.equal(await lookUp(page), '1 result. Choose the exact chassis or variant.');
  await page.click('#lookupResults .lookup-choice button');
  assert.equal(await page.textContent('#lookupStatus'),
    'Applied  R660 rev B. Confirm the filled values and enter the installed asset identity and U position.');
  assert.deepEqual(await formValues(page, ['category', 'manufacturer', 'model', 'heightU', 'specSourceTitle', 'specSourceURL']), {
    category: 'other', manufacturer: 'dell emc', model: 'R660 rev B', heightU: '2',
    specSourceTitle: 'Dell specification', specSourceURL: 'https://example.com/r660.pdf',
  });
  assert.deepEqual(pageErrors, []);
  await context.close();
});

const FAILURES = [
  { name: 'one candidate cannot connect', offline: false, status: 'The catalogue could not be reached. Continue with manual entry.' },
  { name: 'the machine is offline', offline: true, status: 'You are offline. Continue with manual entry or use a previously saved specification in the production app.' },
];

for (const { name, offline, status } of FAILURES) {
  test(`when ${name} the whole look-up fails and offers no choice`, async () => {
    const { page, context, pageErrors } = await openAddDialog((query) => (
      query.manufacturer === 'HPE' && query.model.startsWith('ProLiant') ? 'abort' : found(catalogueMatch())));
    if (offline) await context.setOffline(true);
    assert.equal(await lookUp(page, { manufacturer: 'hp', model: 'DL380G11' }), status);
    assert.deepEqual(await choices(page), []);
    assert.deepEqual(realErrors(pageErrors), []);
    await context.close();
  });
}

test('opening the dialog again clears the look-up, and a look-up from before stays silent', async () => {
  let hold = null;
  const { page, context, pageErrors } = await openAddDialog(async () => {
    if (hold) await hold;
    return found(catalogueMatch());
  });
  assert.equal(await lookUp(page, { manufacturer: 'Dell', model: 'R660' }), '1 result. Choose the exact chassis or variant.');
  const reopen = async () => {
    await page.click('#device-dialog .dialog-cancel');
    await page.click('.rack-detail-head [data-rack-action="add-device"]');
    await page.waitForFunction(() => document.getElementById('device-dialog').open);
  };
  await reopen();
  assert.equal(await page.textContent('#lookupStatus'), '');
  assert.deepEqual(await choices(page), []);

  let finish;
  hold = new Promise((resolve) => { finish = resolve; });
  await fill(page, { manufacturer: 'Dell', model: 'R660' });
  await page.click('#lookupButton');
  assert.equal(await page.textContent('#lookupStatus'), SEARCHING);
  await reopen();
  finish();
  await page.waitForTimeout(300);
  assert.equal(await page.textContent('#lookupStatus'), '');
  assert.deepEqual(await choices(page), []);
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('the Workspace offers its own models with the values most devices share, and fills what an entry lacks', async () => {
  const servers = [
    device({ id: 'd1', manufacturer: 'Dell', model: 'PowerEdge R760', startU: 1, depthMM: 758, weightKG: 28.6, numberOfPSUs: 2 }),
    device({ id: 'd2', manufacturer: 'Dell Inc.', model: 'PowerEdge R760', startU: 3, depthMM: 758, weightKG: 30 }),
    device({ id: 'd3', manufacturer: 'Dell', model: 'PowerEdge R760', startU: 5, depthMM: 800, weightKG: 30 }),
    device({ id: 'd4', manufacturer: 'Dell', model: 'PowerEdge R640', startU: 7, depthMM: 734 }),
  ].map((item) => ({ ...item, heightU: 2 }));
  const { page, context, pageErrors } = await openAddDialog((query) => (query.model.includes('R640')
    ? found({ manufacturer: 'Dell', model: 'PowerEdge R640', category: 'server', specification: { heightU: 1 } })
    : NOTHING), { racks: [rack({ devices: servers })] });

  assert.equal(await lookUp(page, { manufacturer: 'Dell', model: 'R760' }), '1 result. Choose the exact chassis or variant.');
  assert.deepEqual(await choices(page), [['Dell PowerEdge R760', 'From this workspace · 3 devices · 2U · 758 mm deep', 'Use these details']]);
  await page.click('#lookupResults .lookup-choice button');
  assert.deepEqual(await formValues(page, ['manufacturer', 'model', 'heightU', 'depthMM', 'weightKG', 'numberOfPSUs', 'specSourceURL']), {
    manufacturer: 'Dell', model: 'PowerEdge R760', heightU: '2', depthMM: '758', weightKG: '30', numberOfPSUs: '2', specSourceURL: '',
  });

  // The catalogue's entry comes once, its missing depth taken from the Workspace's R640.
  assert.equal(await lookUp(page, { model: 'R640' }), '1 result. Choose the exact chassis or variant.');
  assert.deepEqual(await choices(page), [['Dell PowerEdge R640', 'Missing values from this workspace · 1 device · 1U · 734 mm deep', 'Use these details']]);
  assert.deepEqual(realErrors(pageErrors), []);
  await context.close();
});

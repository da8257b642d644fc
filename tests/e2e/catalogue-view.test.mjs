// Device catalogue view: the form, the requests it sends, merged result cards, and the
// status line for no match, an unreachable service and no connection.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, saveScreenshot } from './harness.mjs';
import { openAppWith, rack, device } from './workspace-fixtures.mjs';
import { serveCatalogue, catalogueMatch, found, NOTHING } from './catalogue-routes.mjs';

const suite = useBrowserSuite();

// A Workspace whose equipment is none of the looked-up models, so only the service answers.
const NO_LOOKED_UP_MODELS = { racks: [rack()] };

async function openCatalogue(answer, workspace = NO_LOOKED_UP_MODELS) {
  const opened = await openAppWith(suite, workspace);
  opened.requests = await serveCatalogue(opened.context, answer);
  await opened.page.click('.nav-item[data-view="catalogue"]');
  return opened;
}

// The browser reports refused requests and error statuses themselves as console errors.
function realErrors(pageErrors) {
  return pageErrors.filter((text) => !/Failed to load resource/.test(text));
}

async function search(page, { category, manufacturer, model }) {
  if (category) await page.selectOption('#catalogueForm [name="category"]', category);
  await page.fill('#catalogueForm [name="manufacturer"]', manufacturer);
  await page.fill('#catalogueForm [name="model"]', model);
  await page.click('#catalogueForm button[type="submit"]');
}

async function statusAfterSearch(page) {
  await page.waitForFunction(() => {
    const text = document.getElementById('catalogueStatus').textContent;
    return text !== '' && text !== 'Searching the Velmora catalogue…';
  });
  return page.textContent('#catalogueStatus');
}

async function cards(page) {
  return page.$$eval('#catalogueResults .catalogue-card', (nodes) => nodes.map((card) => ({
    heading: card.querySelector('.overtitle').textContent,
    title: card.querySelector('h3').textContent,
    subtitle: card.querySelector('.catalogue-card-subtitle').textContent,
    values: Object.fromEntries([...card.querySelectorAll('.catalogue-values > div')]
      .map((row) => [row.querySelector('dt').textContent, row.querySelector('dd').textContent])),
    link: card.querySelector('a') && {
      text: card.querySelector('a').textContent,
      href: card.querySelector('a').getAttribute('href'),
      target: card.querySelector('a').getAttribute('target'),
      rel: card.querySelector('a').getAttribute('rel'),
    },
    buttons: [...card.querySelectorAll('button')].map((button) => button.textContent),
  })));
}

test('the view shows its header and an empty form with Server chosen, and refuses blank fields', async () => {
  const { page, context, pageErrors, requests } = await openCatalogue(() => NOTHING);
  const view = '#view-catalogue';
  assert.equal(await page.textContent(`${view} .overtitle`), 'Velmora equipment catalogue');
  assert.equal(await page.textContent(`${view} h2`), 'Find rack-ready equipment specifications');
  assert.equal(await page.textContent(`${view} .view-heading p`),
    'Only the public manufacturer, model and category are sent to the catalogue server; matches from the '
    + 'equipment already in this workspace are found on this computer. Asset tags, serial numbers, hostnames and rack details stay local.');
  assert.equal(await page.textContent('.privacy-note'),
    'Rack inventory stays on this device. Catalogue searches send only manufacturer, model and category.');
  const options = await page.$$eval('#catalogueForm [name="category"] option', (nodes) => nodes.map((node) => [node.value, node.textContent]));
  assert.deepEqual(options, [
    ['server', 'Server'], ['networkSwitch', 'Network switch'], ['storage', 'Storage'],
    ['bladeChassis', 'Blade / modular chassis'], ['networkAppliance', 'Network appliance'],
    ['pdu', 'PDU / power strip'], ['other', 'Other'],
  ]);
  assert.equal(await page.inputValue('#catalogueForm [name="category"]'), 'server');
  assert.equal(await page.getAttribute('#catalogueForm [name="manufacturer"]', 'placeholder'), 'e.g. Dell');
  assert.equal(await page.getAttribute('#catalogueForm [name="model"]', 'placeholder'), 'e.g. PowerEdge R660');
  assert.equal(await page.textContent('#catalogueForm button[type="submit"]'), 'Search catalogue');
  assert.equal(await page.getAttribute('#catalogueStatus', 'role'), 'status');

  await search(page, { manufacturer: 'Dell', model: '' });
  await page.waitForTimeout(200);
  assert.equal(requests.length, 0, 'an empty model sends nothing');
  assert.equal(await page.textContent('#catalogueStatus'), '');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('a search sends only manufacturer, model and category and shows merged cards in order', async () => {
  const r660 = catalogueMatch();
  const sameAgain = catalogueMatch({ family: 'a later copy' });
  const bare = { manufacturer: 'Dell', model: 'R660 <b>bare</b>', source: { url: 'http://example.com/plain' } };
  const variantOnly = catalogueMatch({
    modelId: 'r660xs', model: 'PowerEdge R660xs', family: null, category: 'networkSwitch',
    specification: { variant: 'Short chassis', heightU: 0, chassisDepthMM: '', verificationStatus: '' },
    source: { url: 'javascript:alert(1)' },
  });
  const { page, context, pageErrors, requests } = await openCatalogue((query) => {
    if (query.model === 'R660 / rack') return found(r660, bare);
    if (query.model === 'R660-rack') return { status: 404, body: { error: 'unknown' } };
    return found(sameAgain, variantOnly);
  });
  await search(page, { manufacturer: ' Dell & EMC ', model: 'R660 / rack' });
  assert.equal(await statusAfterSearch(page), '3 matching specifications. Review values before applying them.');

  assert.deepEqual(requests.map(({ manufacturer, model, category }) => [manufacturer, model, category]), [
    ['Dell & EMC', 'R660 / rack', 'server'],
    ['Dell', 'R660-rack', 'server'],
    ['Dell', 'PowerEdge R660-rack', 'server'],
  ]);
  for (const request of requests) {
    assert.equal(request.method, 'GET');
    assert.equal(request.path, '/v1/specifications');
    assert.deepEqual(request.parameters, ['manufacturer', 'model', 'category']);
    assert.equal(request.accept, 'application/json');
  }

  const shown = await cards(page);
  assert.deepEqual(shown[0], {
    heading: 'server',
    title: 'Dell PowerEdge R660',
    subtitle: 'PowerEdge',
    values: {
      'Rack height': '1U', 'Chassis depth': '772 mm', 'Maximum weight': '21.2 kg',
      'Power supplies': '2', 'Maximum power': '1400 W', Verification: 'Verified',
    },
    link: { text: 'Open specification source ↗', href: 'https://example.com/r660.pdf', target: '_blank', rel: 'noopener noreferrer' },
    buttons: ['Add to rack…'],
  });
  assert.deepEqual(shown[1], {
    heading: 'Equipment',
    title: 'Dell R660 <b>bare</b>',
    subtitle: 'Catalogue specification',
    values: {
      'Rack height': 'Not listed', 'Chassis depth': 'Not listed', 'Maximum weight': 'Not listed',
      'Power supplies': 'Not listed', 'Maximum power': 'Not listed', Verification: 'Source listed',
    },
    link: null,
    buttons: ['Add to rack…'],
  });
  assert.equal(shown[2].heading, 'networkSwitch');
  assert.equal(shown[2].subtitle, 'Short chassis');
  assert.equal(shown[2].values['Rack height'], '0U');
  assert.equal(shown[2].values['Chassis depth'], 'Not listed');
  assert.equal(shown[2].values.Verification, 'Source listed');
  assert.equal(shown[2].link, null, 'only https addresses become links');
  assert.equal(await page.$$eval('#catalogueResults b', (nodes) => nodes.length), 0, 'service text is never markup');
  await saveScreenshot(page, 'catalogue-view.png');
  assert.deepEqual(realErrors(pageErrors), []);
  await context.close();
});

const FAILURES = [
  { name: 'no match anywhere', answer: () => NOTHING, offline: false, status: 'No matching specification yet. Continue with manual entry in the full workflow.' },
  { name: 'a refused connection', answer: () => 'abort', offline: false, status: 'The catalogue could not be reached. Local rack tools remain available.' },
  { name: 'a body that is not JSON', answer: () => ({ status: 200, body: '<html>busy</html>' }), offline: false, status: 'The catalogue could not be reached. Local rack tools remain available.' },
  { name: 'no connection', answer: () => 'abort', offline: true, status: 'You are offline. Local rack tools remain available.' },
];

for (const { name, answer, offline, status } of FAILURES) {
  test(`a search with ${name} ends in its status line and clears earlier cards`, async () => {
    let fail = false;
    const { page, context, pageErrors } = await openCatalogue((query) => (fail ? answer(query) : found(catalogueMatch())));
    await search(page, { manufacturer: 'Dell', model: 'R660' });
    assert.equal(await statusAfterSearch(page), '1 matching specification. Review values before applying them.');
    assert.equal((await cards(page)).length, 1);

    fail = true;
    if (offline) await context.setOffline(true);
    await page.click('#catalogueForm button[type="submit"]');
    await page.waitForFunction((first) => {
      const text = document.getElementById('catalogueStatus').textContent;
      return text !== first && text !== 'Searching the Velmora catalogue…';
    }, '1 matching specification. Review values before applying them.');
    assert.equal(await page.textContent('#catalogueStatus'), status);
    assert.deepEqual(await cards(page), []);
    assert.deepEqual(realErrors(pageErrors), []);
    await context.close();
  });
}

test('cards from the Workspace and "Add to rack…", which opens the device dialog on the selected rack with the card\'s values', async () => {
  const racks = [
    rack({ id: 'rack-a', name: 'RACK-A', devices: [device({ manufacturer: 'HPE', model: 'ProLiant DL380 Gen11', heightU: 2, depthMM: 727, weightKG: 23.6 })] }),
    rack({ id: 'rack-b', name: 'RACK-B' }),
  ];
  const { page, context, pageErrors } = await openCatalogue(() => NOTHING, { racks });
  await page.click('.nav-item[data-view="racks"]');
  await page.click('#rackBrowserList .rack-row[data-rack-id="rack-b"]');
  await page.click('.nav-item[data-view="catalogue"]');
  await search(page, { manufacturer: 'hp', model: 'DL380 G11' });
  assert.equal(await statusAfterSearch(page), '1 matching specification. Review values before applying them.');
  const [card] = await cards(page);
  assert.deepEqual(card, {
    heading: 'server',
    title: 'HPE ProLiant DL380 Gen11',
    subtitle: 'From this workspace · 1 device',
    values: {
      'Rack height': '2U', 'Chassis depth': '727 mm', 'Maximum weight': '23.6 kg',
      'Power supplies': 'Not listed', 'Maximum power': 'Not listed', Verification: 'Values most of its 1 device in this workspace share',
    },
    link: null,
    buttons: ['Add to rack…'],
  });

  await page.click('#catalogueResults .catalogue-card button');
  await page.waitForFunction(() => document.getElementById('device-dialog').open);
  const form = await page.$eval('#deviceForm', (node) => ({
    rackId: node.rackId.value, deviceId: node.deviceId.value, manufacturer: node.manufacturer.value,
    model: node.model.value, heightU: node.heightU.value, depthMM: node.depthMM.value, weightKG: node.weightKG.value,
  }));
  assert.deepEqual(form, {
    rackId: 'rack-b', deviceId: '', manufacturer: 'HPE', model: 'ProLiant DL380 Gen11', heightU: '2', depthMM: '727', weightKG: '23.6',
  });
  assert.equal(await page.textContent('#deviceDialogTitle'), 'Add device');
  assert.deepEqual(realErrors(pageErrors), []);
  await context.close();
});

test('"Add to rack…" in a Workspace without racks asks for a rack first', async () => {
  const { page, context, pageErrors } = await openCatalogue(() => found(catalogueMatch()), { racks: [] });
  await search(page, { manufacturer: 'Dell', model: 'R660' });
  await statusAfterSearch(page);
  await page.click('#catalogueResults .catalogue-card button');
  await page.waitForFunction(() => document.body.textContent.includes('Add a rack first, then add this equipment to it.'));
  assert.equal(await page.$eval('#device-dialog', (node) => node.open), false);
  assert.deepEqual(realErrors(pageErrors), []);
  await context.close();
});

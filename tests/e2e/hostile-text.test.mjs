// Hostile text in the Workspace and in catalogue answers: long unbroken words must not widen
// the page, and a value's own direction (a right-to-left override included) must not
// reorder the text around it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite } from './harness.mjs';
import { rack, device, openAppWith } from './workspace-fixtures.mjs';
import { serveCatalogue, catalogueMatch, found } from './catalogue-routes.mjs';

const suite = useBrowserSuite();
const LONG = 'W'.repeat(3000);
const RLO = '\u202e';

function longWorkspace() {
  const words = (prefix) => `${prefix}${LONG}`;
  const chassis = device({
    id: 'dev-long', assetTag: words('A'), serialNumber: words('S'), hostname: words('H'), manufacturer: words('M'),
    model: words('Mo'), category: 'bladeChassis', heightU: 10, startU: 1, notes: words('N'),
    powerAPDU: words('P'), powerAOutlet: words('O'), powerACableLabel: words('C'), powerASupplySource: words('Src'),
    specSourceTitle: words('T'), specSourceURL: `https://example.com/${LONG}`,
    blades: [{ id: 'blade-long', slot: words('Slot'), assetTag: words('BA'), model: words('BM') }],
    audit: {
      status: 'difference', observedAssetTag: words('OA'), observedSerialNumber: words('OS'), missingFields: [],
      differences: [words('D'), words('E')], notes: words('AN'), auditedAt: '2026-01-01T10:00:00.000Z',
    },
  });
  return { racks: [rack({ name: words('R'), notes: words('RN'), devices: [chassis] })] };
}

// In the narrow layout the navigation is in a drawer, opened first.
async function showView(page, view) {
  if (await page.isVisible('#menuButton')) await page.click('#menuButton');
  await page.click(`.nav-item[data-view="${view}"]`);
}

// Every view, the device dialog and a catalogue result, each measured against the window.
async function widthsOfEveryView(page) {
  const wider = [];
  const measure = async (where) => {
    const width = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
    if (width[0] > width[1]) wider.push(`${where}: ${width[0]} > ${width[1]}`);
  };
  for (const view of ['overview', 'racks', 'audit', 'transfer', 'application']) {
    await showView(page, view);
    await measure(view);
  }
  await showView(page, 'racks');
  await page.click('.installed-edit');
  await measure('device dialog');
  // The dialog scrolls its own content, so it must not widen inside either.
  if (await page.$eval('#device-dialog', (dialog) => dialog.scrollWidth > dialog.clientWidth)) wider.push('inside the device dialog');
  await page.keyboard.press('Escape');
  await showView(page, 'catalogue');
  await page.fill('#catalogueForm [name="manufacturer"]', 'Dell');
  await page.fill('#catalogueForm [name="model"]', 'R660');
  await page.click('#catalogueForm button[type="submit"]');
  await page.waitForSelector('#catalogueResults .catalogue-card');
  await measure('catalogue');
  return wider;
}

for (const viewport of [{ width: 1440, height: 900 }, { width: 320, height: 700 }]) {
  test(`3,000-character words in every value leave a ${viewport.width} px page no wider than the window`, async () => {
    const { context, page, pageErrors } = await openAppWith(suite, longWorkspace(), { viewport });
    try {
      const longMatch = catalogueMatch({ family: `F${LONG}`, model: `Mo${LONG}`, specification: { ...catalogueMatch().specification, variant: `V${LONG}` } });
      await serveCatalogue(context, () => found(longMatch));
      assert.deepEqual(await widthsOfEveryView(page), []);
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });
}

// Left edges of the characters of `needle` as drawn inside the first element matching
// `selector` that shows it; in reading order they must increase from left to right.
async function drawnOrder(page, selector, needle) {
  return page.evaluate(([s, n]) => {
    for (const element of document.querySelectorAll(s)) {
      const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const at = node.data.indexOf(n);
        if (at < 0) continue;
        return [...n].map((_, i) => {
          const range = document.createRange();
          range.setStart(node, at + i);
          range.setEnd(node, at + i + 1);
          return Math.round(range.getBoundingClientRect().left);
        });
      }
    }
    return null;
  }, [selector, needle]);
}

function inReadingOrder(lefts) {
  return Array.isArray(lefts) && lefts.every((left, i) => i === 0 || left > lefts[i - 1]);
}

test('a right-to-left override in one value leaves the text beside it in order', async () => {
  const chassis = device({
    id: 'dev-chassis', assetTag: `CH${RLO}`, model: `Frame${RLO}`, category: 'bladeChassis', startU: 10, heightU: 10,
    blades: [{ id: 'blade-1', slot: `1${RLO}`, assetTag: 'BL-1' }],
  });
  const server = device({ id: 'dev-server', model: `M${RLO}`, startU: 30, heightU: 2, serialNumber: 'SN-1' });
  const workspace = { racks: [rack({ name: `R${RLO}`, devices: [chassis, server] })] };
  const { context, page, pageErrors } = await openAppWith(suite, workspace);
  try {
    await page.click('.nav-item[data-view="racks"]');
    await page.click('#rackBrowserList .rack-row');
    const cases = [
      ['the position after an overridden model', '.installed-row[data-device-id="dev-chassis"] .installed-row-meta', 'U10'],
      ['the serial number after an overridden model', '.installed-row[data-device-id="dev-server"] .installed-row-meta', 'S/N'],
    ];
    const reordered = [];
    const check = async ([name, selector, needle]) => {
      const lefts = await drawnOrder(page, selector, needle);
      if (!inReadingOrder(lefts)) reordered.push(`${name}: ${needle} drawn at ${JSON.stringify(lefts)}`);
    };
    for (const entry of cases) await check(entry);
    await page.click('.nav-item[data-view="audit"]');
    await page.click('.audit-queue-row.blade');
    await check(['the parent chassis\'s unit', '.audit-parent strong', 'U10']);
    assert.deepEqual(reordered, []);
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

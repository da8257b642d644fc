// Browser mode: first start, navigation, statistics, the cards, external pages and the
// narrow layout.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, openApp, saveScreenshot } from './harness.mjs';
import {
  rack, device, readIndexedDb, statValues, openAppWith,
} from './workspace-fixtures.mjs';

const suite = useBrowserSuite();

const VIEWS = [
  ['overview', 'Overview'],
  ['racks', 'Racks'],
  ['audit', 'Audit mode'],
  ['catalogue', 'Device catalogue'],
  ['transfer', 'Import & export'],
  ['application', 'Application'],
];

async function shownViews(page) {
  return page.$$eval('.view[data-view-key]', (views) => views.filter((v) => !v.hidden).map((v) => v.dataset.viewKey));
}

test('first start shows the sample workspace and saves nothing', async () => {
  const { context, page, pageErrors, startup } = await openApp(suite);
  try {
    assert.equal(startup, 'ready');
    assert.equal(await page.title(), 'Velmora Business');
    assert.equal(await page.getAttribute('html', 'lang'), 'en-GB');
    assert.deepEqual(await statValues(page), [
      { label: 'Racks on this device', value: '1', detail: 'Stored locally' },
      { label: 'Installed equipment', value: '4', detail: 'Across all racks' },
      { label: 'Rack capacity', value: '5 / 42U', detail: '12% occupied' },
      { label: 'Power and weight', value: '0', detail: 'No rack over a rating or failing on a lost feed' },
      { label: 'Transfer format', value: 'CSV', detail: 'Velmora-compatible headings' },
    ]);
    assert.deepEqual(await shownViews(page), ['overview']);
    assert.equal(await page.textContent('#pageTitle'), 'Overview');
    assert.equal(await page.textContent('#recentRacks .rack-row-name'), 'LAB-RACK-01');
    assert.equal(await page.textContent('#connectionText'), 'Online — offline copy ready');
    assert.equal(await page.textContent('#storageEngine'), 'Browser test storage');
    assert.equal(await page.textContent('#storageDetail'), 'SQLite activates in the installed app');
    assert.equal(await page.textContent('#installationId'), 'Available in installed app');
    assert.equal(await readIndexedDb(page), null, 'start-up must not write the sample');
    assert.equal(await page.evaluate(() => localStorage.getItem('velmora-state')), null);
    await saveScreenshot(page, 'overview-1440x920.png');
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('navigation shows one view at a time with its title', async () => {
  const { context, page, pageErrors } = await openApp(suite);
  try {
    for (const [key, title] of VIEWS) {
      await page.click(`.nav-item[data-view="${key}"]`);
      assert.deepEqual(await shownViews(page), [key]);
      assert.equal(await page.textContent('#pageTitle'), title);
      assert.deepEqual(await page.$$eval('.nav-item.active', (items) => items.map((i) => i.dataset.view)), [key]);
    }
    await page.click('.nav-item[data-view="overview"]');
    await page.click('#view-overview button:has-text("Search catalogue")');
    assert.deepEqual(await shownViews(page), ['catalogue']);
    await page.click('.nav-item[data-view="overview"]');
    await page.click('#view-overview button:has-text("View all →")');
    assert.deepEqual(await shownViews(page), ['racks']);
    await page.click('.nav-item[data-view="overview"]');
    await page.click('#recentRacks .rack-row');
    assert.deepEqual(await shownViews(page), ['racks']);
    assert.equal(await page.textContent('#pageTitle'), 'Racks');
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

const STAT_CASES = [
  {
    name: 'no racks',
    workspace: { racks: [] },
    stats: ['0', '0', '0 / 0U', 'No racks yet'],
    recent: 'No racks yet. Create your first rack.',
  },
  {
    name: 'front and rear at the same height count once; a 0U PDU counts as equipment only',
    workspace: {
      racks: [rack({
        devices: [
          device({ id: 'd1', heightU: 2, startU: 10, side: 'Front' }),
          device({ id: 'd2', heightU: 1, startU: 10, side: 'Rear' }),
          device({ id: 'd3', category: 'pdu', mountingStyle: 'zeroU', heightU: 0, startU: 0, side: 'Rear' }),
        ],
      })],
    },
    stats: ['1', '3', '2 / 42U', '5% occupied'],
  },
  {
    name: 'a rack without units adds nothing to the capacity',
    workspace: { racks: [rack({ units: 48 }), rack({ id: 'r2', name: 'NO-UNITS', units: undefined })] },
    stats: ['2', '0', '0 / 48U', '0% occupied'],
  },
];

test('statistics and the recent list follow the stored workspace', async (t) => {
  for (const { name, workspace, stats, recent } of STAT_CASES) {
    await t.test(name, async () => {
      const { context, page, pageErrors } = await openAppWith(suite, workspace);
      try {
        const tiles = await statValues(page);
        assert.deepEqual([tiles[0].value, tiles[1].value, tiles[2].value, tiles[2].detail], stats);
        if (recent) assert.equal(await page.textContent('#recentRacks'), recent);
        assert.deepEqual(pageErrors, []);
      } finally {
        await context.close();
      }
    });
  }
});

test('the recent list shows the four most recently changed racks, newest first', async () => {
  const racks = [1, 2, 3, 4, 5].map((n) => rack({
    id: `r${n}`, name: `RACK-${n}`, updatedAt: `2026-01-0${n}T10:00:00.000Z`,
  }));
  const { context, page } = await openAppWith(suite, { racks });
  try {
    assert.deepEqual(await page.$$eval('#recentRacks .rack-row-name', (n) => n.map((x) => x.textContent)),
      ['RACK-5', 'RACK-4', 'RACK-3', 'RACK-2']);
    assert.equal(await page.$$eval('#recentRacks .rack-row.selected', (n) => n.length), 0);
  } finally {
    await context.close();
  }
});

test('a rack name made of markup is shown as text', async () => {
  const name = '<img src=x onerror=alert(1)>';
  const { context, page, pageErrors } = await openAppWith(suite, { racks: [rack({ name, notes: '<b>bold</b>' })] });
  try {
    assert.equal(await page.textContent('#recentRacks .rack-row-name'), name);
    assert.equal(await page.$$eval('img', (images) => images.filter((i) => !i.classList.contains('brand-icon')).length), 0);
    await page.click('#recentRacks .rack-row');
    assert.equal(await page.$$eval('img, b', (nodes) => nodes.filter((n) => !n.classList.contains('brand-icon')).length), 0);
    assert.deepEqual(pageErrors, [], 'no alert dialog and no script errors');
  } finally {
    await context.close();
  }
});

test('the sidebar\'s six blocks stand 24 px apart, the cards and links at the bottom', async () => {
  const { context, page } = await openApp(suite);
  try {
    const boxes = await page.$$eval(
      ['.brand', '.nav', '#connectionDot', '#storageEngine', '.privacy-note', '.site-links'].join(', '),
      (nodes) => nodes.map((node) => (node.closest('.side-card') ?? node).getBoundingClientRect().toJSON()),
    );
    const gaps = boxes.slice(1).map((box, index) => Math.round(box.top - boxes[index].bottom));
    assert.deepEqual(gaps.filter((gap, index) => index !== 1), [24, 24, 24, 24]);
    assert.ok(gaps[1] >= 24, 'the cards are pushed to the bottom');
    const sidebar = await page.locator('#sidebar').boundingBox();
    assert.equal(Math.round(sidebar.y + sidebar.height - boxes[5].bottom), 26);
  } finally {
    await context.close();
  }
});

test('the connection card follows the online and offline events', async () => {
  const { context, page } = await openApp(suite);
  try {
    await context.setOffline(true);
    await page.waitForFunction(() => document.getElementById('connectionText').textContent === 'Offline — local tools available');
    assert.match(await page.getAttribute('#connectionDot', 'style'), /rgb\(239, 189, 85\)/);
    await context.setOffline(false);
    await page.waitForFunction(() => document.getElementById('connectionText').textContent === 'Online — offline copy ready');
  } finally {
    await context.close();
  }
});

test('web-page links open the maker\'s pages in a new window without an opener', async () => {
  const { context, page, pageErrors } = await openApp(suite);
  try {
    await context.route('https://www.orvane-applications.com/**', (route) => route.fulfill({ body: 'page' }));
    const expected = { Website: '/velmora', Privacy: '/velmora/privacy', Terms: '/velmora/terms', Support: '/contact' };
    for (const [label, pathName] of Object.entries(expected)) {
      const [popup] = await Promise.all([context.waitForEvent('page'), page.click(`.site-links a:has-text("${label}")`)]);
      await popup.waitForLoadState();
      assert.equal(new URL(popup.url()).pathname, pathName);
      assert.equal(await popup.evaluate(() => window.opener), null);
      assert.equal(await popup.evaluate(() => document.referrer), '');
      await popup.close();
    }
    assert.equal(new URL(page.url()).pathname, '/', 'the app page itself stays');
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('the narrow layout at 320 px uses a drawer for the navigation', async () => {
  const { context, page, pageErrors } = await openApp(suite, { viewport: { width: 320, height: 700 } });
  try {
    const sidebarRight = async () => (await page.locator('#sidebar').boundingBox()).x
      + (await page.locator('#sidebar').boundingBox()).width;
    assert.ok(await page.isVisible('#menuButton'));
    assert.equal(await page.getAttribute('#menuButton', 'aria-label'), 'Open navigation');
    assert.equal(await page.isVisible('.topbar [data-action="create-rack"]'), false);
    assert.ok(await sidebarRight() <= 0, 'the drawer starts out of view');
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 320), 'nothing overflows sideways');

    await page.click('#menuButton');
    await page.waitForFunction(() => document.getElementById('sidebar').getBoundingClientRect().left >= 0);
    assert.equal(await page.getAttribute('#menuButton', 'aria-expanded'), 'true');
    assert.equal(await page.getAttribute('#menuButton', 'aria-label'), 'Open navigation');
    await saveScreenshot(page, 'overview-320-drawer-open.png');

    await page.click('.nav-item[data-view="racks"]');
    await page.waitForFunction(() => document.getElementById('sidebar').getBoundingClientRect().right <= 0);
    assert.deepEqual(await shownViews(page), ['racks']);
    assert.equal(await page.getAttribute('#menuButton', 'aria-expanded'), 'false');

    // The open drawer covers the menu button: a click beside it, Escape, or the button
    // from the keyboard closes it.
    const closers = [
      () => page.mouse.click(305, 400),
      () => page.keyboard.press('Escape'),
      async () => { await page.focus('#menuButton'); await page.keyboard.press('Enter'); },
    ];
    for (const close of closers) {
      await page.click('#menuButton');
      await page.waitForFunction(() => document.getElementById('sidebar').getBoundingClientRect().left >= 0);
      await close();
      await page.waitForFunction(() => document.getElementById('sidebar').getBoundingClientRect().right <= 0);
    }
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('forms fall to one column in the narrow layout', async () => {
  const { context, page } = await openApp(suite, { viewport: { width: 320, height: 700 } });
  try {
    await page.click('#view-overview [data-action="create-rack"]');
    const columns = await page.$eval('#rackForm .form-grid', (grid) => getComputedStyle(grid).gridTemplateColumns.split(' ').length);
    assert.equal(columns, 1);
    const box = await page.locator('#rack-dialog').boundingBox();
    assert.ok(box.width <= 290 + 0.5, `dialog ${box.width}px wide fits the window less 30 px`);
  } finally {
    await context.close();
  }
});

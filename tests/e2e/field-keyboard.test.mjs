// Keyboard-only use: refusals that are seen, the focus kept through redraws and dialogs,
// and the application's own restore confirmation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite } from './harness.mjs';
import {
  rack, device, openAppWith, openRacksView, readIndexedDb, failingSaves,
} from './workspace-fixtures.mjs';

const suite = useBrowserSuite();

/** What has the focus: enough of it to tell which element it is. */
function focused(page) {
  return page.evaluate(() => {
    const node = document.activeElement;
    if (!node || node === document.body) return 'body';
    const data = Object.entries(node.dataset).map(([key, value]) => `${key}=${value}`).join(' ');
    return `${node.localName}.${node.classList[0] ?? ''}${node.id ? `#${node.id}` : ''} ${data}`.trim();
  });
}

/** Where `selector` lies against the part of its dialog that shows. */
function seenInDialog(page, selector) {
  return page.$eval(selector, (node) => {
    const box = node.getBoundingClientRect();
    const frame = node.closest('dialog').getBoundingClientRect();
    return { inside: box.top >= frame.top && box.bottom <= frame.bottom && box.bottom <= window.innerHeight, text: node.textContent, role: node.getAttribute('role') };
  });
}

test('a refused device is reported where it is seen: the error line scrolls into the dialog and is an alert', async () => {
  const { page, context } = await openRacksView(suite, null, { viewport: { width: 1280, height: 700 } });
  await page.click('[data-rack-action="add-device"]');
  await page.waitForFunction(() => document.getElementById('device-dialog').open);
  await page.fill('#deviceForm [name="model"]', 'R650');
  await page.fill('#deviceForm [name="manufacturer"]', 'Dell');
  await page.fill('#deviceForm [name="depthMM"]', '700');
  await page.fill('#deviceForm [name="startU"]', '39');
  await page.press('#deviceForm [name="startU"]', 'Enter');
  await page.waitForFunction(() => document.getElementById('deviceDialogError').textContent !== '');
  const error = await seenInDialog(page, '#deviceDialogError');
  assert.match(error.text, /^This position overlaps/);
  assert.equal(error.role, 'alert');
  assert.ok(error.inside, 'the error line shows inside the dialog');
  await context.close();
});

test('a rack whose save fails says so in the dialog\'s own alert line', async () => {
  const { page, context } = await openAppWith(suite, null, { initScripts: [failingSaves], viewport: { width: 1280, height: 600 } });
  await page.evaluate(() => { window.failSaves = true; });
  await page.click('.topbar-new-rack');
  await page.fill('#rackForm [name="name"]', 'R-NEW');
  await page.press('#rackForm [name="name"]', 'Enter');
  await page.waitForFunction(() => document.getElementById('rackDialogError').textContent !== '');
  const error = await seenInDialog(page, '#rackDialogError');
  assert.equal(error.text, 'R-NEW could not be saved: The disk is full.');
  assert.equal(error.role, 'alert');
  assert.ok(error.inside, 'the error line shows inside the dialog');
  await context.close();
});

const chassis = device({
  id: 'chassis', assetTag: 'CH-1', category: 'bladeChassis', heightU: 10, startU: 10,
  blades: [{ id: 'b1', slot: 'A1' }, { id: 'b2', slot: 'A2' }, { id: 'b3', slot: 'A3' }],
});
const focusRack = rack({ devices: [device({ id: 'srv', assetTag: 'SRV-1', startU: 30 }), chassis] });
const EDIT_SRV = 'button.button rackAction=edit-device rackId=rack-test-01 deviceId=srv';
const SRV_BLOCK = 'button.elevation-block rackId=rack-test-01 deviceId=srv';

// Each case starts on the racks view of focusRack and ends where the focus must be.
const FOCUS_CASES = [
  {
    name: 'cancelling the device dialog opened from an installed row\'s Edit',
    steps: async (page) => {
      await page.focus('[data-rack-action="edit-device"][data-device-id="srv"]');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('device-dialog').open);
      await page.keyboard.press('Escape');
    },
    expected: EDIT_SRV,
  },
  {
    name: 'saving the device dialog, which redraws the rack',
    steps: async (page) => {
      await page.focus('[data-rack-action="edit-device"][data-device-id="srv"]');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('device-dialog').open);
      await page.fill('#deviceForm [name="hostname"]', 'srv-renamed');
      await page.press('#deviceForm [name="hostname"]', 'Enter');
      await page.waitForFunction(() => !document.getElementById('device-dialog').open);
    },
    expected: EDIT_SRV,
  },
  {
    name: 'context menu, Edit device, then Escape',
    steps: async (page) => {
      await page.focus('.elevation-block[data-device-id="srv"]');
      await page.keyboard.press('Shift+F10');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('device-dialog').open);
      await page.keyboard.press('Escape');
    },
    expected: SRV_BLOCK,
  },
  {
    name: 'switching to the rear face',
    steps: async (page) => {
      await page.focus('.face-button[data-face="Rear"]');
      await page.keyboard.press('Enter');
    },
    expected: 'button.face-button face=Rear',
  },
  {
    name: 'removing a blade row in the dialog',
    steps: async (page) => {
      await page.focus('.elevation-block[data-device-id="chassis"]');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('device-dialog').open);
      await page.focus('.blade-row:nth-child(2) .blade-remove');
      await page.keyboard.press('Enter');
    },
    expected: 'button.button',
    also: async (page) => {
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Remove blade 2');
      assert.equal(await page.$$eval('.blade-row', (rows) => rows.length), 2);
    },
  },
  {
    name: 'choosing a rack of the overview\'s recent list with Enter',
    steps: async (page) => {
      await page.click('.nav-item[data-view="overview"]');
      await page.focus('#recentRacks .rack-row[data-rack-id="rack-test-01"]');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => !document.getElementById('view-racks').hidden);
    },
    expected: 'button.rack-row rackId=rack-test-01',
    also: async (page) => assert.ok(await page.evaluate(() => document.getElementById('view-racks').contains(document.activeElement))),
  },
];

for (const item of FOCUS_CASES) {
  test(`the focus stays put: ${item.name}`, async () => {
    const { page, context, pageErrors } = await openRacksView(suite, { racks: [focusRack] });
    await item.steps(page);
    await page.waitForTimeout(50);
    assert.equal(await focused(page), item.expected);
    await item.also?.(page);
    assert.deepEqual(pageErrors, []);
    await context.close();
  });
}

test('the focus stays put: choosing an audit queue row keeps it on that row', async () => {
  const { page, context } = await openAppWith(suite, { racks: [focusRack] });
  await page.click('.nav-item[data-view="audit"]');
  await page.focus('.audit-queue-row[data-audit-key="blade:chassis:b2"]');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('#auditForm [name="bladeId"]')?.value === 'b2');
  assert.equal(await focused(page), 'button.audit-queue-row auditKey=blade:chassis:b2');
  await context.close();
});

test('a restore is confirmed in the application\'s dialog: Restore and Cancel, focus on Cancel, Escape cancels', async () => {
  const { page, context, pageErrors } = await openAppWith(suite, { racks: [rack({ name: 'KEEP' })] });
  await page.click('.nav-item[data-view="transfer"]');
  const backup = JSON.stringify({ racks: [rack({ id: 'r-new', name: 'NEW' })] });
  const pick = () => page.setInputFiles('#restoreBackupPicker', { name: 'b.json', mimeType: 'application/json', buffer: Buffer.from(backup) });
  await pick();
  await page.waitForFunction(() => document.getElementById('confirm-dialog').open);
  assert.deepEqual(await page.evaluate(() => ({
    message: document.getElementById('confirmDialogMessage').textContent,
    buttons: [...document.querySelectorAll('#confirm-dialog button')].map((button) => button.textContent),
    focus: document.activeElement.textContent,
    role: document.getElementById('confirm-dialog').matches(':modal'),
  })), {
    message: 'Replace this workspace with 1 rack? Your recent automatic snapshots remain available if you need to undo this.',
    buttons: ['Cancel', 'Restore'],
    focus: 'Cancel',
    role: true,
  });
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('confirm-dialog').open);
  await page.waitForFunction(() => document.getElementById('restoreBackupPicker').value === '');
  assert.deepEqual((await readIndexedDb(page)).racks.map((item) => item.name), ['KEEP']);

  await pick();
  await page.waitForFunction(() => document.getElementById('confirm-dialog').open);
  await page.click('#confirm-dialog button:text-is("Restore")');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Full workspace restored.');
  assert.deepEqual((await readIndexedDb(page)).racks.map((item) => item.name), ['NEW']);
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('the faces are one Tab stop and the arrow keys switch them', async () => {
  const { page, context } = await openRacksView(suite, { racks: [focusRack] });
  const faces = () => page.$$eval('.face-button', (tabs) => tabs.map((tab) => `${tab.dataset.face}:${tab.getAttribute('aria-selected')}:${tab.tabIndex}`));
  assert.deepEqual(await faces(), ['Front:true:0', 'Rear:false:-1']);
  await page.focus('.face-button[data-face="Front"]');
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await faces(), ['Front:false:-1', 'Rear:true:0']);
  assert.equal(await focused(page), 'button.face-button face=Rear');
  assert.equal(await page.textContent('.installed-head h3'), 'Rear-mounted devices');
  await page.keyboard.press('Home');
  assert.equal(await focused(page), 'button.face-button face=Front');
  await page.keyboard.press('Tab');
  assert.notEqual(await focused(page), 'button.face-button face=Rear', 'Tab leaves the pair');
  await context.close();
});

test('the skip link is the first Tab stop and moves the focus past the navigation', async () => {
  const { page, context } = await openAppWith(suite);
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Skip to main content');
  assert.ok(await page.evaluate(() => document.activeElement.getBoundingClientRect().top >= 0), 'it shows when focused');
  await page.keyboard.press('Enter');
  assert.equal(await focused(page), 'main.workarea#mainContent');
  await page.keyboard.press('Tab');
  assert.ok(await page.evaluate(() => document.getElementById('mainContent').contains(document.activeElement)));
  await context.close();
});

test('the 320 px drawer takes the focus, keeps Tab inside, and Escape gives the focus back to its button', async () => {
  const { page, context } = await openAppWith(suite, null, { viewport: { width: 320, height: 700 } });
  await page.focus('#menuButton');
  await page.keyboard.press('Enter');
  assert.equal(await focused(page), 'button.nav-item view=overview');
  for (let step = 0; step < 14; step += 1) {
    await page.keyboard.press(step % 3 === 2 ? 'Shift+Tab' : 'Tab');
    assert.ok(await page.evaluate(() => document.getElementById('sidebar').contains(document.activeElement)), `step ${step}`);
  }
  await page.keyboard.press('Escape');
  assert.equal(await focused(page), 'button.icon-button#menuButton');
  assert.equal(await page.getAttribute('#menuButton', 'aria-expanded'), 'false');

  // Choosing a view closes the drawer; the focus goes back to the button, not to the page.
  await page.keyboard.press('Enter');
  await page.focus('.nav-item[data-view="audit"]');
  await page.keyboard.press('Enter');
  await page.waitForTimeout(300);
  assert.equal(await focused(page), 'button.icon-button#menuButton');
  await context.close();
});

test('the context menu closes when the focus leaves it, and the block\'s tooltip waits until it has', async () => {
  const { page, context } = await openRacksView(suite, { racks: [focusRack] });
  const block = '.elevation-block[data-device-id="srv"]';
  const title = await page.getAttribute(block, 'title');
  assert.ok(title, 'the block has a tooltip');
  await page.focus(block);
  await page.keyboard.press('Shift+F10');
  assert.equal(await page.isVisible('#context-menu'), true);
  assert.equal(await page.getAttribute(block, 'title'), null, 'no tooltip over the menu');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.isVisible('#context-menu'), false);
  assert.equal(await page.getAttribute(block, 'title'), title);
  await context.close();
});

/** Elements of the shown view that spill out of their parent or their own box (decoration aside). */
function spills(page) {
  return page.evaluate(() => {
    const found = [];
    for (const node of document.querySelectorAll('.view:not([hidden]) *')) {
      if (node.closest('[aria-hidden="true"]')) continue;
      const box = node.getBoundingClientRect();
      if (box.width === 0) continue;
      const parent = node.parentElement.getBoundingClientRect();
      const clipped = ['hidden', 'clip', 'auto', 'scroll'].includes(getComputedStyle(node).overflowX);
      if (box.right > parent.right + 1 || box.left < parent.left - 1) found.push(`${node.className} leaves ${node.parentElement.className}`);
      else if (!clipped && node.scrollWidth > node.clientWidth + 1) found.push(`${node.className} overflows`);
    }
    return found;
  });
}

test('the smallest window, 980 × 680: every view fits without overlap and the elevation stays readable', async (t) => {
  const { page, context } = await openAppWith(suite, { racks: [focusRack] }, { viewport: { width: 980, height: 680 } });
  for (const view of ['overview', 'racks', 'audit', 'catalogue', 'transfer', 'application']) {
    await t.test(view, async () => {
      await page.click(`.nav-item[data-view="${view}"]`);
      assert.deepEqual(await spills(page), []);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 980));
    });
  }
  await page.click('.nav-item[data-view="racks"]');
  const width = await page.$eval('.elevation-body', (body) => body.getBoundingClientRect().width);
  assert.ok(width >= 240, `the elevation is ${width} px wide`);
  await context.close();
});

test('choice lists look like the text boxes: white, as tall, a ring on focus, long choices kept inside', async () => {
  const { page, context } = await openRacksView(suite, { racks: [focusRack] });
  await page.click('[data-rack-action="add-device"]');
  await page.waitForFunction(() => document.activeElement?.name === 'assetTag');
  const look = (selector) => page.$eval(selector, (node) => {
    const style = getComputedStyle(node);
    return {
      height: Math.round(node.getBoundingClientRect().height), background: style.backgroundColor,
      appearance: style.appearance, ring: style.boxShadow, border: style.borderColor,
    };
  });
  const box = await look('#deviceForm [name="serialNumber"]');
  const choice = await look('#deviceForm [name="category"]');
  assert.deepEqual({ ...choice, ring: undefined }, { ...box, appearance: 'none', ring: undefined });
  await page.focus('#deviceForm [name="category"]');
  const focusedChoice = await look('#deviceForm [name="category"]');
  await page.focus('#deviceForm [name="assetTag"]');
  const focusedBox = await look('#deviceForm [name="assetTag"]');
  assert.deepEqual(focusedChoice, { ...focusedBox, appearance: 'none' });
  assert.notEqual(focusedChoice.ring, 'none');

  await page.selectOption('#deviceForm [name="category"]', 'pdu');
  const mounting = await page.$eval('#deviceForm [name="mountingStyle"]', (node) => ({
    width: node.getBoundingClientRect().width, field: node.parentElement.getBoundingClientRect().width,
  }));
  assert.ok(mounting.width <= mounting.field, 'the longest choice stays inside its field');
  await context.close();
});

// Device context menu: pointer and keyboard opening, clamping in the window, items, closing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, saveScreenshot } from './harness.mjs';
import { rack, device, openRacksView } from './workspace-fixtures.mjs';

const suite = useBrowserSuite();
const MENU = '#context-menu';

const plain = device({ id: 'plain', assetTag: '', serialNumber: '', model: 'Bare 1', startU: 20 });
const tagged = device({ id: 'tagged', assetTag: 'SRV-9', serialNumber: 'SN-9', startU: 10, heightU: 2 });
const strip = device({
  id: 'strip', assetTag: 'PDU-9', category: 'pdu', mountingStyle: 'zeroU', railPosition: 'Left', heightU: 0, startU: 0,
});

function openRacks() {
  return openRacksView(suite, { racks: [rack({ devices: [plain, tagged, strip] })] });
}

function menuState(page) {
  return page.evaluate((selector) => {
    const menu = document.querySelector(selector);
    const box = menu.getBoundingClientRect();
    return {
      open: !menu.hidden,
      left: box.left,
      top: box.top,
      right: box.right,
      bottom: box.bottom,
      focused: document.activeElement?.textContent,
      disabled: [...menu.querySelectorAll('[role="menuitem"]')]
        .map((item) => [item.textContent, item.getAttribute('aria-disabled') === 'true']),
    };
  }, MENU);
}

// A right-click at a chosen point of the window, over the installed row of `deviceId`.
function rightClickAt(page, deviceId, clientX, clientY) {
  return page.evaluate(([id, x, y]) => {
    const row = document.querySelector(`.installed-row[data-device-id="${id}"]`);
    row.dispatchEvent(new MouseEvent('contextmenu', { clientX: x, clientY: y, button: 2, bubbles: true, cancelable: true }));
  }, [deviceId, clientX, clientY]);
}

function block(page, deviceId) {
  return page.locator(`.elevation-block[data-device-id="${deviceId}"]`);
}

test('a right-click opens the menu at the pointer; items follow the device; Escape, clicks and scrolling close it', async () => {
  const { page, context, pageErrors } = await openRacks();
  await block(page, 'tagged').scrollIntoViewIfNeeded();
  const box = await block(page, 'tagged').boundingBox();
  await page.mouse.click(box.x + 30, box.y + 10, { button: 'right' });
  let menu = await menuState(page);
  assert.equal(menu.open, true);
  assert.deepEqual([Math.round(menu.left), Math.round(menu.top)], [Math.round(box.x + 30), Math.round(box.y + 10)]);
  assert.equal(menu.focused, 'Edit device');
  assert.deepEqual(menu.disabled, [['Edit device', false], ['Copy asset tag', false], ['Copy serial number', false], ['Remove device', false]]);
  await saveScreenshot(page, 'context-menu.png');
  await page.keyboard.press('Escape');
  assert.equal((await menuState(page)).open, false);

  // On an installed row; a device without asset tag or serial number disables both copy items,
  // and choosing one of them leaves the menu open.
  await page.click('.installed-row[data-device-id="plain"] .installed-row-text', { button: 'right' });
  menu = await menuState(page);
  assert.deepEqual(menu.disabled, [['Edit device', false], ['Copy asset tag', true], ['Copy serial number', true], ['Remove device', false]]);
  // Forced: the item is disabled for assistive technology too, which Playwright honours.
  await page.click(`${MENU} [data-menu-action="copy-asset-tag"]`, { force: true });
  assert.equal((await menuState(page)).open, true);
  assert.equal(await page.textContent('#toast'), '');

  await page.click('.rack-detail-name');
  assert.equal((await menuState(page)).open, false);

  await page.click('.installed-row[data-device-id="plain"] .installed-row-text', { button: 'right' });
  assert.equal((await menuState(page)).open, true);
  await page.mouse.wheel(0, 200);
  await page.waitForFunction((selector) => document.querySelector(selector).hidden, MENU);
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('Shift+F10 and the context-menu key open it beside a focused block or strip; Escape returns the focus', async () => {
  const { page, context } = await openRacks();
  for (const key of ['Shift+F10', 'ContextMenu']) {
    await block(page, 'tagged').focus();
    const box = await block(page, 'tagged').boundingBox();
    await page.keyboard.press(key);
    const menu = await menuState(page);
    assert.equal(menu.open, true, key);
    assert.deepEqual([Math.round(menu.left), Math.round(menu.top)], [Math.round(box.x + 20), Math.round(box.y + 20)], key);
    assert.equal(menu.focused, 'Edit device');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.deviceId), 'tagged');
  }

  // A 0U strip offers the same menu.
  await page.locator('.elevation-strip[data-device-id="strip"]').focus();
  await page.keyboard.press('Shift+F10');
  assert.deepEqual((await menuState(page)).disabled,
    [['Edit device', false], ['Copy asset tag', false], ['Copy serial number', true], ['Remove device', false]]);
  await page.keyboard.press('Escape');

  // Edit device opens the dialog for that device and closes the menu.
  await block(page, 'tagged').focus();
  await page.keyboard.press('Shift+F10');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('device-dialog').open);
  assert.equal(await page.textContent('#deviceDialogTitle'), 'Edit device');
  assert.equal(await page.inputValue('#deviceForm [name="assetTag"]'), 'SRV-9');
  assert.equal((await menuState(page)).open, false);
  await context.close();
});

test('near the lower right corner the menu stays 8 px inside the window', async () => {
  const { page, context } = await openRacks();
  const { width, height } = page.viewportSize();
  await rightClickAt(page, 'tagged', width - 3, height - 2);
  const menu = await menuState(page);
  assert.equal(menu.open, true);
  assert.equal(Math.round(width - menu.right), 8);
  assert.equal(Math.round(height - menu.bottom), 8);

  await rightClickAt(page, 'tagged', 1, 2);
  const corner = await menuState(page);
  assert.deepEqual([Math.round(corner.left), Math.round(corner.top)], [8, 8]);

  // A toast showing in the same corner lies below the menu, whichever came first.
  for (const toastFirst of [true, false]) {
    await page.keyboard.press('Escape');
    const toast = () => page.evaluate(async () => {
      const { showToast } = await import('/app/shell.js');
      showToast('A message long enough to reach under the menu in the corner.');
    });
    if (toastFirst) await toast();
    await rightClickAt(page, 'tagged', width - 3, height - 2);
    if (!toastFirst) await toast();
    const onTop = await page.evaluate(() => {
      const menuBox = document.getElementById('context-menu').getBoundingClientRect();
      const toastBox = document.getElementById('toast').getBoundingClientRect();
      const x = (Math.max(menuBox.left, toastBox.left) + Math.min(menuBox.right, toastBox.right)) / 2;
      const y = (Math.max(menuBox.top, toastBox.top) + Math.min(menuBox.bottom, toastBox.bottom)) / 2;
      return document.elementFromPoint(x, y)?.closest('#context-menu, #toast')?.id;
    });
    assert.equal(onTop, 'context-menu', toastFirst ? 'toast shown first' : 'toast shown while the menu is open');
  }
  await context.close();
});

test('copy items write the value to the clipboard, or say the clipboard was unavailable', async () => {
  const { page, context } = await openRacks();
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: suite.server.url });
  const cases = [
    ['copy-asset-tag', 'SRV-9'],
    ['copy-serial-number', 'SN-9'],
  ];
  for (const [action, value] of cases) {
    await block(page, 'tagged').click({ button: 'right' });
    await page.click(`${MENU} [data-menu-action="${action}"]`);
    await page.waitForFunction(() => document.getElementById('toast').textContent !== '');
    assert.equal(await page.textContent('#toast'), 'Copied to clipboard.');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), value);
    assert.equal((await menuState(page)).open, false);
    await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
  }

  await page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new DOMException('Denied', 'NotAllowedError'));
  });
  await block(page, 'tagged').click({ button: 'right' });
  await page.click(`${MENU} [data-menu-action="copy-asset-tag"]`);
  await page.waitForFunction(() => document.getElementById('toast').textContent !== '');
  assert.equal(await page.textContent('#toast'), 'Clipboard access was unavailable.');
  await context.close();
});

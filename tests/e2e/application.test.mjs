// The application view's software-update card, in browser mode and through the desktop
// stand-in.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, openApp, saveScreenshot } from './harness.mjs';
import {
  createDesktopHost, invokeInitScript, velmoraCommandBuilt, velmoraCommandPath,
} from './desktop-stand-in.mjs';

let host = null;
const suite = useBrowserSuite({ onInvoke: (command, args) => host.handler(command, args) });
const skip = velmoraCommandBuilt() ? false : `${velmoraCommandPath} is not built`;

const UPDATER_READY = {
  version: '1.0.0', platform: 'Windows', releaseChannel: 'production', distributionChannel: 'direct', updaterReady: true,
};

beforeEach(async () => {
  host = await createDesktopHost();
});
afterEach(async () => {
  await host.dispose();
});

async function card(page) {
  return {
    title: await page.textContent('#updateStatusTitle'),
    detail: await page.textContent('#updateStatusDetail'),
    version: await page.textContent('#appVersion'),
    route: await page.textContent('#updateRoute'),
    state: await page.textContent('#updateState'),
    actions: await page.isVisible('#updateActions'),
  };
}

async function waitForState(page, text) {
  await page.waitForFunction((expected) => document.getElementById('updateState').textContent === expected, text);
}

test('browser mode presents the page defaults: a private preview without buttons', async () => {
  const { context, page, pageErrors } = await openApp(suite);
  try {
    await page.click('.nav-item[data-view="application"]');
    assert.deepEqual(await card(page), {
      title: 'Software updates',
      detail: 'Private preview updates are installed manually using the next supplied installer.',
      version: '1.0.0',
      route: 'Private installer',
      state: 'Manual updates',
      actions: false,
    });
    assert.equal(await page.textContent('#installationId'), 'Available in installed app');
    await saveScreenshot(page, 'application-1440x920.png');
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('desktop mode presents the host\'s application information', { skip }, async () => {
  const { context, page } = await openApp(suite, { initScripts: [invokeInitScript] });
  try {
    const info = (await host.run('application_info')).result;
    assert.equal(info.releaseChannel, 'production');
    assert.deepEqual(await card(page), {
      title: 'Software updates',
      detail: 'Update this installation using a signed installer from your installation provider.',
      version: info.version,
      route: 'Installation provider',
      state: 'Manual updates',
      actions: false,
    });
  } finally {
    await context.close();
  }
});

test('checking for updates shows each answer of the host', { skip }, async () => {
  host.overrides.application_info = () => ({ ok: true, result: UPDATER_READY });
  const { context, page, pageErrors } = await openApp(suite, { initScripts: [invokeInitScript] });
  try {
    await page.click('.nav-item[data-view="application"]');
    assert.equal((await card(page)).route, 'Signed Velmora updater');
    assert.ok(await page.isVisible('#checkUpdateButton'));
    assert.ok(await page.isHidden('#installUpdateButton'));

    // the host refuses: its text unchanged
    await page.click('#checkUpdateButton');
    await waitForState(page, 'Signed updates are not enabled in this installation');
    assert.equal(await page.isEnabled('#checkUpdateButton'), true);
    assert.ok(await page.isHidden('#installUpdateButton'));

    // no update on offer
    host.overrides.check_for_update = () => ({ ok: true, result: null });
    await page.click('#checkUpdateButton');
    await waitForState(page, 'This version is up to date');
    assert.ok(await page.isHidden('#installUpdateButton'));

    // an update on offer, then a refused save stops the install
    host.overrides.check_for_update = () => ({ ok: true, result: { version: '2.1.0' } });
    await page.click('#checkUpdateButton');
    await waitForState(page, 'Version 2.1.0 available');
    assert.equal(await page.textContent('#installUpdateButton'), 'Install 2.1.0 and restart');

    host.calls.length = 0;
    host.overrides.save_workspace = () => ({ ok: false, error: 'database is locked' });
    await page.click('#installUpdateButton');
    await waitForState(page, 'database is locked');
    assert.deepEqual(host.calls, ['save_workspace'], 'no install after a failed save');
    assert.ok(await page.isHidden('#installUpdateButton'));
    assert.equal(await page.isEnabled('#checkUpdateButton'), true);

    // an update on offer: the workspace is saved, then the offered version installed
    delete host.overrides.save_workspace;
    const installs = [];
    host.overrides.install_checked_update = (args) => {
      installs.push(args);
      return host.run('install_checked_update', args);
    };
    await page.click('#checkUpdateButton');
    await waitForState(page, 'Version 2.1.0 available');
    host.calls.length = 0;
    await page.click('#installUpdateButton');
    await waitForState(page, 'Signed updates are not enabled in this installation');
    assert.deepEqual(host.calls, ['save_workspace', 'desktop_storage_status', 'list_recovery_snapshots', 'install_checked_update']);
    assert.deepEqual(installs, [{ version: '2.1.0' }]);
    assert.ok(await page.isHidden('#installUpdateButton'));
    assert.equal(await page.isEnabled('#checkUpdateButton'), true);
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

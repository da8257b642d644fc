import { test } from 'node:test';
import assert from 'node:assert/strict';
import { updatePresentation } from '../../../src/frontend/release-info.js';

const PRODUCTION = { releaseChannel: 'production', distributionChannel: 'other', platform: 'macos', updaterReady: false };

const CASES = [
  ['a preview build never offers updates, even a ready Windows updater',
    { releaseChannel: 'internal-preview', platform: 'windows', distributionChannel: 'direct-msix', updaterReady: true },
    ['Private preview updates are installed manually using the next supplied installer.', 'Private installer', 'Manual updates', false]],
  ['an unverified release channel is treated as a preview',
    { ...PRODUCTION, releaseChannel: 'unverified' },
    ['Private preview updates are installed manually using the next supplied installer.', 'Private installer', 'Manual updates', false]],
  ['Mac App Store', { ...PRODUCTION, distributionChannel: 'mac-app-store' },
    ['macOS supplies updates through the Mac App Store.', 'Mac App Store', 'Managed by macOS', false]],
  ['direct macOS download, even with an updater ready',
    { ...PRODUCTION, distributionChannel: 'direct-macos', updaterReady: true },
    ['Download the next signed Velmora installer from the Orvane Applications website to update this Mac installation.',
      'Orvane Applications download', 'Manual updates', false]],
  ['Microsoft Store', { ...PRODUCTION, distributionChannel: 'microsoft-store-msix', platform: 'windows', updaterReady: true },
    ['Windows supplies updates through the Microsoft Store.', 'Microsoft Store', 'Managed by Windows', false]],
  ['managed MSIX feed with the typographic apostrophe', { ...PRODUCTION, distributionChannel: 'direct-msix' },
    ['Windows App Installer uses the organisation’s signed package feed.', 'Managed MSIX feed', 'Managed by App Installer', false]],
  ['Windows with a ready updater offers the buttons', { ...PRODUCTION, platform: 'windows', updaterReady: true },
    ['Check for a signed Velmora update. Installation restarts the application.', 'Signed Velmora updater', 'Ready to check', true]],
  ['Windows without a ready updater', { ...PRODUCTION, platform: 'windows', updaterReady: false },
    ['Update this installation using a signed installer from your installation provider.', 'Installation provider', 'Manual updates', false]],
  ['comparisons are exact: "Production" is not a production build',
    { ...PRODUCTION, releaseChannel: 'Production', platform: 'windows', updaterReady: true },
    ['Private preview updates are installed manually using the next supplied installer.', 'Private installer', 'Manual updates', false]],
  ['an updater reported as the text "true" is not ready', { ...PRODUCTION, platform: 'windows', updaterReady: 'true' },
    ['Update this installation using a signed installer from your installation provider.', 'Installation provider', 'Manual updates', false]],
];

test('updatePresentation takes the first rule that applies', async (t) => {
  for (const [name, info, [detail, route, state, canCheck]] of CASES) {
    await t.test(name, () => {
      assert.deepEqual(updatePresentation(info), { title: 'Software updates', detail, route, state, canCheck });
    });
  }
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { resolveApplicationInfo } from '../../../src/frontend/app/application-view.js';

const DEFAULTS = { version: '1.0.0', releaseChannel: 'internal-preview', distributionChannel: 'preview' };

const CASES = [
  ['browser mode: page defaults and the browser platform in lower case',
    [null, DEFAULTS, 'Linux x86_64', false],
    { version: '1.0.0', platform: 'linux x86_64', releaseChannel: 'internal-preview', distributionChannel: 'preview', updaterReady: false }],
  ['the host answer replaces every value',
    [{ version: '2.0.0', platform: 'Windows', releaseChannel: 'production', distributionChannel: 'direct-msix', updaterReady: true },
      DEFAULTS, 'MacIntel', false],
    { version: '2.0.0', platform: 'windows', releaseChannel: 'production', distributionChannel: 'direct-msix', updaterReady: true }],
  ['members missing from the answer fall back to the page',
    [{ platform: 'macos' }, DEFAULTS, 'MacIntel', false],
    { version: '1.0.0', platform: 'macos', releaseChannel: 'internal-preview', distributionChannel: 'preview', updaterReady: false }],
  ['a failed request keeps the defaults with the release channel "unverified"',
    [null, DEFAULTS, '', true],
    { version: '1.0.0', platform: 'desktop', releaseChannel: 'unverified', distributionChannel: 'preview', updaterReady: false }],
];

test('resolveApplicationInfo', async (t) => {
  for (const [name, args, expected] of CASES) {
    await t.test(name, () => assert.deepEqual(resolveApplicationInfo(...args), expected));
  }
});

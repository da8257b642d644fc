// In the desktop window the look-ups go where the desktop setting says: by default the
// window's own pages' address (answered from the built-in dataset), never the browser-mode
// catalogue, with the usual request pattern.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DESKTOP_CATALOGUE_BASE_URL } from '../../../src/frontend/domain/build-settings.js';

test('a desktop look-up asks the desktop catalogue: 3 candidates together, then 18 fallbacks', async () => {
  const base = `${DESKTOP_CATALOGUE_BASE_URL}/v1/specifications?`;
  globalThis.velmoraHost = { invoke: async () => null };
  const requested = [];
  globalThis.fetch = async (url, options) => {
    requested.push({ url, accept: options.headers.Accept, credentials: options.credentials });
    return { status: 200, json: async () => ({ matches: [] }) };
  };
  // Imported only now: the mode is decided when the storage module loads.
  const { catalogueIsBuiltIn, fetchCatalogueMatches } = await import('../../../src/frontend/app/catalogue-fetch.js');
  assert.equal(catalogueIsBuiltIn(), DESKTOP_CATALOGUE_BASE_URL === '');
  assert.deepEqual(await fetchCatalogueMatches({ manufacturer: 'hp', model: 'dl380 gen10', category: 'server' }), []);
  assert.equal(requested.length, 3 + 18);
  assert.equal(requested[0].url, `${base}manufacturer=hp&model=dl380+gen10&category=server`);
  for (const request of requested) {
    assert.ok(request.url.startsWith(`${base}manufacturer=`), request.url);
    assert.deepEqual([request.accept, request.credentials], ['application/json', 'omit']);
  }
});

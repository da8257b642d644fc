// A stand-in catalogue service for the end-to-end tests: Playwright answers every request
// to the catalogue's origin, so no test ever reaches a real network.
import { CATALOGUE_BASE_URL } from '../../src/frontend/domain/build-settings.js';

/**
 * Answers the catalogue's requests in `context`. `answer(query, request)` returns
 * {status, body} (body: object as JSON, or text as it is), or 'abort' for a failed
 * connection; it may be async. Returns the list of requests seen, each
 * {manufacturer, model, category, parameters, accept, time}.
 */
export async function serveCatalogue(context, answer) {
  const seen = [];
  await context.route(`${CATALOGUE_BASE_URL}/**`, async (route) => {
    const request = route.request();
    const url = new URL(request.url());
    const query = Object.fromEntries(url.searchParams);
    seen.push({
      ...query,
      path: url.pathname,
      parameters: [...url.searchParams.keys()],
      accept: request.headers().accept,
      method: request.method(),
      time: Date.now(),
    });
    const reply = await answer(query, request);
    if (reply === 'abort') {
      await route.abort('internetdisconnected');
      return;
    }
    await route.fulfill({
      status: reply.status ?? 200,
      headers: { 'access-control-allow-origin': '*', 'content-type': 'application/json' },
      body: typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body ?? {}),
    });
  });
  return seen;
}

/** A catalogue match as the service sends it; `overrides` replace whole members. */
export function catalogueMatch(overrides = {}) {
  return {
    modelId: 'dell-poweredge-r660',
    manufacturer: 'Dell',
    model: 'PowerEdge R660',
    category: 'server',
    family: 'PowerEdge',
    specification: {
      revisionId: 'rev-1',
      variant: '10 x 2.5in',
      heightU: 1,
      chassisDepthMM: 772,
      weightMaxKG: 21.2,
      psuMaxCount: 2,
      maximumPowerWatts: 1400,
      verificationStatus: 'Verified',
    },
    source: { title: 'Dell specification', url: 'https://example.com/r660.pdf' },
    ...overrides,
  };
}

export function found(...matches) {
  return { status: 200, body: { matches } };
}

export const NOTHING = { status: 200, body: { matches: [] } };

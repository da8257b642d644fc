// Asks the catalogue service for one look-up: every candidate query at once, then every
// fallback query when none of them found anything, merged so each specification shows once.
import { catalogueFallbackQueries, catalogueQueryCandidates, catalogueURL } from '../domain/index.js';
import { CATALOGUE_BASE_URL, DESKTOP_CATALOGUE_BASE_URL } from '../domain/build-settings.js';
import { isDesktopMode } from './storage.js';

/** Whether look-ups are answered inside the desktop window, from its built-in dataset. */
export function catalogueIsBuiltIn() {
  return isDesktopMode() && DESKTOP_CATALOGUE_BASE_URL === '';
}

// The window answers at its own pages' address ("/v1/specifications?…" from where the page
// came), so a built-in look-up never leaves the computer.
function catalogueBase() {
  return isDesktopMode() ? DESKTOP_CATALOGUE_BASE_URL : CATALOGUE_BASE_URL;
}

function keyPart(value) {
  return value === undefined || value === null ? '' : String(value);
}

/** Two matches with the same key are the same specification. */
export function catalogueMergeKey(match) {
  const specification = match.specification !== null && typeof match.specification === 'object'
    ? match.specification : {};
  return [match.modelId, specification.revisionId, match.manufacturer, match.model].map(keyPart).join('|');
}

// A failed connection or a body that is not JSON rejects; any other status finds nothing.
async function requestMatches(query) {
  const response = await fetch(catalogueURL(query, catalogueBase()), {
    method: 'GET',
    headers: { Accept: 'application/json' },
    credentials: 'omit',
    referrerPolicy: 'no-referrer',
  });
  if (response.status < 200 || response.status > 299) return [];
  const body = await response.json();
  const matches = body !== null && typeof body === 'object' ? body.matches : null;
  // Entries that are not objects carry no specification to show.
  return Array.isArray(matches)
    ? matches.filter((match) => match !== null && typeof match === 'object' && !Array.isArray(match))
    : [];
}

function requestAll(queries) {
  return Promise.all(queries.map(requestMatches));
}

function mergedMatches(lists) {
  const seen = new Set();
  return lists.flat().filter((match) => {
    const key = catalogueMergeKey(match);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/** The merged matches of one catalogue query; rejects when the service cannot be used. */
export async function fetchCatalogueMatches(query) {
  let lists = await requestAll(catalogueQueryCandidates(query));
  if (lists.every((list) => list.length === 0)) lists = await requestAll(catalogueFallbackQueries(query));
  return mergedMatches(lists);
}

/** The failure message of a look-up, chosen by the connection state right now. */
export function unreachableMessage(onlineText, offlineText) {
  return navigator.onLine ? onlineText : offlineText;
}

// Device catalogue view: search the catalogue and show each specification as a card.
// Nothing here changes the Workspace.
import { el, $, clear } from './dom.js';
import { catalogueIsBuiltIn, fetchCatalogueMatches, unreachableMessage } from './catalogue-fetch.js';
import { CATALOGUE_CATEGORIES } from '../domain/index.js';

const NOT_LISTED = 'Not listed';

function listed(value) {
  return value !== undefined && value !== null && value !== '';
}

function withUnit(value, unit) {
  return listed(value) ? `${value}${unit}` : NOT_LISTED;
}

function objectOrEmpty(value) {
  return value !== null && typeof value === 'object' ? value : {};
}

function cardTitle(match) {
  return [match.manufacturer, match.model].filter(listed).join(' ');
}

function cardSubtitle(match, specification) {
  if (listed(match.family)) return match.family;
  if (listed(specification.variant)) return specification.variant;
  return 'Catalogue specification';
}

function cardValues(specification) {
  return [
    ['Rack height', withUnit(specification.heightU, 'U')],
    ['Chassis depth', withUnit(specification.chassisDepthMM, ' mm')],
    ['Maximum weight', withUnit(specification.weightMaxKG, ' kg')],
    ['Power supplies', withUnit(specification.psuMaxCount, '')],
    ['Maximum power', withUnit(specification.maximumPowerWatts, ' W')],
    ['Verification', listed(specification.verificationStatus) ? specification.verificationStatus : 'Source listed'],
  ];
}

// Only secure addresses become links, and they open without telling the page where from.
function sourceLink(source) {
  const url = source.url;
  if (typeof url !== 'string' || !url.startsWith('https://')) return null;
  return el('a', {
    className: 'catalogue-source',
    text: 'Open specification source ↗',
    attrs: { href: url, target: '_blank', rel: 'noopener noreferrer', referrerpolicy: 'no-referrer' },
  });
}

/** One match as a card of the catalogue view. */
export function resultCard(match) {
  const specification = objectOrEmpty(match.specification);
  return el('article', { className: 'catalogue-card' },
    el('span', { className: 'overtitle', text: listed(match.category) ? match.category : 'Equipment' }),
    el('h3', { text: cardTitle(match) }),
    el('p', { className: 'catalogue-card-subtitle', text: cardSubtitle(match, specification) }),
    el('dl', { className: 'catalogue-values' },
      cardValues(specification).map(([label, value]) => el('div', {}, el('dt', { text: label }), el('dd', { text: value })))),
    sourceLink(objectOrEmpty(match.source)));
}

function setCatalogueStatus(text, failed = false) {
  const status = $('#catalogueStatus');
  status.textContent = text;
  status.classList.toggle('failed', failed);
}

function resultsSummary(count) {
  if (count === 0) return 'No matching specification yet. Continue with manual entry in the full workflow.';
  return `${count} matching specification${count === 1 ? '' : 's'}. Review values before applying them.`;
}

async function searchCatalogue(event) {
  event.preventDefault();
  const form = event.currentTarget.elements;
  const query = { category: form.category.value, manufacturer: form.manufacturer.value, model: form.model.value };
  const results = $('#catalogueResults');
  setCatalogueStatus('Searching the Velmora catalogue…');
  clear(results);
  let matches;
  try {
    matches = await fetchCatalogueMatches(query);
  } catch {
    setCatalogueStatus(unreachableMessage(
      'The catalogue could not be reached. Local rack tools remain available.',
      'You are offline. Local rack tools remain available.',
    ), true);
    clear(results);
    return;
  }
  setCatalogueStatus(resultsSummary(matches.length));
  results.replaceChildren(...matches.map(resultCard));
}

// The built-in catalogue sends nothing anywhere; the heading must not say otherwise.
function describeBuiltInCatalogue() {
  $('#view-catalogue .view-heading .overtitle').textContent = 'Velmora built-in catalogue';
  $('#view-catalogue .view-heading p').textContent = 'Answered on this computer from the built-in catalogue of '
    + 'public-domain community data; nothing is sent. Asset tags, serial numbers, hostnames and rack details stay local.';
}

export function initCatalogueView() {
  if (catalogueIsBuiltIn()) describeBuiltInCatalogue();
  const form = $('#catalogueForm');
  form.elements.category.replaceChildren(...CATALOGUE_CATEGORIES.map(
    ({ value, label }) => el('option', { text: label, attrs: { value } })));
  form.elements.category.value = 'server';
  form.addEventListener('submit', searchCatalogue);
}

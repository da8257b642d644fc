// Device catalogue view: search the catalogue and the Workspace and show each specification
// as a card. Nothing here changes the Workspace: "Add to rack…" opens the device dialog,
// whose own save does.
import { el, $, clear } from './dom.js';
import { catalogueIsBuiltIn, unreachableMessage } from './catalogue-fetch.js';
import { lookUpSpecifications } from './catalogue-workspace.js';
import { workspaceNote } from './catalogue-lookup.js';
import { openDialog } from './dialogs.js';
import { showToast } from './notice.js';
import { rackById, selected, state } from './store.js';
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
  if (workspaceNote(match)) return workspaceNote(match);
  if (listed(match.family)) return match.family;
  if (listed(specification.variant)) return specification.variant;
  return 'Catalogue specification';
}

// A value the Workspace filled in says so.
function cardValues(specification, filled) {
  const value = (member, unit) => withUnit(specification[member], unit) + (filled.includes(member) ? ' (this workspace)' : '');
  return [
    ['Rack height', value('heightU', 'U')],
    ['Chassis depth', value('chassisDepthMM', ' mm')],
    ['Maximum weight', value('weightMaxKG', ' kg')],
    ['Power supplies', value('psuMaxCount', '')],
    ['Maximum power', value('maximumPowerWatts', ' W')],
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

// The selected rack, else the first; null in a Workspace without racks.
function targetRack() {
  return rackById(selected().rackId) ?? state.racks[0] ?? null;
}

function addToRack(match) {
  const rack = targetRack();
  if (!rack) {
    showToast('Add a rack first, then add this equipment to it.');
    return;
  }
  openDialog('device', rack.id, null, match);
}

/** One match as a card of the catalogue view. */
export function resultCard(match) {
  const specification = objectOrEmpty(match.specification);
  return el('article', { className: 'catalogue-card' },
    el('span', { className: 'overtitle', text: listed(match.category) ? match.category : 'Equipment' }),
    el('h3', { text: cardTitle(match) }),
    el('p', { className: 'catalogue-card-subtitle', text: cardSubtitle(match, specification) }),
    el('dl', { className: 'catalogue-values' },
      cardValues(specification, Array.isArray(match.workspaceFilled) ? match.workspaceFilled : []).map(([label, value]) => el('div', {}, el('dt', { text: label }), el('dd', { text: value })))),
    sourceLink(objectOrEmpty(match.source)),
    el('button', {
      className: 'button secondary catalogue-add',
      text: 'Add to rack…',
      attrs: { type: 'button' },
      on: { click: () => addToRack(match) },
    }));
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
    matches = await lookUpSpecifications(query);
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

// What a search sends depends on where it is answered; the headings must say so.
function describeCatalogue() {
  const builtIn = catalogueIsBuiltIn();
  $('#view-catalogue .view-heading .overtitle').textContent = builtIn ? 'Velmora built-in catalogue' : 'Velmora equipment catalogue';
  $('#view-catalogue .view-heading p').textContent = builtIn
    ? 'Answered on this computer from the built-in catalogue of public-domain community data and from the '
      + 'equipment already in this workspace; nothing is sent. Asset tags, serial numbers, hostnames and rack details stay local.'
    : 'Only the public manufacturer, model and category are sent to the catalogue server; matches from the '
      + 'equipment already in this workspace are found on this computer. Asset tags, serial numbers, hostnames and rack details stay local.';
  $('.privacy-note').textContent = builtIn
    ? 'Rack inventory stays on this device. Catalogue searches are answered on this computer; nothing is sent.'
    : 'Rack inventory stays on this device. Catalogue searches send only manufacturer, model and category.';
}

export function initCatalogueView() {
  describeCatalogue();
  const form = $('#catalogueForm');
  form.elements.category.replaceChildren(...CATALOGUE_CATEGORIES.map(
    ({ value, label }) => el('option', { text: label, attrs: { value } })));
  form.elements.category.value = 'server';
  form.addEventListener('submit', searchCatalogue);
}

// The device dialog's automatic hardware fill: look up the typed manufacturer and model,
// offer each match, and copy a chosen match's hardware values into the form (not saved).
import { el, $, clear } from './dom.js';
import { showToast } from './notice.js';
import { catalogueIsBuiltIn, unreachableMessage } from './catalogue-fetch.js';
import { lookUpSpecifications } from './catalogue-workspace.js';
import {
  CATEGORY_KEYS, catalogueMatchToDevice, isolatedText, trimmedText, workspaceOfferLabel,
} from '../domain/index.js';

const DEVICE_VALUE_FIELDS = [
  'category', 'manufacturer', 'model', 'heightU', 'depthMM', 'weightKG', 'numberOfPSUs',
  'maximumPowerWatts', 'specSourceTitle', 'specSourceURL',
];

let lookupMatches = [];
let onApplied = () => {};
// Counts dialog openings, so a look-up still running from an earlier opening stays silent.
let opening = 0;

function form() {
  return $('#deviceForm').elements;
}

function setLookupStatus(text, failed = false) {
  const status = $('#lookupStatus');
  status.textContent = text;
  status.classList.toggle('failed', failed);
}

function present(value) {
  return value !== undefined && value !== null;
}

function specificationOf(match) {
  return match.specification !== null && typeof match.specification === 'object' ? match.specification : {};
}

function matchTitle(match) {
  return [match.manufacturer, match.model].filter((part) => present(part) && part !== '').join(' ');
}

/** Where a match's values come from, when the Workspace gave any: empty otherwise. */
export function workspaceNote(match) {
  if (!Number.isInteger(match.workspaceDevices)) return '';
  if (!Array.isArray(match.workspaceFilled)) return workspaceOfferLabel(match.workspaceDevices);
  return `Missing values ${workspaceOfferLabel(match.workspaceDevices).replace('From', 'from')}`;
}

function choiceDetails(match) {
  const specification = specificationOf(match);
  const parts = [];
  if (workspaceNote(match)) parts.push(workspaceNote(match));
  if (present(specification.variant) && specification.variant !== '') parts.push(String(specification.variant));
  if (present(specification.heightU)) parts.push(`${specification.heightU}U`);
  if (present(specification.chassisDepthMM)) parts.push(`${specification.chassisDepthMM} mm deep`);
  if (present(specification.maximumPowerWatts)) parts.push(`${specification.maximumPowerWatts} W max`);
  return parts.length ? parts.join(' · ') : 'Review the catalogue values before applying.';
}

/** One match as a choice in the dialog; `index` is its position in the look-up matches. */
export function lookupChoice(match, index) {
  return el('div', { className: 'lookup-choice' },
    el('div', { className: 'lookup-choice-text' },
      el('strong', { text: matchTitle(match) }),
      el('span', { className: 'lookup-choice-details', text: choiceDetails(match) })),
    el('button', {
      className: 'button secondary',
      text: 'Use these details',
      attrs: { type: 'button' },
      on: { click: () => applyDeviceSpecification(index) },
    }));
}

function resultsSummary(matches, category) {
  const count = `${matches.length} result${matches.length === 1 ? '' : 's'}. Choose the exact chassis or variant.`;
  const corrected = matches.some((match) => present(match.category) && match.category !== '' && match.category !== category);
  return corrected ? `${count} Velmora also corrected the equipment category.` : count;
}

export async function lookupDeviceSpecifications() {
  const fields = form();
  const query = {
    category: fields.category.value,
    manufacturer: fields.manufacturer.value,
    model: fields.model.value,
  };
  if (trimmedText(query.manufacturer) === '' || trimmedText(query.model) === '') {
    setLookupStatus('Enter both a manufacturer and model first.', true);
    return;
  }
  const started = opening;
  setLookupStatus('Searching the Velmora catalogue…');
  clear($('#lookupResults'));
  lookupMatches = [];
  let matches;
  try {
    matches = await lookUpSpecifications(query);
  } catch {
    if (started !== opening) return;
    setLookupStatus(unreachableMessage(
      'The catalogue could not be reached. Continue with manual entry.',
      'You are offline. Continue with manual entry or use a previously saved specification in the production app.',
    ), true);
    return;
  }
  if (started !== opening) return;
  lookupMatches = matches;
  clear($('#lookupResults'));
  if (matches.length === 0) {
    setLookupStatus('No matching specification yet. Keep the manual values or request catalogue research in the production Pro workflow.');
    return;
  }
  setLookupStatus(resultsSummary(matches, query.category));
  $('#lookupResults').append(...matches.map(lookupChoice));
}

function setField(fields, name, value) {
  // The category list only holds the seven categories; any other text shows as Other.
  if (name === 'category') fields.category.value = CATEGORY_KEYS.includes(value) ? value : 'other';
  else fields[name].value = String(value);
}

export function applyDeviceSpecification(index) {
  const match = lookupMatches[index];
  if (!match) return;
  applyCatalogueMatch(match);
  showToast('Hardware specification applied.');
}

/** Copies a match's hardware values into the open device dialog's form (nothing is saved). */
export function applyCatalogueMatch(match) {
  const values = catalogueMatchToDevice(match);
  const fields = form();
  for (const name of DEVICE_VALUE_FIELDS) {
    if (values[name] !== '') setField(fields, name, values[name]);
  }
  onApplied();
  clear($('#lookupResults'));
  setLookupStatus(`Applied ${isolatedText(values.manufacturer)} ${isolatedText(values.model)}. Confirm the filled values and enter the installed asset identity and U position.`);
}

/** Empties the look-up status, choices and matches; the dialog calls it on every opening. */
export function clearCatalogueLookup() {
  opening += 1;
  lookupMatches = [];
  setLookupStatus('');
  clear($('#lookupResults'));
}

/** `applied` runs after a specification filled the form, to show the sections it needs. */
export function initCatalogueLookup(applied) {
  onApplied = applied;
  if (catalogueIsBuiltIn()) $('#deviceForm .lookup-badge').textContent = 'BUILT-IN CATALOGUE';
  $('#lookupButton').addEventListener('click', lookupDeviceSpecifications);
}

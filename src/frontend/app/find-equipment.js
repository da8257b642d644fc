// "Find equipment" in the top bar: a combo box whose list shows the devices, blades and
// racks matching what is typed (or the items behind a data check), best first. Arrow keys
// move through the list, Enter or a click goes there; Enter on a text that is exactly one
// item's asset tag or serial number goes there at once, as a scanner expects. Going there
// is a selection in the store, which the racks view draws.
import { el, clear, $ } from './dom.js';
import { select, selected, subscribe } from './store.js';
import { searchEquipment, dataCheckResults } from './equipment-search.js';
import { returnFocus, focusKey } from './focus-return.js';
import { searchKey } from '../domain/index.js';

const CHECK_TITLES = {
  assetTags: 'Asset tags used more than once',
  serialNumbers: 'Serial numbers used more than once',
  tooDeep: 'Devices deeper than their rack',
};
const EXCERPT_CHARS = 36;

let found = { results: [], more: 0, total: 0, exact: null };
let shownText = null;
let check = null;
let active = -1;
let frame = 0;
let returnTo = null;

const field = () => $('#findEquipmentField');
const panel = () => $('#findEquipmentPanel');

function isOpen() {
  return !panel().hidden;
}

function setOpen(open) {
  panel().hidden = !open;
  field().setAttribute('aria-expanded', String(open));
  if (!open) setActive(-1);
}

function setActive(index) {
  const options = [...$('#findEquipmentList').children];
  active = index >= 0 && index < options.length ? index : -1;
  options.forEach((option, at) => option.setAttribute('aria-selected', String(at === active)));
  if (active < 0) {
    field().removeAttribute('aria-activedescendant');
    return;
  }
  field().setAttribute('aria-activedescendant', options[active].id);
  options[active].scrollIntoView({ block: 'nearest' });
}

// A long value (notes) shown around where the query occurs in it.
function excerpt(value, query) {
  const text = String(value);
  if (text.length <= EXCERPT_CHARS * 2 || !query) return text;
  const at = searchKey(text).indexOf(query);
  const start = Math.max(0, Math.min(at - EXCERPT_CHARS / 2, text.length - EXCERPT_CHARS * 2));
  const end = Math.min(text.length, start + EXCERPT_CHARS * 2);
  return `${start > 0 ? '…' : ''}${text.slice(start, end)}${end < text.length ? '…' : ''}`;
}

function optionFor(result, index, query) {
  const meta = result.kind === 'rack'
    ? [result.position]
    : [result.makerModel, result.rackName, result.position].filter(Boolean);
  return el('li', {
    className: `find-option find-option-${result.kind}`,
    attrs: { role: 'option', id: `find-option-${index}`, 'aria-selected': 'false' },
    dataset: { index },
  },
  el('strong', { className: 'find-option-label', text: result.label }),
  el('span', { className: 'find-option-meta', text: meta.join(' · ') }),
  result.field
    ? el('span', { className: 'find-option-field', text: `${result.field}: ${excerpt(result.value, query)}` })
    : null);
}

function statusText() {
  if (found.total === 0) return check ? 'Nothing to check: every item passes.' : 'No matching equipment.';
  if (found.more > 0) return `${found.more} more — refine the search`;
  return '';
}

function render(query) {
  const list = clear($('#findEquipmentList'));
  list.append(...found.results.map((result, index) => optionFor(result, index, query)));
  const heading = $('#findEquipmentCheck');
  heading.hidden = !check;
  heading.textContent = check ? `${CHECK_TITLES[check]}: ${found.total}` : '';
  $('#findEquipmentStatus').textContent = statusText();
  active = -1;
  setActive(-1);
}

// Searches for the field's text now, unless its results are already shown.
function refresh() {
  cancelAnimationFrame(frame);
  frame = 0;
  if (check) return;
  const text = field().value;
  if (text === shownText) return;
  shownText = text;
  const query = searchKey(text);
  if (query === '') {
    found = { results: [], more: 0, total: 0, exact: null };
    setOpen(false);
    return;
  }
  found = searchEquipment(text);
  render(query);
  setOpen(true);
}

function onInput() {
  check = null;
  // One search per frame: a scanner types faster than the list can be drawn.
  if (!frame) frame = requestAnimationFrame(refresh);
}

function goTo(result) {
  if (!result) return;
  setOpen(false);
  select({
    view: 'racks',
    rackId: result.rackId,
    face: result.face,
    found: {
      rackId: result.rackId,
      deviceId: result.deviceId,
      bladeId: result.bladeId,
      bladeSlot: result.bladeSlot,
      bladeLabel: result.kind === 'blade' ? result.label : null,
    },
  });
}

function giveFocusBack() {
  const target = returnTo;
  returnTo = null;
  if (!(target && returnFocus(focusKey(target), target))) field().blur();
}

function onEnter() {
  refresh();
  if (!isOpen() && found.results.length > 0) setOpen(true);
  if (active >= 0) goTo(found.results[active]);
  else if (found.exact) goTo(found.exact);
  else if (found.results.length === 1) goTo(found.results[0]);
  else if (found.results.length > 0) setActive(0);
}

function moveActive(step) {
  refresh();
  if (found.results.length === 0) return;
  if (!isOpen()) setOpen(true);
  const count = found.results.length;
  setActive(active < 0 ? (step > 0 ? 0 : count - 1) : (active + step + count) % count);
}

const FIELD_KEYS = {
  ArrowDown: () => moveActive(1),
  ArrowUp: () => moveActive(-1),
  Enter: onEnter,
  Escape: () => {
    setOpen(false);
    giveFocusBack();
  },
};

function onFieldKeyDown(event) {
  const action = FIELD_KEYS[event.key];
  if (!action || event.altKey || event.ctrlKey || event.metaKey) {
    if (event.key === 'Tab') setOpen(false);
    return;
  }
  event.preventDefault();
  // Escape must not also clear the field (a search box's own Escape) or reach the shell.
  event.stopPropagation();
  action();
}

function isTextBox(node) {
  if (!(node instanceof Element)) return false;
  if (node.isContentEditable || node.matches('textarea, select')) return true;
  return node.matches('input') && !['button', 'checkbox', 'radio', 'submit', 'reset', 'range', 'color', 'file']
    .includes(node.type);
}

function focusField() {
  const input = field();
  if (document.activeElement !== input) returnTo = document.activeElement;
  input.focus();
  input.select();
  if (input.value !== '' || check) {
    refresh();
    if (found.results.length > 0 || check) setOpen(true);
  }
}

// "/" where no text box has the focus, and Ctrl+K anywhere, put the focus in the field;
// not while a dialog is open, which keeps the focus to itself.
function onDocumentKeyDown(event) {
  if (event.defaultPrevented || document.querySelector('dialog[open]')) return;
  const slash = event.key === '/' && !event.ctrlKey && !event.metaKey && !event.altKey && !isTextBox(event.target);
  const controlK = (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'k';
  if (!slash && !controlK) return;
  event.preventDefault();
  focusField();
}

function onFieldFocus(event) {
  const from = event.relatedTarget;
  if (from instanceof Element && !$('#findEquipment').contains(from)) returnTo = from;
}

function onListClick(event) {
  const option = event.target.closest('.find-option');
  if (option) goTo(found.results[Number(option.dataset.index)]);
}

function openCheck(key) {
  if (!CHECK_TITLES[key]) return;
  check = key;
  shownText = null;
  field().value = '';
  found = { ...dataCheckResults(key), exact: null };
  render('');
  focusField();
  setOpen(true);
}

// Which item a result names, so a list drawn again can keep the item chosen with the arrows.
function resultKey(result) {
  return result ? [result.kind, result.rackId, result.deviceId, result.bladeId, result.bladeSlot].join('\u0000') : '';
}

function onWorkspaceChange() {
  shownText = null;
  if (!isOpen()) return;
  // Another change saved meanwhile (a rack's notes, say) must not lose the user's place.
  const chosen = resultKey(found.results[active]);
  if (check) {
    found = { ...dataCheckResults(check), exact: null };
    render('');
  } else {
    refresh();
  }
  if (chosen) setActive(found.results.findIndex((result) => resultKey(result) === chosen));
}

export function initFindEquipment() {
  const input = field();
  input.addEventListener('input', onInput);
  input.addEventListener('keydown', onFieldKeyDown);
  input.addEventListener('focus', onFieldFocus);
  const list = $('#findEquipmentList');
  // The focus stays in the field while an option is pressed.
  list.addEventListener('mousedown', (event) => event.preventDefault());
  list.addEventListener('click', onListClick);
  $('#findEquipment').addEventListener('focusout', (event) => {
    if (!$('#findEquipment').contains(event.relatedTarget)) setOpen(false);
  });
  document.addEventListener('keydown', onDocumentKeyDown);
  subscribe((change) => {
    if (change.type === 'selection' && change.keys.has('findCheck')) openCheck(selected().findCheck?.check);
    // A change may move or remove what the list shows: an open list is searched again.
    if (change.type === 'workspace') onWorkspaceChange();
  });
}

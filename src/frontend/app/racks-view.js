// Rack workspace view: the filterable rack browser and the selected rack's detail.
// The browser's rows are built once and kept: a change rebuilds only the rows of the racks
// it names and moves rows into the newest-first order; a new selection only moves the
// "selected" class. A long list shows its first rows and adds more as it is scrolled.
import { el, clear, $ } from './dom.js';
import { isStateLoaded } from './storage.js';
import { state, subscribe, isShown, select, selected, rackById } from './store.js';
import { openDialog } from './dialogs.js';
import { deleteRack } from './removal.js';
import {
  usedUnits, largestFreeSpace, usableDepth, lowerCase, trimmedText, isZeroU, railPositionOf, isolatedText,
  depthWarning, devicesTooDeep, racksMatchingFilter,
} from '../domain/index.js';
import { renderElevation, devicesOnFace, deviceLabel } from './elevation.js';
import { racksNewestFirst, forgetFigures } from './rack-figures.js';
import { rackRow, markSelectedRow, plural } from './rack-row.js';
import { initRackNotes } from './rack-notes.js';
import { keepingFocus } from './focus-return.js';
import { powerPanel, rackSubsetNote } from './power-panel.js';
import { inRackSubset } from './budget-figures.js';
import { markFound } from './found-equipment.js';

const ROWS_PER_PAGE = 60;

// Row of each rack id, with the rack object it was drawn from.
const rows = new Map();
// The racks newest first, as of the last change; the filter and scrolling reuse it.
let racksInOrder = [];
let orderStale = true;
let rowsShown = ROWS_PER_PAGE;
let moreRows = null;
let browserStale = true;
let detailStale = true;
let emptyNote = null;
let focusFound = false;

function selectedRack() {
  return rackById(selected().rackId);
}

/** Choosing a rack from any list: its front face, in the racks view. */
export function selectRack(rackId) {
  select({ rackId, face: 'Front', view: 'racks', found: null });
}

function rowFor(rack) {
  const known = rows.get(rack.id);
  if (known && known.rack === rack && !known.stale) return known.node;
  const node = rackRow(rack, rack.id === selected().rackId);
  rows.set(rack.id, { rack, node, stale: false });
  return node;
}

// Puts exactly `nodes` into `list`, in order, moving only what is out of place.
function reconcile(list, nodes) {
  let cursor = list.firstChild;
  for (const node of nodes) {
    if (node === cursor) cursor = cursor.nextSibling;
    else list.insertBefore(node, cursor);
  }
  while (cursor) {
    const next = cursor.nextSibling;
    cursor.remove();
    cursor = next;
  }
}

// The last node of a list with more rows to show: scrolling near it shows the next page.
function moreRowsNode() {
  if (moreRows) return moreRows;
  moreRows = el('p', { className: 'list-more', text: 'Scroll for more racks…' });
  new IntersectionObserver((entries) => {
    if (!entries.some((entry) => entry.isIntersecting)) return;
    rowsShown += ROWS_PER_PAGE;
    renderRackBrowser();
  }, { rootMargin: '600px' }).observe(moreRows);
  return moreRows;
}

function renderRackBrowser() {
  const list = $('#rackBrowserList');
  if (orderStale) {
    racksInOrder = racksNewestFirst(state.racks);
    orderStale = false;
  }
  const filter = lowerCase(trimmedText($('#rackFilter').value));
  const listed = inRackSubset(racksInOrder);
  const matching = filter === ''
    ? listed
    : listed.filter((rack) => lowerCase(rack.name).includes(filter));
  if (matching.length === 0) {
    emptyNote ??= el('p', { className: 'empty-list', text: 'No matching racks.' });
    reconcile(list, [emptyNote]);
  } else {
    const nodes = matching.slice(0, rowsShown).map(rowFor);
    if (matching.length > rowsShown) nodes.push(moreRowsNode());
    reconcile(list, nodes);
  }
  list.prepend(...[rackSubsetNote()].filter(Boolean));
  markSelectedRow(list, selected().rackId);
  browserStale = false;
}

function emptyDetail() {
  return el('div', { className: 'empty-state' },
    el('span', { className: 'empty-sign', text: '▤', attrs: { 'aria-hidden': 'true' } }),
    el('h2', { text: 'Select a rack' }),
    el('p', { text: 'Choose a rack to view its elevation and installed equipment.' }));
}

function detailHeader(rack) {
  return el('div', { className: 'rack-detail-head' },
    el('div', {},
      el('span', { className: 'overtitle', text: 'Rack elevation' }),
      el('h2', { className: 'rack-detail-name', text: rack.name }),
      el('p', { className: 'muted', text: 'Permanent rack details and working notes' })),
    el('div', { className: 'rack-detail-actions' },
      actionButton('Edit rack', 'edit-rack', rack.id),
      actionButton('Print rack…', 'print-rack', rack.id),
      actionButton('Audit this rack', 'audit-rack', rack.id),
      actionButton('Delete rack', 'delete-rack', rack.id),
      actionButton('＋ Add device', 'add-device', rack.id, 'primary')));
}

function actionButton(text, rackAction, rackId, kind = 'secondary') {
  return el('button', { className: `button ${kind}`, text, attrs: { type: 'button' }, dataset: { rackAction, rackId } });
}

// Under the usable depth: how many devices are deeper than it, only when any are.
function usableDepthNote(rack) {
  const count = devicesTooDeep(rack);
  return count > 0 ? el('span', { className: 'figure-note', text: `${plural(count, 'device')} too deep` }) : null;
}

function notesEditor(rack) {
  return el('label', { className: 'rack-notes' },
    el('span', { className: 'field-label', text: 'Rack notes' }),
    el('textarea', {
      className: 'rack-notes-field',
      attrs: { rows: 3, placeholder: 'Location, access, condition or project notes' },
      dataset: { rackId: rack.id },
    }, rack.notes || ''),
    el('span', {
      className: 'rack-notes-hint',
      text: 'Saved with this rack, shown during audits and included in CSV transfers.',
    }));
}

function figureTiles(rack, face) {
  const tiles = [
    ['Height', `${rack.units}U`],
    [`${face} used`, `${usedUnits(rack, face)}U`],
    [`${face} largest space`, `${largestFreeSpace(rack, face)}U`],
    ['Usable depth', `${usableDepth(rack)} mm`],
  ];
  return el('div', { className: 'figure-tiles' },
    tiles.map(([label, value], index) => el('div', { className: 'figure-tile' },
      el('span', { className: 'figure-label', text: label }),
      el('strong', { className: 'figure-value', text: value }),
      index === tiles.length - 1 ? usableDepthNote(rack) : null)));
}

function faceButton(rack, face, shownFace) {
  const active = face === shownFace;
  return el('button', {
    className: `face-button${active ? ' active' : ''}`,
    // One Tab stop for the pair; the arrow keys move between them.
    attrs: { type: 'button', role: 'tab', 'aria-selected': String(active), tabindex: active ? 0 : -1 },
    dataset: { face },
  }, face, el('span', { className: 'face-count', text: String(devicesOnFace(rack, face).length) }));
}

function faceRow(rack, face) {
  return el('div', { className: 'face-row' },
    el('div', {},
      el('span', { className: 'overtitle', text: 'Rack face' }),
      el('p', { text: 'Switch between equipment mounted at the front and rear of this rack.' })),
    el('div', { className: 'face-switch', attrs: { role: 'tablist', 'aria-label': 'Rack face' } },
      faceButton(rack, 'Front', face), faceButton(rack, 'Rear', face)));
}

function positionText(device) {
  if (isZeroU(device)) return `0U ${isolatedText(railPositionOf(device))} rail`;
  return `U${isolatedText(device.startU)}`;
}

function installedRowMeta(device, face) {
  // Values are isolated: an override in the model must not reverse the position after it.
  const parts = [`${isolatedText(device.manufacturer)} ${isolatedText(device.model)}`, face, positionText(device)];
  if (device.serialNumber) parts.push(`S/N ${isolatedText(device.serialNumber)}`);
  if (device.category === 'bladeChassis') parts.push(plural((device.blades || []).length, 'blade'));
  return parts.join(' · ');
}

function depthLine(rack, device) {
  const warning = depthWarning(rack, device);
  return warning ? el('span', { className: 'depth-warning', text: warning }) : null;
}

function installedRow(rack, device, face) {
  return el('div', {
    className: 'installed-row',
    dataset: { rackId: rack.id, deviceId: device.id },
  },
  el('div', { className: 'installed-row-text' },
    el('strong', { text: deviceLabel(device) }),
    el('span', { className: 'installed-row-meta', text: installedRowMeta(device, face) }),
    depthLine(rack, device)),
  el('button', {
    className: 'button secondary installed-edit',
    text: 'Edit',
    // Every row has an Edit button: its name says which device it edits.
    attrs: { type: 'button', 'aria-label': `Edit ${deviceLabel(device)}` },
    dataset: { rackAction: 'edit-device', rackId: rack.id, deviceId: device.id },
  }));
}

function installedList(rack, face) {
  const devices = devicesOnFace(rack, face);
  const rows = devices.length === 0
    ? [el('p', { className: 'installed-empty', text: `No ${lowerCase(face)}-mounted devices yet.` })]
    : devices.map((device) => installedRow(rack, device, face));
  return el('section', { className: 'installed-devices' },
    el('div', { className: 'installed-head' },
      el('h3', { text: `${face}-mounted devices` }),
      el('span', {
        className: 'muted',
        text: 'Click a device in the elevation or use Edit. Right-click for more options.',
      })),
    rows);
}

function renderRackDetail() {
  const panel = $('#rackDetail');
  const rack = selectedRack();
  clear(panel);
  detailStale = false;
  if (!rack) {
    panel.append(emptyDetail());
    return;
  }
  const face = selected().face;
  panel.append(detailHeader(rack), notesEditor(rack), figureTiles(rack, face), powerPanel(rack),
    faceRow(rack, face), installedList(rack, face), renderElevation(rack, face));
}

function draw() {
  keepingFocus($('#view-racks'), () => {
    if (browserStale) renderRackBrowser();
    if (detailStale) renderRackDetail();
  });
  markFound($('#rackDetail'), selected().found, selected().rackId, focusFound);
  focusFound = false;
}

function onWorkspaceChange({ rackIds, kind }) {
  orderStale = true;
  if (rackIds === null) {
    rows.clear();
    browserStale = true;
    detailStale = true;
    return;
  }
  // Every change renews a rack's time, so the order may change; the rows' content only
  // when the rack itself or its devices changed.
  browserStale = true;
  for (const id of rackIds) {
    const entry = rows.get(id);
    if (entry && kind !== 'notes' && kind !== 'audit') entry.stale = true;
    forgetFigures(rackById(id));
  }
  // The notes box keeps the focus the user moved on to: a notes change leaves the detail.
  if (kind !== 'notes' && rackIds.has(selected().rackId)) detailStale = true;
}

function onSelectionChange(keys) {
  if (keys.has('rackId') || keys.has('face')) detailStale = true;
  if (keys.has('rackSubset')) browserStale = true;
  if (keys.has('found')) focusFound = true;
  if (keys.has('rackId') && !browserStale && isShown('racks')) markSelectedRow($('#rackBrowserList'), selected().rackId);
}

function onChange(change) {
  if (change.type === 'workspace') onWorkspaceChange(change);
  else onSelectionChange(change.keys);
  // Nothing is drawn from the placeholder sample before the stored Workspace is read.
  if (isShown('racks') && isStateLoaded()) draw();
}

function chooseFace(face) {
  select({ face });
}

// Strips open the menu too, so a 0U PDU's asset tag can be copied like any other.
const DRAWN_DEVICE = '.elevation-block, .elevation-strip';

function deviceTarget(node) {
  return node.closest(`${DRAWN_DEVICE}, .installed-row`);
}

function onViewClick(event) {
  const row = event.target.closest('#rackBrowserList .rack-row');
  if (row) {
    selectRack(row.dataset.rackId);
    return;
  }
  const faceButtonNode = event.target.closest('.face-button');
  if (faceButtonNode) {
    chooseFace(faceButtonNode.dataset.face);
    return;
  }
  const action = event.target.closest('[data-rack-action]');
  if (action) {
    runRackAction(action);
    return;
  }
  const drawn = event.target.closest(DRAWN_DEVICE);
  if (drawn) openDialog('device', drawn.dataset.rackId, drawn.dataset.deviceId);
}

function runRackAction(button) {
  const { rackAction, rackId, deviceId } = button.dataset;
  if (rackAction === 'edit-rack') openDialog('rack', rackId);
  else if (rackAction === 'delete-rack') deleteRack(rackId, { returnFocus: button });
  else if (rackAction === 'print-rack') openDialog('print-preview', { kind: 'rack-sheets', rackIds: [rackId] });
  else if (rackAction === 'audit-rack') select({ auditRackId: rackId, auditItemKey: null, view: 'audit' });
  else openDialog('device', rackId, deviceId || undefined);
}

function openMenuBesideBlock(block) {
  const box = block.getBoundingClientRect();
  openDialog('device-menu', block.dataset.rackId, block.dataset.deviceId, box.left + 20, box.top + 20);
}

function onViewContextMenu(event) {
  const target = deviceTarget(event.target);
  if (!target) return;
  event.preventDefault();
  // A menu opened from the keyboard (button 0) has no meaningful pointer position.
  if (event.button !== 2 && target.matches(DRAWN_DEVICE)) {
    openMenuBesideBlock(target);
    return;
  }
  openDialog('device-menu', target.dataset.rackId, target.dataset.deviceId, event.clientX, event.clientY);
}

function isContextMenuKey(event) {
  return event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey);
}

const FACE_KEYS = { ArrowLeft: 'Front', ArrowUp: 'Front', Home: 'Front', ArrowRight: 'Rear', ArrowDown: 'Rear', End: 'Rear' };

function onFaceKey(event) {
  const face = FACE_KEYS[event.key];
  if (!face) return;
  event.preventDefault();
  chooseFace(face);
  $(`.face-button[data-face="${face}"]`)?.focus();
}

function onViewKeyDown(event) {
  if (event.target.closest('.face-button')) {
    onFaceKey(event);
    return;
  }
  const block = event.target.closest(DRAWN_DEVICE);
  if (!block || !isContextMenuKey(event)) return;
  event.preventDefault();
  openMenuBesideBlock(block);
}

export function initRacksView() {
  const view = $('#view-racks');
  view.addEventListener('click', onViewClick);
  view.addEventListener('contextmenu', onViewContextMenu);
  view.addEventListener('keydown', onViewKeyDown);
  initRackNotes(view);
  $('#printRacksButton').addEventListener('click', () => openDialog('print-preview', {
    kind: 'rack-sheets', rackIds: racksMatchingFilter(state.racks, $('#rackFilter').value).map((rack) => rack.id),
  }));
  $('#rackFilter').addEventListener('input', () => {
    rowsShown = ROWS_PER_PAGE;
    renderRackBrowser();
  });
  subscribe(onChange);
}

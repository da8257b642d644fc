// Rack workspace view: the filterable rack browser and the selected rack's detail.
import { el, clear, $ } from './dom.js';
import { state, saveState, errorText } from './storage.js';
import { renderAll, renderRecentRacks, showView, showToast } from './shell.js';
import {
  usedUnits, largestFreeSpace, usableDepth, lowerCase, trimmedText, isZeroU, railPositionOf,
} from '../domain/index.js';
import { renderElevation, devicesOnFace, deviceLabel } from './elevation.js';
import { openDeviceDialog } from './device-dialog.js';
import { showDeviceContextMenu } from './context-menu.js';
import { initRackDialog, openRackDialog } from './rack-dialog.js';
import { renderAudit } from './audit-view.js';

export { openRackDialog };

let selectedRackId = null;
let selectedRackSide = 'Front';

/** Sets the selected rack without rendering (start-up, restore, import). */
export function setSelectedRack(rackId) {
  selectedRackId = rackId ?? null;
}

function selectedRack() {
  return state.racks.find((rack) => rack.id === selectedRackId) ?? null;
}

/** Choosing a rack from any list: its front face, in the racks view. */
export function selectRack(rackId) {
  selectedRackId = rackId;
  selectedRackSide = 'Front';
  showView('racks');
  renderAll();
}

function plural(count, noun) {
  return `${count} ${noun}${count === 1 ? '' : 's'}`;
}

function timeOf(rack) {
  const time = Date.parse(rack.updatedAt);
  return Number.isNaN(time) ? null : time;
}

/** Newest `updatedAt` first; a rack without a readable time compares equal to every other. */
export function racksNewestFirst(racks) {
  return [...racks].sort((a, b) => {
    const ta = timeOf(a);
    const tb = timeOf(b);
    return ta === null || tb === null ? 0 : tb - ta;
  });
}

export function rackRow(rack, selected) {
  const count = (rack.devices || []).length;
  return el('button', {
    className: `rack-row${selected ? ' selected' : ''}`,
    attrs: { type: 'button', 'aria-current': selected ? 'true' : null },
    dataset: { rackId: rack.id },
  },
  el('span', { className: 'rack-badge', text: `${rack.units}U` }),
  el('span', { className: 'rack-row-main' },
    el('strong', { className: 'rack-row-name', text: rack.name }),
    el('span', {
      className: 'rack-row-meta',
      text: `${plural(count, 'device')} · ${usableDepth(rack)} mm usable`,
    })),
  el('span', { className: 'rack-row-figures' },
    el('span', { text: `${usedUnits(rack)}U used` }),
    el('span', { text: `${largestFreeSpace(rack)}U largest space` })));
}

function renderRackBrowser() {
  const list = $('#rackBrowserList');
  const filter = lowerCase(trimmedText($('#rackFilter').value));
    const racks = racksNewestFirst(state.racks)
    .filter((rack) => lowerCase(rack.name).includes(filter));
  clear(list);
  if (racks.length === 0) {
    list.append(el('p', { className: 'empty-list', text: 'No matching racks.' }));
    return;
  }
  racks.forEach((rack) => list.append(rackRow(rack, rack.id === selectedRackId)));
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
    el('button', {
      className: 'button primary',
      text: '＋ Add device',
      attrs: { type: 'button' },
      dataset: { rackAction: 'add-device', rackId: rack.id },
    }));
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
    tiles.map(([label, value]) => el('div', { className: 'figure-tile' },
      el('span', { className: 'figure-label', text: label }),
      el('strong', { className: 'figure-value', text: value }))));
}

function faceButton(rack, face, shownFace) {
  const active = face === shownFace;
  return el('button', {
    className: `face-button${active ? ' active' : ''}`,
    attrs: { type: 'button', role: 'tab', 'aria-selected': String(active) },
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
  if (isZeroU(device)) return `0U ${railPositionOf(device)} rail`;
  return `U${device.startU}`;
}

function installedRowMeta(device, face) {
  const parts = [`${device.manufacturer || ''} ${device.model || ''}`, face, positionText(device)];
  if (device.serialNumber) parts.push(`S/N ${device.serialNumber}`);
  if (device.category === 'bladeChassis') parts.push(plural((device.blades || []).length, 'blade'));
  return parts.join(' · ');
}

function installedRow(rack, device, face) {
  return el('div', {
    className: 'installed-row',
    dataset: { rackId: rack.id, deviceId: device.id },
  },
  el('div', { className: 'installed-row-text' },
    el('strong', { text: deviceLabel(device) }),
    el('span', { className: 'installed-row-meta', text: installedRowMeta(device, face) })),
  el('button', {
    className: 'button secondary installed-edit',
    text: 'Edit',
    attrs: { type: 'button' },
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

export function renderRackDetail() {
  const panel = $('#rackDetail');
  const rack = selectedRack();
  clear(panel);
  if (!rack) {
    panel.append(emptyDetail());
    return;
  }
  const face = selectedRackSide;
  panel.append(detailHeader(rack), notesEditor(rack), figureTiles(rack, face),
    faceRow(rack, face), installedList(rack, face), renderElevation(rack, face));
}

export function renderRackLists() {
  renderRackBrowser();
}

export function renderRacksView() {
  renderRackLists();
  renderRackDetail();
}

function chooseFace(face) {
  selectedRackSide = face;
  renderRackDetail();
}

async function commitNotes(field) {
  const rack = state.racks.find((item) => item.id === field.dataset.rackId);
  if (!rack) return;
  rack.notes = trimmedText(field.value);
  rack.updatedAt = new Date().toISOString();
  try {
    await saveState();
  } catch (error) {
    showToast(`Rack notes could not be saved: ${errorText(error)}`);
    return;
  }
  // Only the lists: rendering the detail again would drop the focus the user moved on to.
  renderRecentRacks();
  renderRackLists();
  renderAudit();
  showToast('Rack notes saved locally.');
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
    openDeviceDialog(action.dataset.rackId, action.dataset.deviceId || undefined);
    return;
  }
  const drawn = event.target.closest(DRAWN_DEVICE);
  if (drawn) openDeviceDialog(drawn.dataset.rackId, drawn.dataset.deviceId);
}

function openMenuBesideBlock(block) {
  const box = block.getBoundingClientRect();
  showDeviceContextMenu(block.dataset.rackId, block.dataset.deviceId, box.left + 20, box.top + 20);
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
  showDeviceContextMenu(target.dataset.rackId, target.dataset.deviceId, event.clientX, event.clientY);
}

function isContextMenuKey(event) {
  return event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey);
}

function onViewKeyDown(event) {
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
  view.addEventListener('change', (event) => {
    if (event.target.matches('.rack-notes-field')) commitNotes(event.target);
  });
  $('#rackFilter').addEventListener('input', renderRackLists);
  initRackDialog();
}

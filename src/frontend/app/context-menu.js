// Device context menu: edit a device, copy its asset tag or serial number, or remove it.
import { $, $$ } from './dom.js';
import { rackById } from './store.js';
import { showToast } from './notice.js';
import { registerDialog, openDialog } from './dialogs.js';
import { removeDevice } from './removal.js';

const EDGE_GAP_PX = 8;

let contextDevice = null;
// Where the focus was when the menu opened; Escape gives it back there.
let openedFrom = null;
// The window's scroll position when the menu opened.
let openedAtScroll = { x: 0, y: 0 };
// The device's drawn elements whose tooltip is held back while the menu is open.
let quietTitles = [];

function menu() {
  return $('#context-menu');
}

function findDevice(rackId, deviceId) {
  const rack = rackById(rackId);
  return rack?.devices?.find((item) => item.id === deviceId) ?? null;
}

function setDisabled(item, disabled) {
  item.setAttribute('aria-disabled', String(disabled));
}

function isDisabled(item) {
  return item.getAttribute('aria-disabled') === 'true';
}

function clamp(value, highest) {
  return Math.max(EDGE_GAP_PX, Math.min(value, highest));
}

export function showDeviceContextMenu(rackId, deviceId, x, y) {
  const device = findDevice(rackId, deviceId);
  if (!device) return;
  contextDevice = { rackId, deviceId };
  openedFrom = document.activeElement;
  quietTooltips(deviceId);
  openedAtScroll = { x: window.scrollX, y: window.scrollY };
  const node = menu();
  setDisabled($('[data-menu-action="copy-asset-tag"]', node), !device.assetTag);
  setDisabled($('[data-menu-action="copy-serial-number"]', node), !device.serialNumber);
  node.hidden = false;
  raiseAboveToast(node);
  const box = node.getBoundingClientRect();
  node.style.left = `${clamp(x, window.innerWidth - box.width - EDGE_GAP_PX)}px`;
  node.style.top = `${clamp(y, window.innerHeight - box.height - EDGE_GAP_PX)}px`;
  $('[data-menu-action="edit"]', node).focus();
}

// The toast sits in the top layer so that it shows above an open dialog; the menu joins
// the top layer after it, which keeps the menu above the toast.
function raiseAboveToast(node) {
  if (typeof node.showPopover === 'function' && !node.matches(':popover-open')) node.showPopover();
}

// A drawn block's tooltip would open over the menu's items beside the pointer.
function quietTooltips(deviceId) {
  restoreTooltips();
  quietTitles = $$(`[data-device-id="${CSS.escape(deviceId)}"][title]`).map((node) => {
    const title = node.getAttribute('title');
    node.removeAttribute('title');
    return { node, title };
  });
}

function restoreTooltips() {
  for (const { node, title } of quietTitles) node.setAttribute('title', title);
  quietTitles = [];
}

export function hideDeviceContextMenu() {
  contextDevice = null;
  openedFrom = null;
  restoreTooltips();
  const node = menu();
  if (typeof node.hidePopover === 'function' && node.matches(':popover-open')) node.hidePopover();
  node.hidden = true;
}

function isOpen() {
  return !menu().hidden;
}

async function copyToClipboard(text) {
  try {
    await navigator.clipboard.writeText(text);
    showToast('Copied to clipboard.');
  } catch {
    showToast('Clipboard access was unavailable.');
  }
}

function chooseItem(item) {
  if (isDisabled(item) || !contextDevice) return;
  const { rackId, deviceId } = contextDevice;
  const action = item.dataset.menuAction;
  if (action === 'edit') {
    // The dialog returns the focus to where the menu was opened from, not to the menu.
    const returnTo = openedFrom;
    hideDeviceContextMenu();
    if (returnTo?.isConnected) returnTo.focus();
    openDialog('device', rackId, deviceId);
    return;
  }
  if (action === 'remove') {
    // A cancelled removal gives the focus back to where the menu was opened from.
    const returnFocus = openedFrom;
    hideDeviceContextMenu();
    removeDevice(rackId, deviceId, { returnFocus });
    return;
  }
  const device = findDevice(rackId, deviceId);
  hideDeviceContextMenu();
  if (!device) return;
  copyToClipboard(action === 'copy-asset-tag' ? device.assetTag : device.serialNumber);
}

// Up and down arrows move between the items, as in any menu.
function moveFocus(step) {
  const items = $$('.context-menu-item', menu());
  const index = items.indexOf(document.activeElement);
  items[(index + step + items.length) % items.length].focus();
}

function onKeyDown(event) {
  if (!isOpen()) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    const returnTo = openedFrom;
    hideDeviceContextMenu();
    if (returnTo?.isConnected) returnTo.focus();
  } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
    event.preventDefault();
    moveFocus(event.key === 'ArrowDown' ? 1 : -1);
  }
}

function onScroll(event) {
  if (!isOpen()) return;
  // The window's scroll event arrives a frame late, so it may belong to scrolling
  // that ended before the menu opened; only a moved window closes the menu.
  const unmoved = window.scrollX === openedAtScroll.x && window.scrollY === openedAtScroll.y;
  if (event.target === document && unmoved) return;
  hideDeviceContextMenu();
}

export function initContextMenu() {
  registerDialog('device-menu', showDeviceContextMenu);
  registerDialog('hide-device-menu', hideDeviceContextMenu);
  const node = menu();
  node.addEventListener('click', (event) => {
    const item = event.target.closest('.context-menu-item');
    if (item) chooseItem(item);
  });
  node.addEventListener('contextmenu', (event) => event.preventDefault());
  // Tab or a click elsewhere moves the focus out: the menu goes with it.
  node.addEventListener('focusout', (event) => {
    if (isOpen() && !node.contains(event.relatedTarget)) hideDeviceContextMenu();
  });
  document.addEventListener('click', (event) => {
    if (isOpen() && !node.contains(event.target)) hideDeviceContextMenu();
  }, true);
  document.addEventListener('keydown', onKeyDown);
  // Scrolling anywhere, panels included, moves content away from the menu.
  document.addEventListener('scroll', onScroll, true);
}

// Removing a device from its rack and deleting a whole rack: each asks first in the
// confirmation dialog, is one change with one save, and offers "Undo" for ten seconds,
// which puts the very record back (same id, audit result, blades, place) as a second change.
import { $ } from './dom.js';
import { errorText } from './storage.js';
import { state, commit, rackById, select, selected } from './store.js';
import { showToast } from './notice.js';
import { confirmAction } from './confirm-dialog.js';
import { deviceName, devicePosition, validatePlacement, isolatedText } from '../domain/index.js';
import { plural } from './rack-row.js';

const UNDO_MS = 10000;

function undoAction(run) {
  return { label: 'Undo', run, keys: 'Control+Z' };
}

function focusIfPresent(selector) {
  const node = $(selector);
  if (!node) return false;
  node.focus();
  return true;
}

function deviceQuestion(rack, device) {
  let message = `Remove ${isolatedText(deviceName(device))} (${devicePosition(device)}) from ${isolatedText(rack.name)}?`;
  if (device.category === 'bladeChassis') {
    const count = Array.isArray(device.blades) ? device.blades.length : 0;
    message += ` ${plural(count, 'blade')} ${count === 1 ? 'goes' : 'go'} with it.`;
  }
  return { title: 'Remove device', message, confirmLabel: 'Remove' };
}

/**
 * Asks, then removes the device from its rack and saves. `returnFocus` is where the focus
 * goes back to when the user cancels; `onConfirmed` runs once the user said yes, before
 * the change. Resolves to true when the device was removed.
 */
export async function removeDevice(rackId, deviceId, { returnFocus = document.activeElement, onConfirmed = null } = {}) {
  const rack = rackById(rackId);
  const device = rack?.devices?.find((item) => item.id === deviceId);
  if (!device) {
    showToast('That device is no longer available.');
    return false;
  }
  if (!await confirmAction(deviceQuestion(rack, device))) {
    if (returnFocus?.isConnected) returnFocus.focus();
    return false;
  }
  onConfirmed?.();
  // The rack may have changed while the question was open.
  const index = rack.devices.indexOf(device);
  if (rackById(rackId) !== rack || index < 0) {
    showToast('That device is no longer available.');
    return false;
  }
  rack.devices = rack.devices.filter((item) => item !== device);
  rack.updatedAt = new Date().toISOString();
  const name = isolatedText(deviceName(device));
  const undo = undoAction(() => putDeviceBack(rackId, device, index));
  try {
    await commit([rack.id], 'devices', `${deviceName(device)} removed from ${rack.name}`);
  } catch (error) {
    showToast(`${name} was removed, but the change could not be saved: ${errorText(error)}`, { action: undo, ms: UNDO_MS });
    return true;
  }
  // The device's own block is gone; the rack's "Add device" is the next place to act from.
  focusIfPresent(`#rackDetail [data-rack-action="add-device"][data-rack-id="${CSS.escape(rackId)}"]`);
  showToast(`${name} removed from ${isolatedText(rack.name)}.`, { action: undo, ms: UNDO_MS });
  return true;
}

async function putDeviceBack(rackId, device, index) {
  const name = isolatedText(deviceName(device));
  const rack = rackById(rackId);
  if (!rack) {
    showToast(`${name} could not be put back: its rack is no longer in the Workspace.`);
    return;
  }
  const devices = Array.isArray(rack.devices) ? rack.devices : [];
  if (devices.some((item) => item?.id === device.id)) return;
  // Something may have been placed in its units meanwhile.
  const refusal = validatePlacement(rack, device, null);
  if (refusal) {
    showToast(`${name} could not be put back: ${refusal}`);
    return;
  }
  const restored = devices.slice();
  restored.splice(Math.min(index, restored.length), 0, device);
  rack.devices = restored;
  rack.updatedAt = new Date().toISOString();
  try {
    await commit([rack.id], 'devices', `${deviceName(device)} put back in ${rack.name}`);
  } catch (error) {
    showToast(`${name} was put back, but the change could not be saved: ${errorText(error)}`);
    return;
  }
  focusIfPresent(`#rackDetail [data-device-id="${CSS.escape(device.id)}"]:is(.elevation-block, .elevation-strip)`);
  showToast(`${name} put back in ${isolatedText(rack.name)}.`);
}

function rackQuestion(rack) {
  const count = Array.isArray(rack.devices) ? rack.devices.length : 0;
  if (count === 0) {
    return { title: 'Delete rack', message: `Delete ${isolatedText(rack.name)}? It holds no devices.`, confirmLabel: 'Delete' };
  }
  return {
    title: 'Delete rack',
    message: `Delete ${isolatedText(rack.name)} and the ${plural(count, 'device')} in it? Type the rack's name to confirm.`,
    confirmLabel: 'Delete',
    typedName: rack.name,
  };
}

function focusRackRow(rackId) {
  if (rackId && focusIfPresent(`#rackBrowserList .rack-row[data-rack-id="${CSS.escape(rackId)}"]`)) return;
  focusIfPresent('#rackFilter');
}

// The selection moves to the rack that followed the deleted one in stored order, or the
// one before it when it was the last; the audit view follows when it showed the same rack.
function selectAfterDeletion(deletedId, index) {
  const next = state.racks[index] ?? state.racks[index - 1] ?? null;
  const patch = {};
  if (selected().rackId === deletedId) Object.assign(patch, { rackId: next?.id ?? null, face: 'Front' });
  if (selected().auditRackId === deletedId) Object.assign(patch, { auditRackId: next?.id ?? null, auditItemKey: null });
  select(patch);
  return next;
}

/** Asks, then deletes the rack with everything in it and saves. Resolves to true when deleted. */
export async function deleteRack(rackId, { returnFocus = document.activeElement } = {}) {
  const rack = rackById(rackId);
  if (!rack) {
    showToast('That rack is no longer available.');
    return false;
  }
  if (!await confirmAction(rackQuestion(rack))) {
    if (returnFocus?.isConnected) returnFocus.focus();
    return false;
  }
  const index = state.racks.indexOf(rack);
  if (index < 0) {
    showToast('That rack is no longer available.');
    return false;
  }
  state.racks.splice(index, 1);
  const next = selectAfterDeletion(rack.id, index);
  const undo = undoAction(() => putRackBack(rack, index));
  try {
    // Only the deleted rack is named: every other rack's kept text stays valid.
    await commit([rack.id], 'racks', `${rack.name} deleted`);
  } catch (error) {
    showToast(`${isolatedText(rack.name)} was deleted, but the change could not be saved: ${errorText(error)}`, { action: undo, ms: UNDO_MS });
    return true;
  }
  focusRackRow(next?.id);
  showToast(`${isolatedText(rack.name)} deleted.`, { action: undo, ms: UNDO_MS });
  return true;
}

async function putRackBack(rack, index) {
  if (state.racks.some((item) => item?.id === rack.id)) {
    showToast(`${isolatedText(rack.name)} is already in the Workspace.`);
    return;
  }
  // The record goes back as it was, its time stamp included: only its place in the list changed.
  state.racks.splice(Math.min(index, state.racks.length), 0, rack);
  select({ rackId: rack.id, face: 'Front' });
  try {
    await commit([rack.id], 'racks', `${rack.name} put back`);
  } catch (error) {
    showToast(`${isolatedText(rack.name)} was put back, but the change could not be saved: ${errorText(error)}`);
    return;
  }
  focusRackRow(rack.id);
  showToast(`${isolatedText(rack.name)} put back.`);
}

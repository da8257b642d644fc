// The live equipment index behind "Find equipment" and the data checks. It is built in
// slices after the first drawing, so start-up shows the Workspace as soon as before, then
// kept up to date by each change: only the racks a change names are read again.
import { state, subscribe } from './store.js';
import { isStateLoaded } from './storage.js';
import {
  buildEquipmentIndex, updateEquipmentIndex, findEquipment, equipmentDataChecks, equipmentCheckResults,
  equipmentWithCode,
} from '../domain/index.js';

const RACKS_PER_SLICE = 50;

let index = null;
let pending = null;
let ready = false;
const listeners = [];

function tell() {
  for (const listener of listeners) listener();
}

/** Calls `listener()` when the index has been built and after each change it took in. */
export function onEquipmentIndexChange(listener) {
  listeners.push(listener);
}

export function isEquipmentIndexReady() {
  return ready;
}

function finish() {
  updateEquipmentIndex(index, state.racks, null);
  pending = null;
  ready = true;
  // One search while nobody waits: the engine compiles the search loop now rather than at
  // the user's first keystroke, which would otherwise be several times slower than the next.
  findEquipment(index, 'e');
  // The page benchmark reads when the index was ready.
  performance.mark('equipment-indexed');
}

/** The index, finished at once when it is still being built. */
export function equipmentIndex() {
  if (!index) index = buildEquipmentIndex([]);
  if (!ready) {
    finish();
    tell();
  }
  return index;
}

/** Builds the index a slice of racks at a time between frames. */
export function startEquipmentIndex() {
  if (index) return;
  index = buildEquipmentIndex([]);
  pending = state.racks.map((rack) => rack?.id);
  const slice = () => {
    if (ready) return;
    if (pending.length === 0) {
      finish();
      tell();
      return;
    }
    updateEquipmentIndex(index, state.racks, pending.splice(0, RACKS_PER_SLICE));
    setTimeout(slice, 0);
  };
  slice();
}

function onChange(change) {
  if (change.type !== 'workspace' || !index || !isStateLoaded()) return;
  updateEquipmentIndex(index, state.racks, change.rackIds ? [...change.rackIds] : null);
  if (ready) tell();
}

export function searchEquipment(text) {
  return findEquipment(equipmentIndex(), text);
}

export function dataChecks() {
  return equipmentDataChecks(equipmentIndex());
}

export function dataCheckResults(check) {
  return equipmentCheckResults(equipmentIndex(), check);
}

/** Devices and blades whose asset tag ("assetTag") or serial number ("serialNumber") is `code`. */
export function equipmentUsingCode(fieldKey, code) {
  return equipmentWithCode(equipmentIndex(), fieldKey, code);
}

export function initEquipmentSearch() {
  subscribe(onChange);
}

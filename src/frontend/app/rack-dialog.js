// Rack dialog: creates a rack and puts it first in the Workspace.
import { $ } from './dom.js';
import { errorText } from './storage.js';
import { state, commit, select } from './store.js';
import { showToast } from './notice.js';
import { registerDialog } from './dialogs.js';
import { createId, isolatedText, trimmedText } from '../domain/index.js';

// The rack that this opening of the dialog already put into memory. When its save
// failed, submitting again updates it instead of adding the same rack twice.
let pendingRackId = null;
let saving = false;

function dialog() {
  return $('#rack-dialog');
}

function form() {
  return $('#rackForm');
}

function openRackDialog() {
  const rackForm = form();
  rackForm.reset();
  rackForm.elements.depth.value = '1200';
  rackForm.elements.frontOffset.value = '75';
  rackForm.elements.rearOffset.value = '75';
  pendingRackId = null;
  if (!dialog().open) dialog().showModal();
  requestAnimationFrame(() => rackForm.elements.name.focus());
}

function offset(value) {
  const number = Number(value);
  return value === '' || !Number.isFinite(number) ? 0 : number;
}

function rackFromForm(fields, id) {
  return {
    id,
    name: trimmedText(fields.name.value),
    units: Number(fields.units.value),
    depth: Number(fields.depth.value),
    frontOffset: offset(fields.frontOffset.value),
    rearOffset: offset(fields.rearOffset.value),
    notes: trimmedText(fields.notes.value),
    devices: [],
    updatedAt: new Date().toISOString(),
  };
}

function placeRack(rack) {
  const index = state.racks.findIndex((item) => item.id === pendingRackId);
  if (index >= 0) {
    state.racks[index] = { ...rack, devices: state.racks[index].devices };
  } else {
    state.racks.unshift(rack);
  }
  pendingRackId = rack.id;
}

async function submitRack(event) {
  event.preventDefault();
  if (saving) return;
  const rack = rackFromForm(form().elements, pendingRackId ?? createId('rack'));
  placeRack(rack);
  saving = true;
  try {
    await commit([rack.id], 'racks');
  } catch (error) {
    select({ rackId: rack.id, face: 'Front' });
    showToast(`${isolatedText(rack.name)} could not be saved: ${errorText(error)}`);
    return;
  } finally {
    saving = false;
  }
  pendingRackId = null;
  dialog().close();
  select({ rackId: rack.id, face: 'Front', view: 'racks' });
  showToast(`${isolatedText(rack.name)} created locally.`);
}

export function initRackDialog() {
  registerDialog('rack', openRackDialog);
  form().addEventListener('submit', submitRack);
  dialog().addEventListener('click', (event) => {
    if (event.target.closest('.dialog-close, .dialog-cancel')) dialog().close();
  });
}

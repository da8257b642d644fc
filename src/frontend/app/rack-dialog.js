// Rack dialog: creates a rack and puts it first in the Workspace, or, opened for a rack,
// changes its name, height, cabinet depth, rail offsets and maximum load (its id, notes,
// devices and their audit results stay).
import { $, el, showDialogError } from './dom.js';
import { errorText } from './storage.js';
import { state, commit, select, rackById } from './store.js';
import { showToast } from './notice.js';
import { registerDialog } from './dialogs.js';
import { whileSaving, CHANGED_WHILE_SAVING } from './dialog-save.js';
import {
  createId, isolatedText, maximumWeightMessage, maximumWeightValue, trimmedText, withRackProperties, checkRackName,
} from '../domain/index.js';

const OFFERED_HEIGHTS = ['42', '45', '47', '48'];

// The rack that this opening of the dialog already put into memory. When its save
// failed, submitting again updates it instead of adding the same rack twice.
let pendingRackId = null;
// The rack being changed, or null when the dialog creates one.
let editedRackId = null;
let saving = false;

function dialog() {
  return $('#rack-dialog');
}

function form() {
  return $('#rackForm');
}

function showError(message) {
  showDialogError($('#rackDialogError'), message);
}

// The height choice offers the usual sizes; an edited rack of another height (from an
// import) keeps its own height as one more choice.
function offerHeights(current) {
  const choice = form().elements.units;
  const heights = [...OFFERED_HEIGHTS];
  if (current !== null && !heights.includes(current)) heights.push(current);
  choice.replaceChildren(...heights.map((units) => el('option', { text: `${units}U`, attrs: { value: units } })));
}

function setMode(rack) {
  editedRackId = rack?.id ?? null;
  $('#rackDialogTitle').textContent = rack ? 'Edit rack' : 'Create rack';
  $('#rackSubmitButton').textContent = rack ? 'Save rack' : 'Create rack';
  // Notes are changed in the rack detail; the dialog writes them only for a new rack.
  $('#rackNotesField').hidden = Boolean(rack);
  form().elements.notes.disabled = Boolean(rack);
}

function fillFromRack(fields, rack) {
  fields.name.value = rack.name ?? '';
  fields.units.value = String(rack.units);
  fields.depth.value = String(rack.depth ?? '');
  fields.frontOffset.value = String(rack.frontOffset ?? 0);
  fields.rearOffset.value = String(rack.rearOffset ?? 0);
  fields.maximumWeightKG.value = String(rack.maximumWeightKG ?? '');
}

/** Opens the dialog for a new rack, or with `rackId` to change that rack. */
function openRackDialog(rackId) {
  const rack = typeof rackId === 'string' ? rackById(rackId) : null;
  if (typeof rackId === 'string' && !rack) {
    showToast('That rack is no longer available.');
    return;
  }
  const rackForm = form();
  rackForm.reset();
  offerHeights(rack ? String(rack.units) : null);
  setMode(rack);
  showError('');
  if (rack) {
    fillFromRack(rackForm.elements, rack);
  } else {
    rackForm.elements.depth.value = '1200';
    rackForm.elements.frontOffset.value = '75';
    rackForm.elements.rearOffset.value = '75';
  }
  pendingRackId = null;
  if (!dialog().open) dialog().showModal();
  requestAnimationFrame(() => rackForm.elements.name.focus());
}

function offset(value) {
  const number = Number(value);
  return value === '' || !Number.isFinite(number) ? 0 : number;
}

// A rack gets the member when a maximum load is typed, so racks that never had one stay as they were.
function maximumWeightMember(typed) {
  const maximumWeightKG = maximumWeightValue(typed);
  return maximumWeightKG === null ? {} : { maximumWeightKG };
}

function rackFromForm(fields, id) {
  return {
    id,
    name: trimmedText(fields.name.value),
    units: Number(fields.units.value),
    depth: Number(fields.depth.value),
    frontOffset: offset(fields.frontOffset.value),
    rearOffset: offset(fields.rearOffset.value),
    ...maximumWeightMember(fields.maximumWeightKG.value),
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

// Each answers whether it saved; a refusal or failure stays in the error line.
async function createRack() {
  const weightMessage = maximumWeightMessage(form().elements.maximumWeightKG.value);
  if (weightMessage) {
    showError(weightMessage);
    return;
  }
  const rack = rackFromForm(form().elements, pendingRackId ?? createId('rack'));
  const taken = checkRackName(state.racks, rack.name, pendingRackId);
  if (taken) {
    showError(taken);
    return false;
  }
  placeRack(rack);
  try {
    await commit([rack.id], 'racks', `${rack.name} created`);
  } catch (error) {
    // A refused save takes the rack back off the page: then there is nothing to select.
    if (rackById(rack.id)) select({ rackId: rack.id, face: 'Front' });
    const message = `${isolatedText(rack.name)} could not be saved: ${errorText(error)}`;
    showError(message);
    showToast(message);
    return false;
  }
  select({ rackId: rack.id, face: 'Front', view: 'racks' });
  showToast(`${isolatedText(rack.name)} created locally.`);
  return true;
}

async function saveEditedRack() {
  const rack = rackById(editedRackId);
  if (!rack) {
    showError('This rack is no longer available. Close and reopen the rack.');
    return false;
  }
  const fields = form().elements;
  const taken = checkRackName(state.racks, fields.name.value, rack.id);
  if (taken) {
    showError(taken);
    return false;
  }
  let changed;
  try {
    changed = withRackProperties(rack, {
      name: fields.name.value,
      units: fields.units.value,
      depth: fields.depth.value,
      frontOffset: fields.frontOffset.value,
      rearOffset: fields.rearOffset.value,
    });
    const maximum = maximumWeightValue(fields.maximumWeightKG.value);
    if (maximum !== null || 'maximumWeightKG' in rack) changed.maximumWeightKG = maximum;
  } catch (error) {
    showError(errorText(error));
    return false;
  }
  // The record stays the same object in the same place; only its properties change.
  Object.assign(rack, changed);
  try {
    await commit([rack.id], 'rack');
  } catch (error) {
    showError(errorText(error));
    return false;
  }
  showToast(`${isolatedText(rack.name)} updated locally.`);
  return true;
}

async function submitRack(event) {
  event.preventDefault();
  if (saving) return;
  saving = true;
  let outcome;
  try {
    outcome = await whileSaving(form(), $('#rackSubmitButton'), editedRackId ? saveEditedRack : createRack);
  } finally {
    saving = false;
  }
  if (!outcome.saved) return;
  // A correction typed while saving keeps the dialog open; a created rack is then updated
  // by the next Save rather than added again.
  if (outcome.changed) {
    showError(CHANGED_WHILE_SAVING);
    return;
  }
  pendingRackId = null;
  dialog().close();
}

export function initRackDialog() {
  registerDialog('rack', openRackDialog);
  form().addEventListener('submit', submitRack);
  dialog().addEventListener('click', (event) => {
    if (event.target.closest('.dialog-close, .dialog-cancel')) dialog().close();
  });
}

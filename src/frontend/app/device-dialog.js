// Device dialog: add a device to a rack or edit one, checked by the placement rules.
import { el, $, $$, showDialogError } from './dom.js';
import { errorText } from './storage.js';
import { commit, rackById } from './store.js';
import { removeDevice } from './removal.js';
import { showToast } from './notice.js';
import { registerDialog, openDialog } from './dialogs.js';
import { whileSaving, CHANGED_WHILE_SAVING } from './dialog-save.js';
import { initCodeWarnings, showCodeWarnings } from './code-warnings.js';
import {
  CATALOGUE_CATEGORIES, CATEGORY_KEYS, createId, normalisePowerFields, normalisedSide,
  validateBladeInventory, withSavedDevice, trimmedText, isolatedText, depthWarning, deviceName,
} from '../domain/index.js';
import { initBladeEditor, readBladeRows, setWorkingBlades } from './blade-editor.js';
import { applyCatalogueMatch, clearCatalogueLookup, initCatalogueLookup } from './catalogue-lookup.js';
import { focusKey, returnFocus } from './focus-return.js';
import { showBudgetWarning } from './power-panel.js';

const TEXT_FIELDS = [
  'assetTag', 'serialNumber', 'hostname', 'manufacturer', 'model', 'productNumber', 'partNumber',
  'notes', 'powerAPDU', 'powerAOutlet', 'powerACableLabel', 'powerASupplySource',
  'powerBPDU', 'powerBOutlet', 'powerBCableLabel', 'powerBSupplySource',
];
const OPTIONAL_NUMBER_FIELDS = ['weightKG', 'maximumPowerWatts', 'numberOfPSUs'];
const LOADED_FIELDS = [
  ...TEXT_FIELDS, 'specSourceTitle', 'specSourceURL', 'heightU', 'startU', 'depthMM',
  ...OPTIONAL_NUMBER_FIELDS,
];

let adding = true;
let saving = false;
// The element the dialog was opened from; focus goes back to it, or to its redrawn copy.
let openedFrom = null;

function dialog() {
  return $('#device-dialog');
}

function fields() {
  return $('#deviceForm').elements;
}

function showError(message) {
  showDialogError($('#deviceDialogError'), message);
}

function isZeroUPdu(form) {
  return form.category.value === 'pdu' && form.mountingStyle.value === 'zeroU';
}

function updateDeviceMountingVisibility() {
  const form = fields();
  const pdu = form.category.value === 'pdu';
  const zeroU = isZeroUPdu(form);
  $('#pduMountingSection').hidden = !pdu;
  $('#railPositionField').hidden = !zeroU;
  $('#pduMountingHint').textContent = form.mountingStyle.value === 'zeroU'
    ? 'A vertical 0U PDU is shown on the selected side rail and does not consume rack units.'
    : 'A horizontal PDU occupies normal rack units.';
  // Disabled fields drop out of the form's constraint checks while hidden.
  for (const field of $$('.unit-field')) {
    field.hidden = zeroU;
    field.querySelector('input').disabled = zeroU;
  }
}

function updateBladeVisibility() {
  $('#bladeSection').hidden = fields().category.value !== 'bladeChassis';
}

// The depth typed so far against the rack's usable depth: a warning, never a refusal.
function updateDepthWarning() {
  const form = fields();
  const rack = rackById(form.rackId.value);
  const depth = form.depthMM.value;
  $('#deviceDepthWarning').textContent = rack && depth !== '' ? depthWarning(rack, { depthMM: depth }) : '';
}

// The figures typed so far against the rack's PDUs and maximum load: a warning, never a refusal.
function updateBudgetWarning() {
  const form = fields();
  const rack = rackById(form.rackId.value);
  const existing = rack?.devices?.find((item) => item.id === form.deviceId.value);
  showBudgetWarning(rack, rack && deviceFromForm(form, existing, []));
}

function applyVisibility() {
  updateDeviceMountingVisibility();
  updateBladeVisibility();
  updateDepthWarning();
  updateBudgetWarning();
}

// Sets a choice only to one of its own options, so an unknown stored text keeps the default.
function choose(select, value) {
  if ([...select.options].some((option) => option.value === value)) select.value = value;
}

function loadDevice(form, device) {
  const values = { ...device, ...normalisePowerFields(device) };
  for (const name of LOADED_FIELDS) {
    if (values[name] !== undefined && values[name] !== null) form[name].value = values[name];
  }
  // A category outside the known seven shows as Other; it is stored so only on save.
  form.category.value = CATEGORY_KEYS.includes(device.category) ? device.category : 'other';
  form.side.value = normalisedSide(device.side);
  choose(form.mountingStyle, device.mountingStyle);
  choose(form.railPosition, device.railPosition);
}

function resetForm(form, rackId, device) {
  $('#deviceForm').reset();
  // Hidden inputs keep their value through a form reset, so each is set here.
  form.rackId.value = rackId;
  form.deviceId.value = device?.id ?? '';
  form.specSourceTitle.value = '';
  form.specSourceURL.value = '';
  form.heightU.value = '1';
  form.startU.value = '1';
  form.mountingStyle.value = 'rack';
  form.railPosition.value = 'Left';
  form.category.value = 'server';
  form.side.value = 'Front';
}

function setAdding(value) {
  adding = value;
  $('#deviceDialogTitle').textContent = adding ? 'Add device' : 'Edit device';
  $('#deviceSubmitButton').textContent = adding ? 'Add device' : 'Save changes';
  $('#deviceRemoveButton').hidden = adding;
}

/** Opens the dialog to add a device (no `deviceId`) or edit one; `match`, a catalogue match, fills a new device. */
export function openDeviceDialog(rackId, deviceId, match = null) {
  const rack = rackById(rackId);
  const device = deviceId ? rack?.devices?.find((item) => item.id === deviceId) : null;
  if (!rack || (deviceId && !device)) {
    showToast('That device is no longer available.');
    return;
  }
  openDialog('hide-device-menu');
  const form = fields();
  resetForm(form, rack.id, device);
  setAdding(!device);
  if (device) loadDevice(form, device);
  showError('');
  setWorkingBlades(device?.blades);
  clearCatalogueLookup();
  if (match && adding) applyCatalogueMatch(match);
  applyVisibility();
  showCodeWarnings($('#deviceForm'));
  if (!dialog().open) {
    openedFrom = focusKey(document.activeElement);
    dialog().showModal();
  }
  requestAnimationFrame(() => form.assetTag.focus());
}

function optionalNumber(value) {
  return value === '' ? null : Number(value);
}

function deviceFromForm(form, existing, blades) {
  const device = existing ? { ...existing } : {};
  const category = form.category.value;
  const zeroU = isZeroUPdu(form);
  device.id = existing?.id ?? createId('device');
  for (const name of TEXT_FIELDS) device[name] = trimmedText(form[name].value);
  device.category = category;
  device.side = form.side.value;
  device.mountingStyle = category === 'pdu' ? form.mountingStyle.value || 'rack' : 'rack';
  device.railPosition = form.railPosition.value || 'Left';
  device.heightU = zeroU ? 0 : Number(form.heightU.value);
  device.startU = zeroU ? 0 : Number(form.startU.value);
  device.depthMM = Number(form.depthMM.value);
  for (const name of OPTIONAL_NUMBER_FIELDS) device[name] = optionalNumber(form[name].value);
  device.specSourceTitle = form.specSourceTitle.value;
  device.specSourceURL = form.specSourceURL.value;
  device.blades = category === 'bladeChassis' ? blades : [];
  return device;
}

// Returns the device to save, or a refusal message for the error line.
function checkedDevice(form, rack) {
  const deviceId = form.deviceId.value;
  const existing = deviceId ? (rack.devices || []).find((item) => item.id === deviceId) : null;
  if (deviceId && !existing) return { message: 'This device is no longer available. Close and reopen the rack.' };
  const blades = readBladeRows();
  const bladeMessage = validateBladeInventory(blades);
  if (bladeMessage) return { message: bladeMessage };
  if (form.category.value !== 'bladeChassis' && blades.length > 0) {
    return { message: 'Remove the blade entries or set the equipment category to Blade / modular chassis.' };
  }
  return { device: deviceFromForm(form, existing, blades) };
}

// True once the device is saved; a refusal or failure stays in the error line.
async function saveDevice(form, rack, device) {
  let placed;
  try {
    placed = withSavedDevice(rack, device);
  } catch (error) {
    showError(errorText(error));
    return false;
  }
  rack.devices = placed.devices;
  rack.updatedAt = placed.updatedAt;
  // From here the device is in memory: a second submit after a failed save edits it.
  form.deviceId.value = device.id;
  try {
    await commit([rack.id], 'devices', `${deviceName(device)} saved in ${rack.name}`);
  } catch (error) {
    showError(errorText(error));
    return false;
  }
  return true;
}

async function submitDevice(event) {
  event.preventDefault();
  if (saving) return;
  const form = fields();
  const rack = rackById(form.rackId.value);
  if (!rack) return;
  const { message, device } = checkedDevice(form, rack);
  if (message) {
    showError(message);
    return;
  }
  saving = true;
  let outcome;
  try {
    outcome = await whileSaving($('#deviceForm'), $('#deviceSubmitButton'), () => saveDevice(form, rack, device));
  } finally {
    saving = false;
  }
  if (!outcome.saved) return;
  showToast(`${isolatedText(device.assetTag || device.model)} ${adding ? 'added' : 'updated'} in ${isolatedText(rack.name)}.`);
  // A correction typed while saving keeps the dialog open, now editing the saved device.
  if (!outcome.changed) {
    dialog().close();
    return;
  }
  setAdding(false);
  showError(CHANGED_WHILE_SAVING);
}

// Removing asks in the confirmation dialog above this one; once confirmed, this dialog
// closes so the focus can move on to the rack detail.
async function removeEditedDevice() {
  if (saving) return;
  const form = fields();
  const button = $('#deviceRemoveButton');
  await removeDevice(form.rackId.value, form.deviceId.value, {
    returnFocus: button,
    onConfirmed: () => dialog().close(),
  });
}

export function initDeviceDialog() {
  registerDialog('device', openDeviceDialog);
  const form = fields();
  form.category.replaceChildren(...CATALOGUE_CATEGORIES.map(
    ({ value, label }) => el('option', { text: label, attrs: { value } })));
  $('#deviceForm').addEventListener('submit', submitDevice);
  form.category.addEventListener('change', applyVisibility);
  form.mountingStyle.addEventListener('change', updateDeviceMountingVisibility);
  form.depthMM.addEventListener('input', updateDepthWarning);
  $('#deviceForm').addEventListener('input', updateBudgetWarning);
  initCodeWarnings($('#deviceForm'));
  $('#deviceRemoveButton').addEventListener('click', removeEditedDevice);
  dialog().addEventListener('click', (event) => {
    if (event.target.closest('.dialog-close, .dialog-cancel')) dialog().close();
  });
  // Runs after the views redrew for a saved device.
  dialog().addEventListener('close', () => returnFocus(openedFrom));
  initBladeEditor();
  initCatalogueLookup(applyVisibility);
}

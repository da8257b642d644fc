// Rack notes save themselves: a second after the last key, when the box loses the focus,
// and before the window closes. Saves of one box go one after the other, each with the
// text as it is then, so no keystroke is lost to a save already on its way.
import { errorText } from './storage.js';
import { commit, rackById } from './store.js';
import { showToast } from './notice.js';
import { onBeforeClose } from './before-close.js';
import { trimmedText } from '../domain/index.js';

export const NOTES_SAVE_DELAY_MS = 1000;

// The box typed into last and not yet saved, its timer, and the save on its way.
let dirtyField = null;
let timer = 0;
let saving = Promise.resolve();

async function saveField(field) {
  const rack = rackById(field.dataset.rackId);
  if (!rack) return;
  const notes = trimmedText(field.value);
  if (notes === (rack.notes ?? '')) return;
  rack.notes = notes;
  rack.updatedAt = new Date().toISOString();
  try {
    await commit([rack.id], 'notes');
  } catch (error) {
    showToast(`Rack notes could not be saved: ${errorText(error)}`);
    return;
  }
  showToast('Rack notes saved locally.');
}

/** Saves what the box typed into last holds, after any save on its way. */
export function saveTypedNotes() {
  clearTimeout(timer);
  timer = 0;
  const field = dirtyField;
  dirtyField = null;
  if (field) saving = saving.then(() => saveField(field));
  return saving;
}

function onInput(event) {
  if (!event.target.matches('.rack-notes-field')) return;
  if (dirtyField && dirtyField !== event.target) saveTypedNotes();
  dirtyField = event.target;
  clearTimeout(timer);
  timer = setTimeout(saveTypedNotes, NOTES_SAVE_DELAY_MS);
}

function onFocusOut(event) {
  if (event.target === dirtyField) saveTypedNotes();
}

/** Watches the rack notes boxes inside `container`. */
export function initRackNotes(container) {
  container.addEventListener('input', onInput);
  container.addEventListener('focusout', onFocusOut);
  onBeforeClose(saveTypedNotes, () => dirtyField !== null);
}

// Rack notes save themselves: a second after the last key, when the box loses the focus,
// and before the window closes. Saves of one box go one after the other, each with the
// text as it is then, so no keystroke is lost to a save already on its way.
import { errorText, isDesktopMode } from './storage.js';
import { commit, rackById } from './store.js';
import { showToast } from './notice.js';
import { onBeforeClose } from './before-close.js';
import { trimmedText } from '../domain/index.js';

export const NOTES_SAVE_DELAY_MS = 1000;
// Where a browser tab puts typed notes aside as it is left.
const ASIDE_ITEM = 'velmora-typed-rack-notes';

// The box typed into last and not yet saved, its timer, the save on its way and the box
// it is saving.
let dirtyField = null;
let timer = 0;
let saving = Promise.resolve();
let savingField = null;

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
  if (!field) return saving;
  saving = saving.then(async () => {
    savingField = field;
    await saveField(field);
    if (savingField === field) savingField = null;
  });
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

// The page is being left: the typed text goes into the tab's own storage at once (the
// window waits for the save instead).
function putAside() {
  const field = dirtyField ?? savingField;
  if (field === null || isDesktopMode()) return true;
  try {
    localStorage.setItem(ASIDE_ITEM, JSON.stringify({ rackId: field.dataset.rackId, notes: field.value }));
    return true;
  } catch {
    return false;
  }
}

/** At start-up, after the stored Workspace is read: saves notes put aside as a tab was left. */
export async function saveNotesPutAside() {
  let aside = null;
  try {
    aside = JSON.parse(localStorage.getItem(ASIDE_ITEM) ?? 'null');
    localStorage.removeItem(ASIDE_ITEM);
  } catch {
    return;
  }
  if (typeof aside?.rackId !== 'string' || typeof aside.notes !== 'string') return;
  await saveField({ dataset: { rackId: aside.rackId }, value: aside.notes });
}

/** Watches the rack notes boxes inside `container`. */
export function initRackNotes(container) {
  container.addEventListener('input', onInput);
  container.addEventListener('focusout', onFocusOut);
  onBeforeClose(saveTypedNotes, putAside);
}

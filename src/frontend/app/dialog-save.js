// A dialog's save on its way: its Save button is disabled and reads "Saving…", and what is
// typed meanwhile is compared with what was sent once the save has answered, so a late
// correction is never closed away unsaved.
export const SAVING_LABEL = 'Saving…';
export const CHANGED_WHILE_SAVING = 'The values sent before were saved. Changes made while saving are not saved yet: save again to keep them.';

/**
 * What the user can change in the form, as one comparable text (blade rows come and go
 * with it); hidden members are the dialog's own, set while saving.
 */
export function formSnapshot(form) {
  return JSON.stringify([...form.elements].filter((box) => box.type !== 'hidden').map((box) => (
    box.type === 'checkbox' || box.type === 'radio' ? box.checked : box.value)));
}

/**
 * Runs `save()` (true when it saved) with `button` showing the wait. Answers whether it
 * saved, and whether the form was changed while it was on its way.
 */
export async function whileSaving(form, button, save) {
  const label = button.textContent;
  const sent = formSnapshot(form);
  button.disabled = true;
  button.textContent = SAVING_LABEL;
  form.setAttribute('aria-busy', 'true');
  let saved = false;
  try {
    saved = await save();
  } finally {
    button.disabled = false;
    button.textContent = label;
    form.removeAttribute('aria-busy');
  }
  return { saved: saved === true, changed: formSnapshot(form) !== sent };
}

// Keystrokes typed while an audit result is being stored. A barcode scanner types its next
// code at once after Enter; those keys must neither edit the form being saved nor be lost,
// so they are held here and typed into the next item's form once it is shown.
let held = null;

function onKeyDown(event) {
  if (held === null || event.ctrlKey || event.metaKey || event.altKey) return;
  if (event.key.length === 1) held.push(event.key);
  else if (event.key === 'Enter') held.push('\n');
  else if (event.key === 'Tab') held.push('\t');
  else if (event.key === 'Backspace') held.pop();
  // Any other key does nothing while the result is stored.
  event.preventDefault();
  event.stopPropagation();
}

/** Starts holding keystrokes. */
export function holdKeys() {
  if (held === null) document.addEventListener('keydown', onKeyDown, true);
  held = [];
}

/** Stops holding and returns the held keys as text ("\n" for Enter, "\t" for Tab). */
export function releaseKeys() {
  document.removeEventListener('keydown', onKeyDown, true);
  const text = (held ?? []).join('');
  held = null;
  return text;
}

/** The form's next box after `box`, for a held Tab. */
function nextBox(form, box) {
  const boxes = [...form.elements].filter((item) => item.type !== 'hidden' && !item.disabled);
  return boxes[boxes.indexOf(box) + 1] ?? box;
}

function typeInto(box, key) {
  if (!('value' in box) || box.type === 'checkbox' || box.type === 'submit' || box.type === 'button') return;
  try {
    // Over the selection, as a typed key would be.
    box.setRangeText(key, box.selectionStart, box.selectionEnd, 'end');
  } catch {
    // Number boxes have no selection to type over.
    box.value += key;
  }
  box.dispatchEvent(new Event('input', { bubbles: true }));
}

/**
 * Types `text` into the focused box of `form` as the user typed it. At a held Enter the form
 * is submitted; when that starts a new hold (a result being stored) the rest of the text is
 * held by it, else typing goes on.
 */
export function replayKeys(form, text) {
  for (let index = 0; index < text.length; index += 1) {
    const key = text[index];
    const box = document.activeElement;
    if (key === '\n') {
      form.requestSubmit();
      if (held !== null) {
        held.unshift(...text.slice(index + 1));
        return;
      }
    } else if (key === '\t') {
      nextBox(form, box)?.focus();
    } else if (form.contains(box)) {
      typeInto(box, key);
    }
  }
}

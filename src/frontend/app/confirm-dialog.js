// The application's own confirmation: a modal dialog that asks before a change that loses
// something (removing a device, deleting a rack, replacing the Workspace). Cancel is the
// default: it has the focus, and Escape or closing the dialog answers it. A confirmation
// can ask for a name to be typed first, so a full rack is never deleted by one key press.
import { $ } from './dom.js';

let answer = null;

function dialog() {
  return $('#confirm-dialog');
}

function settle(confirmed) {
  const resolve = answer;
  answer = null;
  if (dialog().open) dialog().close();
  resolve?.(confirmed);
}

function typedNameMatches(expected) {
  return $('#confirmTypedName').value.trim() === expected.trim();
}

/**
 * Asks the user; resolves to true when the action is confirmed, false otherwise.
 * With `typedName`, the confirm button stays disabled until that name is typed into
 * the box labelled "Rack name".
 */
export function confirmAction({ title, message, confirmLabel, cancelLabel = 'Cancel', typedName = null }) {
  // A question still open is answered "no" before the next one is asked.
  if (answer) settle(false);
  const node = dialog();
  $('#confirmDialogTitle').textContent = title;
  $('#confirmDialogMessage').textContent = message;
  const confirmButton = $('#confirmAcceptButton');
  const cancelButton = $('#confirmCancelButton');
  confirmButton.textContent = confirmLabel;
  cancelButton.textContent = cancelLabel;
  const nameField = $('#confirmTypedName');
  const asksName = typeof typedName === 'string';
  $('#confirmTypedField').hidden = !asksName;
  nameField.value = '';
  nameField.disabled = !asksName;
  confirmButton.disabled = asksName;
  node.dataset.typedName = asksName ? typedName : '';
  return new Promise((resolve) => {
    answer = resolve;
    node.showModal();
    (asksName ? nameField : cancelButton).focus();
  });
}

export function initConfirmDialog() {
  const node = dialog();
  const form = $('#confirmForm');
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    // Enter in the name box submits; only the exact name confirms.
    const expected = node.dataset.typedName;
    if (expected && !typedNameMatches(expected)) return;
    settle(true);
  });
  $('#confirmTypedName').addEventListener('input', () => {
    const expected = node.dataset.typedName;
    if (expected) $('#confirmAcceptButton').disabled = !typedNameMatches(expected);
  });
  $('#confirmCancelButton').addEventListener('click', () => settle(false));
  // Escape closes a modal dialog; whichever way it closes unanswered, that is a "no". The
  // close event comes later, so one from an earlier question may arrive while the next is
  // already open: only a dialog that is still closed counts.
  node.addEventListener('close', () => {
    if (answer && !node.open) settle(false);
  });
}

// The toast: one short message at a time, above everything, for 2.8 seconds; a message
// that offers an action (such as "Undo") stays longer and carries its button.
const TOAST_MS = 2800;

let toastTimer = 0;
// The action of the toast on show, until it is used, replaced or the toast fades.
let currentAction = null;

// A modal dialog sits in the top layer above the page; showing the toast as a popover
// each time puts it above a dialog that is open (a failed save keeps its dialog open).
// While the device context menu is open the toast keeps its place below the menu.
function raiseToast(toast) {
  if (typeof toast.showPopover !== 'function') return;
  if (toast.matches(':popover-open') && !document.getElementById('context-menu').hidden) return;
  if (toast.matches(':popover-open')) toast.hidePopover();
  toast.showPopover();
}

function hideToast(toast) {
  toast.classList.remove('show');
  currentAction = null;
  // A faded toast must not keep a button that the keyboard can still reach.
  toast.querySelector('.toast-action')?.remove();
}

function actionButton(action) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'toast-action';
  button.textContent = action.label;
  if (action.keys) button.setAttribute('aria-keyshortcuts', action.keys);
  button.addEventListener('click', runCurrentAction);
  return button;
}

/** Runs the toast's action once, then takes the toast away. */
function runCurrentAction() {
  const action = currentAction;
  if (!action) return;
  const toast = document.getElementById('toast');
  clearTimeout(toastTimer);
  hideToast(toast);
  action.run();
}

/**
 * Shows `message`. With `action` ({ label, run, keys }) the toast carries a button that
 * runs it once; `ms` is how long the toast stays. Each message gets its full time on
 * screen: a newer message restarts the timer and replaces an older one's action.
 */
export function showToast(message, { action = null, ms = TOAST_MS } = {}) {
  const toast = document.getElementById('toast');
  toast.classList.remove('show');
  toast.textContent = message;
  currentAction = action;
  if (action) toast.append(actionButton(action));
  raiseToast(toast);
  toast.getBoundingClientRect(); // start the fade-in from the hidden style
  toast.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => hideToast(toast), ms);
}

function isTyping(target) {
  return target instanceof Element && target.closest('input, textarea, select, [contenteditable="true"]') !== null;
}

// Ctrl+Z (Cmd+Z) outside text fields runs the toast's Undo while it shows, so the
// keyboard reaches it without a trip to the corner of the window.
document.addEventListener('keydown', (event) => {
  if (!currentAction?.keys || event.key.toLowerCase() !== 'z' || event.shiftKey || event.altKey) return;
  if (!(event.ctrlKey || event.metaKey) || isTyping(event.target) || document.querySelector('dialog[open]')) return;
  event.preventDefault();
  runCurrentAction();
});

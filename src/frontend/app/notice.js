// The toast: one short message at a time, above everything, for 2.8 seconds.
const TOAST_MS = 2800;

let toastTimer = 0;

// A modal dialog sits in the top layer above the page; showing the toast as a popover
// each time puts it above a dialog that is open (a failed save keeps its dialog open).
// While the device context menu is open the toast keeps its place below the menu.
function raiseToast(toast) {
  if (typeof toast.showPopover !== 'function') return;
  if (toast.matches(':popover-open') && !document.getElementById('context-menu').hidden) return;
  if (toast.matches(':popover-open')) toast.hidePopover();
  toast.showPopover();
}

// Each message gets its full time on screen: a newer message restarts the timer.
export function showToast(message) {
  const toast = document.getElementById('toast');
  toast.classList.remove('show');
  toast.textContent = message;
  raiseToast(toast);
  toast.getBoundingClientRect(); // start the fade-in from the hidden style
  toast.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => toast.classList.remove('show'), TOAST_MS);
}

// Before the window closes or the page is left: what is typed but not yet saved is saved
// first. The desktop window asks the page through velmoraBeforeClose and closes once it
// has answered (the window gives up waiting after a few seconds); a browser tab has no
// such wait, so it starts the saves and asks the user to stay while any is unsaved.
import { savesAnswered } from './storage.js';

const flushes = [];

/**
 * Registers `flush()`: saves what it holds (a promise) and `hasUnsaved()`: whether it
 * holds anything not yet saved.
 */
export function onBeforeClose(flush, hasUnsaved) {
  flushes.push({ flush, hasUnsaved });
}

async function saveEverything() {
  await Promise.allSettled(flushes.map(({ flush }) => flush()));
  await savesAnswered();
}

export function initBeforeClose() {
  Object.defineProperty(window, 'velmoraBeforeClose', { value: saveEverything, configurable: true });
  window.addEventListener('beforeunload', (event) => {
    if (!flushes.some(({ hasUnsaved }) => hasUnsaved())) return;
    saveEverything();
    event.preventDefault();
    // Older engines ask only when a text is returned.
    event.returnValue = '';
  });
  // A tab put away (or a page being left) saves too, without asking.
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') saveEverything();
  });
}

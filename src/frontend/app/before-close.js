// Before the window closes or the page is left: what is typed but not yet saved is saved
// first. The desktop window asks the page through velmoraBeforeClose and closes once it
// has answered (the window gives up waiting after a few seconds). A browser tab waits for
// nothing, so what is typed is also put aside at once, to be saved at the next start;
// only when that fails is the user asked to stay.
import { savesAnswered } from './storage.js';

const flushes = [];

/**
 * Registers `flush()`, which saves what it holds (a promise), and `putAside()`, which keeps
 * it where the next start finds it, at once, and answers false when it could not.
 */
export function onBeforeClose(flush, putAside) {
  flushes.push({ flush, putAside });
}

async function saveEverything() {
  await Promise.allSettled(flushes.map(({ flush }) => flush()));
  await savesAnswered();
}

export function initBeforeClose() {
  Object.defineProperty(window, 'velmoraBeforeClose', { value: saveEverything, configurable: true });
  window.addEventListener('beforeunload', (event) => {
    const kept = flushes.map(({ putAside }) => putAside()).every(Boolean);
    saveEverything();
    if (kept) return;
    event.preventDefault();
    // Older engines ask only when a text is returned.
    event.returnValue = '';
  });
  // A tab put away (or a page being left) saves too, without asking.
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') saveEverything();
  });
}

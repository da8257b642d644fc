// Marks the equipment gone to from "Find equipment" in the drawn rack detail: its block or
// strip and its installed row are marked as found (a blade's chassis names the blade), and
// when it was just chosen, scrolled into view and given the keyboard focus.
import { el } from './dom.js';
import { isolatedText } from '../domain/index.js';

function foundText(found) {
  if (!found.bladeId) return 'Found';
  return `Found: blade ${isolatedText(found.bladeSlot)}${found.bladeLabel ? ` (${isolatedText(found.bladeLabel)})` : ''}`;
}

/** Marks `found` ({ rackId, deviceId, bladeId, … } or null) inside `panel`; `focus` moves the focus there. */
export function markFound(panel, found, rackId, focus) {
  for (const node of panel.querySelectorAll('.is-found')) node.classList.remove('is-found');
  for (const node of panel.querySelectorAll('.found-note')) node.remove();
  if (!found || found.rackId !== rackId) return;
  if (!found.deviceId) {
    const heading = panel.querySelector('.rack-detail-name');
    if (heading && focus) {
      heading.tabIndex = -1;
      heading.focus();
    }
    return;
  }
  const id = CSS.escape(found.deviceId);
  const drawn = panel.querySelector(`.elevation-block[data-device-id="${id}"], .elevation-strip[data-device-id="${id}"]`);
  const row = panel.querySelector(`.installed-row[data-device-id="${id}"]`);
  const text = foundText(found);
  for (const node of [drawn, row]) {
    if (!node) continue;
    node.classList.add('is-found');
    const note = el('span', { className: 'found-note', text });
    if (node === row) node.querySelector('.installed-row-text')?.append(note);
    else node.querySelector('[class$="-label"]')?.after(note);
  }
  if (focus && drawn) {
    drawn.scrollIntoView({ block: 'center' });
    drawn.focus({ preventScroll: true });
  }
}

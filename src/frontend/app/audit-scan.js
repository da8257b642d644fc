// Codes scanned into the audit form, checked before a result is recorded: a code that is
// another item's of the audited rack stops the record (the scanner ran on, or the wrong
// label was read) until the user goes there or keeps it; a code planned in another rack
// is recorded (a moved device is a finding) and said.
import { el } from './dom.js';
import { select } from './store.js';
import { ownersOfCode } from './code-index.js';
import { scannedCodeOwner, plannedElsewhereText, codeKey, trimmedText } from '../domain/index.js';

const CODE_BOXES = ['observedAssetTag', 'observedSerialNumber'];
const OWNER_BOXES = { assetTag: 'observedAssetTag', serialNumber: 'observedSerialNumber' };

// Codes the user chose to keep on this form, despite another item having them.
const kept = new WeakMap();

function typedCodes(form) {
  return typedBoxes(form).map(([, code]) => code);
}

function typedBoxes(form) {
  return CODE_BOXES.map((name) => [form.elements[name], trimmedText(form.elements[name]?.value)])
    .filter(([, code]) => code !== '');
}

/** The first typed code that is another item's of `rack`, with its owner, else null. */
function stoppingCode(form, rack, itemKey) {
  const keptHere = kept.get(form) ?? new Set();
  for (const [box, code] of typedBoxes(form)) {
    if (keptHere.has(codeKey(code))) continue;
    const owner = scannedCodeOwner(rack, itemKey, code);
    if (owner) return { box, code, owner };
  }
  return null;
}

function stopNotice(stop, mode) {
  return el('div', { className: 'scan-stop', attrs: { role: 'alert' } },
    el('p', { text: stop.owner.message }),
    el('div', { className: 'scan-stop-actions' },
      el('button', {
        className: 'button primary', text: `Go to ${stop.owner.heading}`, attrs: { type: 'button' },
        dataset: { scanGo: stop.owner.itemKey, scanBox: OWNER_BOXES[stop.owner.field], scanCode: stop.code },
      }),
      el('button', {
        className: 'button secondary', text: 'Keep it for this item', attrs: { type: 'button' },
        dataset: { scanKeep: codeKey(stop.code), scanMode: mode },
      })));
}

/**
 * True when the form must not be recorded yet: a notice above the actions then says whose
 * code was typed.
 * Any earlier notice goes, so the form shows only the present stop.
 */
export function scanStops(form, rack, itemKey, mode) {
  form.querySelector('.scan-stop')?.remove();
  const stop = stoppingCode(form, rack, itemKey);
  if (!stop) return false;
  const notice = stopNotice(stop, mode);
  form.querySelector('.audit-actions').before(notice);
  // The caret stays in the box, its code selected: a scanner's next Enter must not press a
  // button, and its next code replaces this one.
  stop.box.focus();
  stop.box.select();
  return true;
}

/** The user keeps the stopped code on this form; answers the mode the record was made in. */
export function keepStoppedCode(button) {
  const form = button.closest('form');
  const codes = kept.get(form) ?? new Set();
  codes.add(button.dataset.scanKeep);
  kept.set(form, codes);
  form.querySelector('.scan-stop')?.remove();
  return button.dataset.scanMode;
}

/** Opens the item that owns the code, with the code typed into its box. */
export function goToOwner(button, findForm) {
  const { scanGo, scanBox, scanCode } = button.dataset;
  select({ auditItemKey: scanGo });
  const box = findForm()?.elements[scanBox];
  if (!box) return;
  box.value = scanCode;
  box.focus();
  box.select();
}

/** What to say of typed codes planned in another rack only, or "" when none is. */
export function plannedElsewhere(form, rack) {
  const notes = [];
  for (const code of typedCodes(form)) {
    const owners = ownersOfCode(code);
    if (owners.length === 0 || owners.some((owner) => owner.rackId === rack.id)) continue;
    notes.push(plannedElsewhereText(code, owners[0]));
  }
  return notes.join(' ');
}

/** Shows the last record's note at the top of the form now shown. */
export function showScanNote(form, text) {
  if (!form || !text) return;
  form.prepend(el('p', { className: 'scan-note', text, attrs: { role: 'status' } }));
}

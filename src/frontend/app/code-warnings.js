// Under the device dialog's asset tag and serial number boxes (the device's and each
// blade's): which other device or blade already carries the code typed. A warning only:
// two records may share a code while a label is being corrected.
import { el, $$ } from './dom.js';
import { ownersOfCode } from './code-index.js';
import { sharedCodeText } from '../domain/index.js';

const DEVICE_BOXES = 'input[name="assetTag"], input[name="serialNumber"]';
const BLADE_BOXES = 'input[data-blade-field="assetTag"], input[data-blade-field="serialNumber"]';

function warningText(box, form) {
  const deviceId = form.elements.deviceId.value;
  const bladeId = box.closest('.blade-row')?.dataset.bladeId ?? null;
  const others = ownersOfCode(box.value)
    .filter((owner) => !(owner.deviceId === deviceId && owner.bladeId === bladeId));
  if (others.length === 0) return '';
  const more = others.length > 1 ? ` ${others.length - 1} more carr${others.length === 2 ? 'ies' : 'y'} it too.` : '';
  return `${sharedCodeText(others[0])}${more}`;
}

function showWarning(box, form) {
  const text = warningText(box, form);
  let line = box.nextElementSibling?.classList.contains('code-warning') ? box.nextElementSibling : null;
  if (!text) {
    line?.remove();
    return;
  }
  if (!line) {
    line = el('span', { className: 'code-warning', attrs: { role: 'status' } });
    box.after(line);
  }
  line.textContent = text;
}

/** Checks every code box of the form, as the dialog opens. */
export function showCodeWarnings(form) {
  for (const box of $$(`${DEVICE_BOXES}, ${BLADE_BOXES}`, form)) showWarning(box, form);
}

export function initCodeWarnings(form) {
  form.addEventListener('input', (event) => {
    if (event.target.matches(`${DEVICE_BOXES}, ${BLADE_BOXES}`)) showWarning(event.target, form);
  });
}

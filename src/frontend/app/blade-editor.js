// Blade editor of the device dialog: a working copy of a chassis's blades.
import { el, clear, $, $$ } from './dom.js';
import { normaliseBlade } from '../domain/index.js';

const BLADE_FIELDS = [
  { name: 'slot', label: 'Slot / bay', placeholder: 'e.g. 1 or A1' },
  { name: 'assetTag', label: 'Asset tag' },
  { name: 'serialNumber', label: 'Serial number' },
  { name: 'hostname', label: 'Hostname' },
  { name: 'manufacturer', label: 'Manufacturer', placeholder: 'e.g. HPE' },
  { name: 'model', label: 'Model', placeholder: 'e.g. Synergy 480 Gen11' },
];

let workingBlades = [];

function rowsNode() {
  return $('#bladeRows');
}

function bladeField({ name, label, placeholder }) {
  return el('label', { className: 'field' }, label,
    el('input', {
      attrs: { placeholder, autocomplete: 'off' },
      dataset: { bladeField: name },
    }));
}

export function bladeRow(blade, index) {
  const row = el('div', { className: 'blade-row', dataset: { bladeId: blade.id } },
    el('div', { className: 'blade-row-head' },
      el('strong', { text: `Blade ${index + 1}` }),
      el('button', {
        className: 'button text danger blade-remove',
        text: 'Remove',
        attrs: { type: 'button', 'aria-label': `Remove blade ${index + 1}` },
      })),
    el('div', { className: 'blade-grid' },
      BLADE_FIELDS.map((field) => bladeField(field)),
      el('label', { className: 'field span-2' }, 'Blade notes',
        el('textarea', {
          attrs: { rows: 2, placeholder: 'Access, condition or service notes' },
          dataset: { bladeField: 'notes' },
        }))));
  // Values go in as properties: text typed by users is never parsed as markup.
  for (const input of $$('[data-blade-field]', row)) {
    input.value = blade[input.dataset.bladeField] ?? '';
  }
  return row;
}

export function renderBladeRows() {
  const rows = clear(rowsNode());
  if (workingBlades.length === 0) {
    rows.append(el('p', { className: 'blade-empty', text: 'No blades recorded in this chassis.' }));
    return;
  }
  workingBlades.forEach((blade, index) => rows.append(bladeRow(blade, index)));
}

/** The rows as normalised blades, each keeping the audit of its working entry. */
export function readBladeRows() {
  return $$('.blade-row', rowsNode()).map((row) => {
    const source = { id: row.dataset.bladeId };
    for (const input of $$('[data-blade-field]', row)) source[input.dataset.bladeField] = input.value;
    const earlier = workingBlades.find((blade) => blade.id === source.id);
    if (earlier?.audit) source.audit = earlier.audit;
    return normaliseBlade(source);
  });
}

export function setWorkingBlades(blades) {
  workingBlades = (blades || []).map((blade) => normaliseBlade(blade));
  renderBladeRows();
}

function addBlade() {
  workingBlades = readBladeRows();
  workingBlades.push(normaliseBlade({}));
  renderBladeRows();
  const rows = $$('.blade-row', rowsNode());
  $('[data-blade-field="slot"]', rows[rows.length - 1]).focus();
}

function removeBlade(row) {
  const id = row.dataset.bladeId;
  const at = $$('.blade-row', rowsNode()).indexOf(row);
  workingBlades = readBladeRows().filter((blade) => blade.id !== id);
  renderBladeRows();
  // The focus stays in the list: the row now in that place, else the one above, else "Add blade".
  const removes = $$('.blade-remove', rowsNode());
  (removes[Math.min(at, removes.length - 1)] ?? $('#addBladeButton')).focus();
}

export function initBladeEditor() {
  $('#addBladeButton').addEventListener('click', addBlade);
  rowsNode().addEventListener('click', (event) => {
    const remove = event.target.closest('.blade-remove');
    if (remove) removeBlade(remove.closest('.blade-row'));
  });
}

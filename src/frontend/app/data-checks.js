// The overview's "Data checks" card: how many asset tags and serial numbers more than one
// item uses, and how many devices are deeper than their rack. Each count opens "Find
// equipment" on the items behind it. Drawn from the equipment index once it is built.
import { el, clear, $ } from './dom.js';
import { subscribe, isShown, select } from './store.js';
import { dataChecks, isEquipmentIndexReady, onEquipmentIndexChange } from './equipment-search.js';

const CHECKS = [
  { key: 'assetTags', one: 'asset tag used more than once', many: 'asset tags used more than once' },
  { key: 'serialNumbers', one: 'serial number used more than once', many: 'serial numbers used more than once' },
  { key: 'tooDeep', one: 'device deeper than its rack', many: 'devices deeper than their rack' },
];

let stale = true;

function checkRow(check, count) {
  return el('li', { className: `data-check${count > 0 ? ' has-findings' : ''}` },
    el('button', {
      className: 'data-check-button',
      attrs: { type: 'button', disabled: count === 0 },
      dataset: { check: check.key },
    },
    el('strong', { className: 'data-check-count', text: String(count) }),
    el('span', { className: 'data-check-label', text: count === 1 ? check.one : check.many })));
}

function draw() {
  const list = clear($('#dataCheckList'));
  if (!isEquipmentIndexReady()) {
    list.append(el('li', { className: 'data-check-waiting', text: 'Checking…' }));
    return;
  }
  const counts = dataChecks();
  list.append(...CHECKS.map((check) => checkRow(check, counts[check.key])));
  stale = false;
}

function drawWhenShown() {
  if (isShown('overview')) draw();
}

export function initDataChecks() {
  onEquipmentIndexChange(() => {
    stale = true;
    drawWhenShown();
  });
  subscribe((change) => {
    if (change.type === 'selection' && change.keys.has('view') && stale) drawWhenShown();
  });
  $('#dataCheckList').addEventListener('click', (event) => {
    const button = event.target.closest('[data-check]');
    if (button) select({ findCheck: { check: button.dataset.check } });
  });
  draw();
}

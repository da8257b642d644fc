// Overview: the workspace statistics and the most recently changed racks. Drawn when it
// is shown and something it shows changed since it was last drawn.
import { el, clear } from './dom.js';
import { state, subscribe, isShown, select } from './store.js';
import { isStateLoaded } from './storage.js';
import { rackFigures, racksNewestFirst } from './rack-figures.js';
import { rackRow } from './rack-row.js';
import { budgetTile } from './power-panel.js';
import { initDataChecks } from './data-checks.js';

const RECENT_RACK_COUNT = 4;

let stale = true;

function workspaceStats(racks) {
  let capacity = 0;
  let used = 0;
  let deviceCount = 0;
  for (const rack of racks) {
    const figures = rackFigures(rack);
    capacity += Number(rack.units) || 0;
    used += figures.used;
    deviceCount += figures.deviceCount;
  }
  return {
    rackCount: racks.length,
    deviceCount,
    used,
    capacity,
    percent: capacity > 0 ? Math.round((used / capacity) * 100) : null,
  };
}

function statTile(label, value, detail) {
  return el('div', { className: 'stat-tile' },
    el('span', { className: 'stat-label', text: label }),
    el('strong', { className: 'stat-value', text: value }),
    el('span', { className: 'stat-detail', text: detail }));
}

function renderStats() {
  const stats = workspaceStats(state.racks ?? []);
  clear(document.getElementById('statsGrid')).append(
    statTile('Racks on this device', stats.rackCount, 'Stored locally'),
    statTile('Installed equipment', stats.deviceCount, 'Across all racks'),
    statTile('Rack capacity', `${stats.used} / ${stats.capacity}U`,
      stats.percent === null ? 'No racks yet' : `${stats.percent}% occupied`),
    budgetTile(state.racks ?? []),
    statTile('Transfer format', 'CSV', 'Velmora-compatible headings'),
  );
}

function newestRacks(racks, count) {
  // A full sort is only needed for the browser; the overview keeps the first few.
  return racksNewestFirst(racks).slice(0, count);
}

function renderRecentRacks() {
  const list = clear(document.getElementById('recentRacks'));
  const racks = newestRacks(state.racks ?? [], RECENT_RACK_COUNT);
  if (racks.length === 0) {
    list.append(el('p', { className: 'list-empty', text: 'No racks yet. Create your first rack.' }));
    return;
  }
  list.append(...racks.map((rack) => rackRow(rack, false)));
}

function draw() {
  if (!isStateLoaded()) return;
  renderStats();
  renderRecentRacks();
  stale = false;
}

function onChange(change) {
  if (change.type === 'workspace') {
    stale = true;
  } else if (!change.keys.has('view')) {
    return;
  }
  if (stale && isShown('overview')) draw();
}

function onClick(event) {
  const row = event.target.closest('#recentRacks .rack-row[data-rack-id]');
  if (row) select({ rackId: row.dataset.rackId, face: 'Front', view: 'racks' });
}

export function initOverview() {
  subscribe(onChange);
  document.getElementById('recentRacks').addEventListener('click', onClick);
  initDataChecks();
}

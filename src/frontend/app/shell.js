// The window's frame: views and navigation, overview statistics and recent racks, the
// connection and storage cards, external pages, the toast, click routing, keys and the
// narrow-layout drawer.
import { usedUnits, MAKER_SITE_URL } from '../domain/index.js';
import { el, clear, $$, setText } from './dom.js';
import { state, isDesktopMode, isStateLoaded, invoke } from './storage.js';
import {
  renderRacksView, selectRack, openRackDialog, rackRow, racksNewestFirst,
} from './racks-view.js';
import { renderAudit } from './audit-view.js';

const VIEW_TITLES = {
  overview: 'Overview',
  racks: 'Racks',
  audit: 'Audit mode',
  catalogue: 'Device catalogue',
  transfer: 'Import & export',
  application: 'Application',
};

const MAKER_DOMAIN = new URL(MAKER_SITE_URL).host;
const EXTERNAL_PATHS = {
  product: '/velmora',
  privacy: '/velmora/privacy',
  terms: '/velmora/terms',
  support: '/contact',
};
const PAGE_OPEN_FAILED = `The page could not be opened. Please visit ${MAKER_DOMAIN} in your browser.`;

const TOAST_MS = 2800;
const RECENT_RACK_COUNT = 4;
const ONLINE_COLOUR = '#52d0a7';
const OFFLINE_COLOUR = '#efbd55';

// Nothing is drawn from the placeholder sample before the stored Workspace has been read
// (or when it could not be read), so it is never mistaken for the user's data.
export function renderAll() {
  if (!isStateLoaded()) return;
  renderStats();
  renderRecentRacks();
  renderRacksView();
  renderAudit();
}

export function showView(name) {
  if (!(name in VIEW_TITLES)) return;
  for (const section of $$('.view[data-view-key]')) section.hidden = section.dataset.viewKey !== name;
  for (const item of $$('.nav-item[data-view]')) {
    const active = item.dataset.view === name;
    item.classList.toggle('active', active);
    if (active) item.setAttribute('aria-current', 'page');
    else item.removeAttribute('aria-current');
  }
  setText('pageTitle', VIEW_TITLES[name]);
  setDrawerOpen(false);
  window.scrollTo({ top: 0, behavior: 'smooth' });
  if (name === 'racks' && isStateLoaded()) renderRacksView();
  if (name === 'audit' && isStateLoaded()) renderAudit();
}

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

function workspaceStats(workspace) {
  const racks = workspace.racks ?? [];
  const capacity = racks.reduce((sum, rack) => sum + (Number(rack.units) || 0), 0);
  const used = racks.reduce((sum, rack) => sum + usedUnits(rack), 0);
  return {
    rackCount: racks.length,
    deviceCount: racks.reduce((sum, rack) => sum + (Array.isArray(rack.devices) ? rack.devices.length : 0), 0),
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

export function renderStats() {
  const stats = workspaceStats(state);
  clear(document.getElementById('statsGrid')).append(
    statTile('Racks on this device', stats.rackCount, 'Stored locally'),
    statTile('Installed equipment', stats.deviceCount, 'Across all racks'),
    statTile('Rack capacity', `${stats.used} / ${stats.capacity}U`,
      stats.percent === null ? 'No racks yet' : `${stats.percent}% occupied`),
    statTile('Transfer format', 'CSV', 'Velmora-compatible headings'),
  );
}

export function renderRecentRacks() {
  const list = clear(document.getElementById('recentRacks'));
  const racks = racksNewestFirst(state.racks ?? []).slice(0, RECENT_RACK_COUNT);
  if (racks.length === 0) {
    list.append(el('p', { className: 'list-empty', text: 'No racks yet. Create your first rack.' }));
    return;
  }
  list.append(...racks.map((rack) => rackRow(rack, false)));
}

export function updateConnection() {
  const online = navigator.onLine;
  setText('connectionText', online ? 'Online — offline copy ready' : 'Offline — local tools available');
  const dot = document.getElementById('connectionDot');
  const colour = online ? ONLINE_COLOUR : OFFLINE_COLOUR;
  dot.style.background = colour;
  dot.style.boxShadow = `0 0 0 4px ${colour}22`;
  dot.classList.toggle('offline', !online);
}

function showStorage(engine, detail, installationId) {
  setText('storageEngine', engine);
  setText('storageDetail', detail);
  setText('installationId', installationId);
}

export async function updateDesktopStorageStatus() {
  if (!isDesktopMode()) {
    showStorage('Browser test storage', 'SQLite activates in the installed app', 'Available in installed app');
    return;
  }
  try {
    const status = await invoke('desktop_storage_status');
    const count = Number(status.retainedSnapshots);
    showStorage(`${status.engine} workspace`, `${count} recovery snapshot${count === 1 ? '' : 's'}`,
      status.installationId);
  } catch {
    showStorage('Storage needs attention', 'Export a CSV before continuing', 'Unavailable');
  }
}

function externalPageURL(page) {
  return `${MAKER_SITE_URL}${EXTERNAL_PATHS[page]}`;
}

async function openExternalPage(page) {
  try {
    if (isDesktopMode()) {
      await invoke('open_external_page', { page });
    } else {
      window.open(externalPageURL(page), '_blank', 'noopener,noreferrer');
    }
  } catch {
    showToast(PAGE_OPEN_FAILED);
  }
}

function setDrawerOpen(open) {
  document.getElementById('sidebar').classList.toggle('open', open);
  const button = document.getElementById('menuButton');
  // The button keeps its name; aria-expanded tells whether the drawer is out.
  button.setAttribute('aria-expanded', String(open));
}

function drawerOpen() {
  return document.getElementById('sidebar').classList.contains('open');
}

// One handler for every click in the window. The rack workspace, the dialogs and the context
// menu handle their own controls (browser rows, faces, device buttons, blade rows, closing).
function routeClick(event) {
  const target = event.target instanceof Element ? event.target : null;
  if (!target) return;

  const link = target.closest('[data-external-page]');
  if (link) {
    event.preventDefault();
    openExternalPage(link.dataset.externalPage);
    return;
  }
  if (drawerOpen() && !target.closest('#sidebar, #menuButton')) setDrawerOpen(false);

  const viewButton = target.closest('[data-view]');
  if (viewButton) showView(viewButton.dataset.view);

  if (target.closest('[data-action="create-rack"]')) openRackDialog();

  const recentRow = target.closest('#recentRacks .rack-row[data-rack-id]');
  if (recentRow) selectRack(recentRow.dataset.rackId);
}

function handleKey(event) {
  if (event.key === 'Escape' && drawerOpen()) setDrawerOpen(false);
}

/** Attaches the shell's handlers once, at start-up. */
export function initShell() {
  // The addresses live in the build settings; the links carry them for hover and copy.
  for (const link of $$('[data-external-page]')) link.href = externalPageURL(link.dataset.externalPage);
  document.addEventListener('click', routeClick);
  document.addEventListener('keydown', handleKey);
  document.getElementById('menuButton').addEventListener('click', () => setDrawerOpen(!drawerOpen()));
  window.addEventListener('online', updateConnection);
  window.addEventListener('offline', updateConnection);
}

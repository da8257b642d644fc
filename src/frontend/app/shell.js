// The window's frame: views and navigation, the connection and storage cards, external
// pages, click routing, keys and the narrow-layout drawer.
import { MAKER_SITE_URL } from '../domain/index.js';
import { $$, setText } from './dom.js';
import { isDesktopMode, invoke } from './storage.js';
import { select, selected, subscribe } from './store.js';
import { openDialog } from './dialogs.js';
import { showToast } from './notice.js';
import { focusKey, focusLost, returnFocus } from './focus-return.js';

export { showToast };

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

const ONLINE_COLOUR = '#52d0a7';
const OFFLINE_COLOUR = '#efbd55';

/** Shows a view; the view draws itself if it needs to. */
export function showView(name) {
  if (!(name in VIEW_TITLES)) return;
  // Choosing the view already shown still closes the drawer and returns to the top.
  if (selected().view === name) onViewShown(name);
  else select({ view: name });
}

function onViewShown(name) {
  const focusedKey = focusKey(document.activeElement);
  for (const section of $$('.view[data-view-key]')) section.hidden = section.dataset.viewKey !== name;
  for (const item of $$('.nav-item[data-view]')) {
    const active = item.dataset.view === name;
    item.classList.toggle('active', active);
    if (active) item.setAttribute('aria-current', 'page');
    else item.removeAttribute('aria-current');
  }
  setText('pageTitle', VIEW_TITLES[name]);
  setDrawerOpen(false);
  // After the new view has drawn: the same element there (a rack row chosen in the overview
  // is the row of the rack browser), else the menu button of the narrow layout.
  queueMicrotask(() => {
    if (focusLost()) returnFocus(focusedKey, document.getElementById('menuButton'));
  });
  // Scrolling only when needed: a scroll asks for the layout of the view just shown.
  if (window.scrollY !== 0) window.scrollTo({ top: 0, behavior: 'smooth' });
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

/** Fills the storage card; answers the host's status, or null (browser mode, failure). */
export async function updateDesktopStorageStatus() {
  if (!isDesktopMode()) {
    showStorage('Browser test storage', 'SQLite activates in the installed app', 'Available in installed app');
    return null;
  }
  try {
    const status = await invoke('desktop_storage_status');
    const count = Number(status.retainedSnapshots);
    if (status.databaseError) {
      // A damaged database: the next save sets it aside, so the snapshots are what counts.
      showStorage('Storage needs attention', `${count} recovery snapshot${count === 1 ? '' : 's'}; database: ${status.databaseError}`,
        'Unavailable');
      return status;
    }
    const snapshots = `${count} recovery snapshot${count === 1 ? '' : 's'}`;
    if (status.fileProblem) {
      // Every change is stored; only a file written after it failed.
      const { what, path, text } = status.fileProblem;
      showStorage('Storage needs attention', `${snapshots}; changes are saved, but ${String(what).toLowerCase()} (${path}: ${text})`,
        status.installationId);
      return status;
    }
    showStorage(`${status.engine} workspace`, snapshots, status.installationId);
    return status;
  } catch {
    showStorage('Storage needs attention', 'Export a CSV before continuing', 'Unavailable');
    return null;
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
  const sidebar = document.getElementById('sidebar');
  const wasOpen = sidebar.classList.contains('open');
  sidebar.classList.toggle('open', open);
  const button = document.getElementById('menuButton');
  // The button keeps its name; aria-expanded tells whether the drawer is out.
  button.setAttribute('aria-expanded', String(open));
  if (!isDrawerLayout() || open === wasOpen) return;
  // The drawer takes the focus while out and gives it back to its button when it goes.
  if (open) (sidebar.querySelector('.nav-item.active') ?? sidebar.querySelector('.nav-item'))?.focus();
  else if (sidebar.contains(document.activeElement)) button.focus();
}

// The narrow layout, where the navigation is a drawer opened by the menu button.
function isDrawerLayout() {
  return getComputedStyle(document.getElementById('menuButton')).display !== 'none';
}

/** Tab and Shift+Tab go round the open drawer's controls instead of leaving it. */
function keepTabInDrawer(event) {
  const controls = [...document.getElementById('sidebar').querySelectorAll('button, a[href]')]
    .filter((node) => node.getClientRects().length > 0);
  if (controls.length === 0) return;
  const at = controls.indexOf(document.activeElement);
  const next = event.shiftKey ? (at <= 0 ? controls.length - 1 : at - 1) : (at + 1) % controls.length;
  event.preventDefault();
  controls[next].focus();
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

  if (target.closest('[data-action="create-rack"]')) openDialog('rack');
}

function handleKey(event) {
  if (!drawerOpen()) return;
  if (event.key === 'Escape') setDrawerOpen(false);
  else if (event.key === 'Tab' && isDrawerLayout()) keepTabInDrawer(event);
}

// The skip link moves the focus past the navigation without changing the address.
function skipToMain(event) {
  event.preventDefault();
  document.getElementById('mainContent').focus();
}

/** Attaches the shell's handlers once, at start-up. */
export function initShell() {
  // The addresses live in the build settings; the links carry them for hover and copy.
  for (const link of $$('[data-external-page]')) link.href = externalPageURL(link.dataset.externalPage);
  subscribe((change) => {
    if (change.type === 'selection' && change.keys.has('view')) onViewShown(selected().view);
  });
  document.addEventListener('click', routeClick);
  document.addEventListener('keydown', handleKey);
  document.getElementById('menuButton').addEventListener('click', () => setDrawerOpen(!drawerOpen()));
  document.querySelector('.skip-link').addEventListener('click', skipToMain);
  window.addEventListener('online', updateConnection);
  window.addEventListener('offline', updateConnection);
}

// Start-up: decide the mode, attach every handler, read the stored Workspace once, then
// fill the cards and draw the view that is shown (the others draw when first shown). A failed read stops here with a visible error and
// leaves saving locked, so the sample can never replace what is stored.
import { isDesktopMode, loadStoredState, errorText, addSaveRefresh } from './storage.js';
import { state, select, changed } from './store.js';
import { el } from './dom.js';
import { warmRackTexts } from './workspace-text.js';
import { initShell, updateConnection, updateDesktopStorageStatus } from './shell.js';
import { initOverview } from './overview-view.js';
import { initApplicationView, readPageDefaults, renderApplicationStatus } from './application-view.js';
import { initRacksView } from './racks-view.js';
import { initRackDialog } from './rack-dialog.js';
import { initDeviceDialog } from './device-dialog.js';
import { initContextMenu } from './context-menu.js';
import { initTransferView } from './transfer-view.js';
import { refreshRecoverySnapshots } from './recovery-list.js';
import { initAuditView } from './audit-view.js';
import { initCatalogueView } from './catalogue-view.js';

function selectFirstRack() {
  const firstRackId = state.racks[0]?.id ?? null;
  select({ rackId: firstRackId, face: 'Front', auditRackId: firstRackId, auditItemKey: null });
}

function showStartupFailure(text) {
  const box = document.getElementById('startupError');
  box.replaceChildren(
    el('strong', { text: 'The stored workspace could not be read.' }),
    el('p', { text }),
    el('p', {
      text: 'Nothing will be saved until it can be read, so the stored copy stays as it was. '
        + 'Restart Velmora Business to try again, or restore a backup from Import & export.',
    }),
  );
  box.hidden = false;
}

async function start() {
  const root = document.documentElement;
  root.dataset.startup = 'loading';
  root.dataset.mode = isDesktopMode() ? 'desktop' : 'browser';
  readPageDefaults();
  selectFirstRack();

  initShell();
  initOverview();
  initApplicationView();
  initRacksView();
  initRackDialog();
  initDeviceDialog();
  initContextMenu();
  initAuditView();
  initCatalogueView();
  initTransferView();
  addSaveRefresh(updateDesktopStorageStatus);
  addSaveRefresh(refreshRecoverySnapshots);

  try {
    await loadStoredState();
  } catch (error) {
    showStartupFailure(errorText(error));
    root.dataset.startup = 'failed';
    return;
  }
  selectFirstRack();
  updateConnection();
  await renderApplicationStatus();
  await updateDesktopStorageStatus();
  await refreshRecoverySnapshots();
  changed(null, 'all');
  root.dataset.startup = 'ready';
  // The benchmarks read when the first drawing reached the screen.
  requestAnimationFrame(() => setTimeout(() => {
    performance.mark('overview-drawn');
    warmRackTexts(state.racks);
  }, 0));
}

start();

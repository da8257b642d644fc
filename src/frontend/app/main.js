// Start-up: decide the mode, attach every handler, read the stored Workspace once, then
// fill the cards and draw the view that is shown (the others draw when first shown). A
// failed read stops here with a visible error and leaves saving locked, so the sample can
// never replace what is stored.
import {
  isDesktopMode, loadStoredState, addSaveRefresh, claimWorkspace, startedFromSample,
  hostKeepsLastSave, keepStoredAsBase,
} from './storage.js';
import { showReadFailure, showOpenElsewhere, offerNewestSnapshot } from './startup-notice.js';
import { state, select, changed } from './store.js';
import { warmRackTexts } from './workspace-text.js';
import { initShell, updateConnection, updateDesktopStorageStatus } from './shell.js';
import { initOverview } from './overview-view.js';
import { initApplicationView, readPageDefaults, renderApplicationStatus } from './application-view.js';
import { initRacksView } from './racks-view.js';
import { initRackDialog } from './rack-dialog.js';
import { initDeviceDialog } from './device-dialog.js';
import { initContextMenu } from './context-menu.js';
import { initConfirmDialog } from './confirm-dialog.js';
import { initTransferView } from './transfer-view.js';
import { initHistoryPanels } from './history-panel.js';
import { refreshRecoverySnapshots } from './recovery-list.js';
import { initAuditView } from './audit-view.js';
import { initCatalogueView } from './catalogue-view.js';
import { initEquipmentSearch, startEquipmentIndex } from './equipment-search.js';
import { initFindEquipment } from './find-equipment.js';
import { initPrintPreview } from './print-preview.js';
import { initBeforeClose } from './before-close.js';
import { saveNotesPutAside } from './rack-notes.js';

function selectFirstRack() {
  const firstRackId = state.racks[0]?.id ?? null;
  select({ rackId: firstRackId, face: 'Front', auditRackId: firstRackId, auditItemKey: null });
}

async function start() {
  const root = document.documentElement;
  root.dataset.startup = 'loading';
  root.dataset.mode = isDesktopMode() ? 'desktop' : 'browser';
  readPageDefaults();
  selectFirstRack();

  initShell();
  initEquipmentSearch();
  initFindEquipment();
  initOverview();
  initApplicationView();
  initRacksView();
  initRackDialog();
  initDeviceDialog();
  initContextMenu();
  initConfirmDialog();
  initAuditView();
  initCatalogueView();
  initTransferView();
  initPrintPreview();
  initBeforeClose();
  initHistoryPanels();
  addSaveRefresh(updateDesktopStorageStatus);
  addSaveRefresh(refreshRecoverySnapshots);

  if (!(await claimWorkspace(showOpenElsewhere))) showOpenElsewhere();
  try {
    await loadStoredState();
  } catch (error) {
    // The cards still load: the recovery list is the way back.
    updateConnection();
    await renderApplicationStatus();
    const status = await updateDesktopStorageStatus();
    await refreshRecoverySnapshots();
    showReadFailure(error, status);
    root.dataset.startup = 'failed';
    return;
  }
  performance.mark('workspace-read');
  selectFirstRack();
  updateConnection();
  await renderApplicationStatus();
  await updateDesktopStorageStatus();
  const snapshots = await refreshRecoverySnapshots();
  if (startedFromSample() && snapshots.length > 0) offerNewestSnapshot(snapshots);
  changed(null, 'all');
  await saveNotesPutAside();
  root.dataset.startup = 'ready';
  // The benchmarks read when the first drawing reached the screen.
  requestAnimationFrame(() => setTimeout(() => {
    performance.mark('overview-drawn');
    if (hostKeepsLastSave()) keepStoredAsBase();
    else warmRackTexts(state.racks);
    startEquipmentIndex();
  }, 0));
}

start();

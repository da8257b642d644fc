// Whole-Workspace changes from the transfer view: restoring a validated backup or snapshot
// after the user confirms, and adding the racks of an inventory CSV.
import { state, adoptRestoredState, saveState, startupReadFailed } from './storage.js';
import { renderAll, showView, showToast } from './shell.js';
import { setSelectedRack } from './racks-view.js';
import { setSelectedAuditRack } from './audit-view.js';
import { showStatus } from './status-line.js';
import {
  importRackCSV, mergeImportedRacks, validatedBackupText, withMissingIds, restoreConfirmText,
  importResultText,
} from '../domain/index.js';

/**
 * Replaces the Workspace with a validated one once the user agrees. Answers false when
 * declined (nothing changed); a failed save rejects with its text after the replacement.
 */
export async function restoreWorkspaceCandidate(candidate) {
  if (!window.confirm(restoreConfirmText(candidate.racks.length))) return false;
  const recovering = startupReadFailed();
  adoptRestoredState(withMissingIds(candidate));
  const firstRackId = state.racks[0]?.id ?? null;
  setSelectedRack(firstRackId);
  setSelectedAuditRack(firstRackId);
  await saveState();
  if (recovering) {
    // Start-up stopped before the views, cards and lists were filled: run it again on the restored data.
    window.location.reload();
    return true;
  }
  renderAll();
  showView('overview');
  showToast('Full workspace restored.');
  return true;
}

/** Reads, validates and restores a backup text; a text that is not JSON changes nothing. */
export async function restoreBackupText(text) {
  return restoreWorkspaceCandidate(validatedBackupText(text));
}

/** Adds the racks of an inventory CSV after the others and reports into `status`. */
export async function importCSVText(text, status) {
  const { racks, imported } = mergeImportedRacks(state.racks, importRackCSV(text));
  state.racks = racks;
  await saveState();
  if (imported.length > 0) setSelectedRack(imported[0].id);
  renderAll();
  showStatus(status, importResultText(imported.length));
  showToast('CSV import complete.');
}

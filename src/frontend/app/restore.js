// Whole-Workspace changes from the transfer view: restoring a validated backup or snapshot
// after the user confirms, and adding the racks of an inventory CSV.
import { adoptRestoredState, startupReadFailed } from './storage.js';
import { state, commit, select } from './store.js';
import { showToast } from './notice.js';
import { showStatus } from './status-line.js';
import { confirmAction } from './confirm-dialog.js';
import {
  importRackCSV, mergeImportedRacks, validatedBackupText, withMissingIds, restoreConfirmText,
  importResultText,
} from '../domain/index.js';

/**
 * Replaces the Workspace with a validated one once the user agrees. Answers false when
 * declined (nothing changed); a failed save rejects with its text after the replacement.
 */
export async function restoreWorkspaceCandidate(candidate) {
  const confirmed = await confirmAction({
    title: 'Restore workspace', message: restoreConfirmText(candidate.racks.length), confirmLabel: 'Restore',
  });
  if (!confirmed) return false;
  const recovering = startupReadFailed();
  adoptRestoredState(withMissingIds(candidate));
  const firstRackId = state.racks[0]?.id ?? null;
  select({ rackId: firstRackId, face: 'Front', auditRackId: firstRackId, auditItemKey: null });
  await commit(null, 'all');
  if (recovering) {
    // Start-up stopped before the views, cards and lists were filled: run it again on the restored data.
    window.location.reload();
    return true;
  }
  select({ view: 'overview' });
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
  if (imported.length > 0) select({ rackId: imported[0].id, face: 'Front' });
  await commit(null, 'racks');
  showStatus(status, importResultText(imported.length));
  showToast('CSV import complete.');
}

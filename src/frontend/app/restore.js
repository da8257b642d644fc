// Whole-Workspace changes from the transfer view: restoring a validated backup or snapshot
// after the user confirms, and adding the racks of an inventory CSV.
import { adoptRestoredState, startupReadFailed, isDesktopMode, invoke } from './storage.js';
import { state, commit, select } from './store.js';
import { showToast } from './notice.js';
import { showStatus } from './status-line.js';
import { confirmAction } from './confirm-dialog.js';
import {
  importRackCSV, mergeImportedRacks, validatedBackupText, withMissingIds, restoreConfirmText,
  importResultText, importDescription,
} from '../domain/index.js';

// The host writes the Workspace whole before a change that replaces much of it, so the
// latest file and a recovery snapshot hold what was there. Its failure stops nothing: every
// change is in the host's journal all the same.
async function writeWholeFirst() {
  if (isDesktopMode()) await invoke('write_whole_workspace').catch(() => {});
}

/**
 * Replaces the Workspace with a validated one once the user agrees. Answers false when
 * declined (nothing changed); a failed save rejects with its text after the replacement.
 */
export async function restoreWorkspaceCandidate(candidate, description = 'Workspace restored from a backup') {
  const confirmed = await confirmAction({
    title: 'Restore workspace', message: restoreConfirmText(candidate.racks.length), confirmLabel: 'Restore',
  });
  if (!confirmed) return false;
  await writeWholeFirst();
  const recovering = startupReadFailed();
  adoptRestoredState(withMissingIds(candidate));
  const firstRackId = state.racks[0]?.id ?? null;
  select({ rackId: firstRackId, face: 'Front', auditRackId: firstRackId, auditItemKey: null });
  await commit(null, 'all', description);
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
  const parsed = importRackCSV(text);
  await writeWholeFirst();
  const { racks, imported } = mergeImportedRacks(state.racks, parsed);
  state.racks = racks;
  if (imported.length > 0) select({ rackId: imported[0].id, face: 'Front' });
  await commit(null, 'racks', importDescription(imported.length));
  showStatus(status, importResultText(imported.length));
  showToast('CSV import complete.');
}

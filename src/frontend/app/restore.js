// Whole-Workspace changes from the transfer view: restoring a validated backup or snapshot
// after the user confirms, and adding the racks of an inventory CSV.
import { adoptRestoredState, startupReadFailed, isDesktopMode, invoke } from './storage.js';
import { state, commit, select } from './store.js';
import { showToast } from './notice.js';
import { showStatus } from './status-line.js';
import { confirmAction } from './confirm-dialog.js';
import { startBusy, LONG_TEXT_CHARS } from './busy-line.js';
import {
  importRackCSV, mergeImportedRacks, withMissingIds, restoreConfirmText, importResultText,
  backupCandidate, candidateDeviceCount, rackCheckSteps, parsedBackupText, importDescription,
} from '../domain/index.js';

// Checking gives the window a turn about this often.
const CHECK_SLICE_MS = 40;

function devicesText(count) {
  return `${count.toLocaleString('en-GB')} device${count === 1 ? '' : 's'}`;
}

/**
 * A parsed backup or snapshot checked rack by rack, the window kept responsive between
 * steps. Answers the Workspace as it came: the parsed value is the caller's own to keep.
 */
async function checkedCandidate(payload, busy) {
  const candidate = backupCandidate(payload);
  busy.say(`Checking ${devicesText(candidateDeviceCount(candidate))}…`);
  let sliceStart = performance.now();
  const steps = rackCheckSteps(candidate.racks);
  while (!steps.next().done) {
    if (performance.now() - sliceStart >= CHECK_SLICE_MS) {
      await busy.breathe();
      sliceStart = performance.now();
    }
  }
  return candidate;
}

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
async function restoreWorkspaceCandidate(candidate, busy, description) {
  busy.quiet();
  const confirmed = await confirmAction({
    title: 'Restore workspace', message: restoreConfirmText(candidate.racks.length), confirmLabel: 'Restore',
  });
  if (!confirmed) return false;
  await writeWholeFirst();
  const recovering = startupReadFailed();
  // Saving a large Workspace holds the window for a moment: say so before it starts.
  if (candidateDeviceCount(candidate) > 1000) await busy.sayNow('Saving…');
  else busy.say('Saving…');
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

/**
 * Checks a parsed backup or snapshot, then restores it as restoreWorkspaceCandidate does;
 * `description` names the change in the history.
 */
export async function restorePayload(payload, description = 'Workspace restored from a backup') {
  const busy = startBusy();
  try {
    return await restoreWorkspaceCandidate(await checkedCandidate(payload, busy), busy, description);
  } finally {
    busy.end();
  }
}

/** Reads, validates and restores a backup text; a text that is not JSON changes nothing. */
export async function restoreBackupText(text) {
  const busy = startBusy();
  try {
    if (text.length > LONG_TEXT_CHARS) await busy.sayNow('Reading the backup…');
    else busy.say('Reading the backup…');
    const candidate = await checkedCandidate(parsedBackupText(text), busy);
    return await restoreWorkspaceCandidate(candidate, busy, 'Workspace restored from a backup');
  } finally {
    busy.end();
  }
}

/** Adds the racks of an inventory CSV after the others and reports into `status`. */
export async function importCSVText(text, status) {
  const busy = startBusy();
  let imported;
  try {
    const long = text.length > LONG_TEXT_CHARS;
    if (long) await busy.sayNow('Checking the CSV file…');
    else busy.say('Checking the CSV file…');
    const parsed = importRackCSV(text);
    await writeWholeFirst();
    const merged = mergeImportedRacks(state.racks, parsed);
    imported = merged.imported;
    if (long) await busy.sayNow('Saving…');
    else busy.say('Saving…');
    state.racks = merged.racks;
    if (imported.length > 0) select({ rackId: imported[0].id, face: 'Front' });
    await commit(null, 'racks', importDescription(imported.length));
  } finally {
    busy.end();
  }
  showStatus(status, importResultText(imported.length));
  showToast('CSV import complete.');
}

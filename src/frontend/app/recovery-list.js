// The automatic-recovery card (desktop window only): the host's recent snapshots, newest
// first, and the restore of the chosen one.
import { el, clear, $ } from './dom.js';
import { isDesktopMode, invoke, errorText } from './storage.js';
import { showStatus } from './status-line.js';
import { restorePayload } from './restore.js';
import { snapshotLabel, snapshotStatusText } from '../domain/index.js';

// Entries are [value, label, unreadable]; an unreadable snapshot is listed with its fault
// but cannot be chosen. The first readable entry is selected.
function showEntries(select, entries) {
  clear(select).append(...entries.map(([value, label, unreadable]) => el('option', {
    text: label, attrs: { value, disabled: Boolean(unreadable) },
  })));
  select.selectedIndex = Math.max(0, entries.findIndex((entry) => !entry[2]));
}

function snapshotEntry(snapshot) {
  const label = snapshotLabel(snapshot);
  if (typeof snapshot.error !== 'string' || snapshot.error === '') return [String(snapshot.fileName), label, false];
  return [String(snapshot.fileName), `${snapshot.fileName} · unreadable: ${snapshot.error}`, true];
}

/**
 * Fills the snapshot list from the host; failures stay in the card's status line.
 * Answers the snapshots listed (none in browser mode or after a failure).
 */
export async function refreshRecoverySnapshots() {
  if (!isDesktopMode()) return [];
  const select = $('#recoverySnapshotList');
  const button = $('#restoreSnapshotButton');
  const status = $('#recoveryStatus');
  try {
    const snapshots = await invoke('list_recovery_snapshots');
    const list = Array.isArray(snapshots) ? snapshots : [];
    const entries = list.map(snapshotEntry);
    showEntries(select, list.length === 0 ? [['', 'No recovery snapshots yet']] : entries);
    const readable = list.filter((snapshot, index) => !entries[index][2]);
    button.disabled = readable.length === 0;
    const unreadable = list.length - readable.length;
    showStatus(status, unreadable === 0 ? snapshotStatusText(list.length)
      : `${snapshotStatusText(list.length)} ${unreadable} cannot be read and cannot be restored.`, unreadable > 0);
    return readable;
  } catch (error) {
    showEntries(select, [['', 'Snapshots unavailable']]);
    button.disabled = true;
    showStatus(status, errorText(error), true);
    return [];
  }
}

/** Restores one snapshot by file name after the user confirms; answers whether it was. */
export async function restoreSnapshot(fileName) {
  const snapshot = await invoke('load_recovery_snapshot', { fileName });
  return restorePayload(snapshot, 'Workspace restored from a recovery snapshot');
}

async function restoreSelectedSnapshot() {
  const fileName = $('#recoverySnapshotList').value;
  if (fileName === '') return;
  const status = $('#recoveryStatus');
  try {
    if (await restoreSnapshot(fileName)) {
      showStatus(status, 'The selected automatic snapshot was restored.');
    }
  } catch (error) {
    showStatus(status, errorText(error), true);
  }
}

export function initRecoveryList() {
  $('#restoreSnapshotButton').addEventListener('click', restoreSelectedSnapshot);
}

// The notices above the views when start-up could not simply show the stored Workspace:
// it could not be read, it is open in another tab, or nothing is stored though recovery
// snapshots exist. Each says what happened, where the data is and what to do.
import { el } from './dom.js';
import { isDesktopMode, errorText, blockSaves, unblockSaves } from './storage.js';
import { restoreSnapshot } from './recovery-list.js';
import { snapshotLabel } from '../domain/index.js';

const BROWSER_PLACE = 'this browser’s own storage for this page (the database “velmora-business-preview”, or the item “velmora-state” where the browser has no database)';
export const OTHER_TAB_MESSAGE = 'The workspace is open in another tab, so this tab saves nothing.';
const CHOOSE_MESSAGE = 'Choose first whether to restore the newest recovery snapshot or to start from the sample.';

function box() {
  return document.getElementById('startupError');
}

function show(...children) {
  box().replaceChildren(...children);
  box().hidden = false;
}

function hide() {
  box().hidden = true;
  box().replaceChildren();
}

/** Where the stored Workspace lives, as a sentence's end, from the host's storage status. */
function storedWhere(status) {
  if (!isDesktopMode()) return BROWSER_PLACE;
  if (status?.databasePath) return `the database ${status.databasePath}, with copies in ${status.backupPath}`;
  return 'the application’s data directory';
}

export function showReadFailure(error, status) {
  show(
    el('strong', { text: 'The stored workspace could not be read.' }),
    el('p', { text: errorText(error) }),
    el('p', { text: `It is kept in ${storedWhere(status)}.` }),
    el('p', {
      text: 'Nothing will be saved until it can be read, so the stored copy stays as it was. '
        + 'Restart Velmora Business to try again, or restore a backup from Import & export.',
    }),
  );
}

export function showOpenElsewhere() {
  blockSaves(OTHER_TAB_MESSAGE);
  show(
    el('strong', { text: 'Velmora Business is open in another tab.' }),
    el('p', {
      text: 'This tab shows the workspace as it was when it opened and saves nothing, so the other tab’s '
        + 'work is never replaced. Carry on in the other tab, or close it and reload this one.',
    }),
  );
}

/**
 * Nothing stored, yet snapshots exist (the database was removed or emptied): saving waits
 * until the user chooses, so ordinary changes cannot rotate the last real snapshots away.
 */
export function offerNewestSnapshot(snapshots) {
  const newest = snapshots[0];
  blockSaves(CHOOSE_MESSAGE);
  const status = el('p', { className: 'startup-choice-status', attrs: { role: 'status' } });
  const restore = el('button', { className: 'button primary', text: 'Restore newest snapshot', attrs: { type: 'button' } });
  const sample = el('button', { className: 'button secondary', text: 'Start from the sample', attrs: { type: 'button' } });
  restore.addEventListener('click', async () => {
    unblockSaves();
    try {
      if (await restoreSnapshot(newest.fileName)) {
        hide();
        return;
      }
      blockSaves(CHOOSE_MESSAGE);
    } catch (error) {
      blockSaves(CHOOSE_MESSAGE);
      status.textContent = errorText(error);
    }
  });
  sample.addEventListener('click', () => {
    unblockSaves();
    hide();
  });
  const count = snapshots.length;
  show(
    el('strong', { text: 'No stored workspace was found, but recovery snapshots exist.' }),
    el('p', {
      text: `${count} recovery snapshot${count === 1 ? ' is' : 's are'} kept; the newest is `
        + `${snapshotLabel(newest)}. Nothing is saved until you choose.`,
    }),
    el('div', { className: 'startup-choice' }, restore, sample),
    status,
  );
}

// The history of changes (desktop window only): the host's change journal, newest first,
// a page at a time, for the selected rack in the racks view and for the whole Workspace in
// the transfer view. From an entry the user restores one rack as it was just before that
// change, or the whole Workspace; both ask first, are saved as changes of their own and
// can be undone from their toast.
import { el, clear, $ } from './dom.js';
import { isDesktopMode, invoke, errorText, adoptRestoredState } from './storage.js';
import { state, commit, select, selected, subscribe, isShown } from './store.js';
import { showToast } from './notice.js';
import { showStatus } from './status-line.js';
import { confirmAction } from './confirm-dialog.js';
import { restorePayload } from './restore.js';
import { isolatedText, historyTimeText, historyRacksText } from '../domain/index.js';

const PAGE = 100;
const UNDO_MS = 10000;

const panels = [];

/**
 * Builds a History panel in `container`. `rackId()` names the rack whose changes it lists
 * (null for the whole Workspace); `shown()` says whether the panel's view is on screen.
 */
export function mountHistoryPanel(container, { rackId = () => null, shown = () => true } = {}) {
  if (!isDesktopMode() || !container) return null;
  const list = el('ol', { className: 'history-list', attrs: { 'aria-label': 'Changes, newest first' } });
  const more = el('button', { className: 'button secondary', text: 'Show older changes', attrs: { type: 'button', hidden: '' } });
  const status = el('p', { className: 'status-line', attrs: { role: 'status' } });
  const refresh = el('button', { className: 'button secondary', text: 'Refresh', attrs: { type: 'button' } });
  // Read only while open: a closed panel costs the saves nothing.
  const details = el('details', { className: 'history-details' }, [
    el('summary', { text: 'History' }),
    el('div', { className: 'history-heading' }, [status, refresh]),
    list, more,
  ]);
  clear(container).append(details);
  const panel = {
    container, list, more, status, rackId, oldest: 0, stale: true, loading: null,
    shown: () => details.open && shown(),
  };
  details.addEventListener('toggle', () => showHistory(panel));
  more.addEventListener('click', () => loadPage(panel, false));
  refresh.addEventListener('click', () => loadPage(panel, true));
  list.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-history-action]');
    if (button) runAction(panel, button);
  });
  panels.push(panel);
  return panel;
}

/** Marks every panel out of date after a change; a shown panel reads its first page again. */
export function historyChanged() {
  for (const panel of panels) {
    panel.stale = true;
    if (panel.shown()) loadPage(panel, true);
  }
}

/** Draws a shown panel that has been out of date while hidden, or whose rack changed. */
export function showHistory(panel) {
  if (panel?.shown() && (panel.stale || panel.drawnFor !== panel.rackId())) loadPage(panel, true);
}

function loadPage(panel, fromNewest) {
  const rackId = panel.rackId();
  const args = { limit: PAGE, before: fromNewest ? 0 : panel.oldest };
  if (rackId) args.rackId = rackId;
  const loading = invoke('list_workspace_changes', args).then((answer) => {
    if (panel.loading !== loading) return;
    panel.stale = false;
    panel.drawnFor = rackId;
    drawPage(panel, answer, fromNewest);
  }, (error) => {
    if (panel.loading === loading) showStatus(panel.status, errorText(error), true);
  });
  panel.loading = loading;
  return loading;
}

function drawPage(panel, answer, fromNewest) {
  const entries = Array.isArray(answer?.entries) ? answer.entries : [];
  if (fromNewest) clear(panel.list);
  const rows = entries.map((entry) => entryRow(panel, entry));
  panel.list.append(...rows);
  if (entries.length > 0) panel.oldest = entries[entries.length - 1].sequence;
  panel.more.hidden = !answer?.more;
  const count = panel.list.childElementCount;
  showStatus(panel.status, count === 0 ? 'No changes recorded yet.' : '');
}

function entryRow(panel, entry) {
  const racks = Array.isArray(entry.racks) ? entry.racks : [];
  const ownRack = panel.rackId();
  const rack = ownRack ? racks.find((item) => item.id === ownRack) : (entry.rackCount === 1 ? racks[0] : null);
  const actions = [];
  if (rack) {
    actions.push(actionButton('Restore this rack as it was', 'rack', entry, rack));
  }
  actions.push(actionButton('Restore the whole workspace to this point', 'workspace', entry, null));
  return el('li', { className: 'history-entry', attrs: { 'data-sequence': String(entry.sequence) } }, [
    el('div', { className: 'history-line' }, [
      el('time', { text: historyTimeText(entry.savedAt), attrs: { datetime: new Date(entry.savedAt).toISOString() } }),
      el('span', { className: 'history-description', text: entry.description }),
    ]),
    ownRack ? null : el('span', { className: 'history-racks', text: historyRacksText(racks, entry.rackCount) }),
    el('div', { className: 'history-actions' }, actions),
  ].filter(Boolean));
}

function actionButton(label, kind, entry, rack) {
  const button = el('button', { className: 'button secondary', text: label, attrs: { type: 'button' } });
  button.dataset.historyAction = kind;
  button._history = { entry, rack };
  return button;
}

async function runAction(panel, button) {
  const { entry, rack } = button._history;
  try {
    if (button.dataset.historyAction === 'rack') await restoreRack(entry, rack);
    else await restoreWorkspace(entry);
  } catch (error) {
    showStatus(panel.status, errorText(error), true);
    showToast(`The restore could not be completed: ${errorText(error)}`);
  }
}

async function restoreRack(entry, listed) {
  const { rack: before, place } = await invoke('load_rack_before_change', { sequence: entry.sequence, rackId: listed.id });
  const name = isolatedText(listed.name || before?.name || 'the rack');
  const message = before
    ? `Restore ${name} as it was just before “${entry.description}”? Its current devices, notes and audit results are replaced.`
    : `${name} did not exist before “${entry.description}”. Restoring it as it was removes it from the workspace.`;
  const confirmed = await confirmAction({ title: 'Restore rack', message, confirmLabel: before ? 'Restore rack' : 'Remove rack' });
  if (!confirmed) return;
  const index = state.racks.findIndex((item) => item?.id === listed.id);
  const current = index >= 0 ? state.racks[index] : null;
  putRack(listed.id, before, index >= 0 ? index : place);
  const plain = listed.name || before?.name || 'rack';
  const undo = { label: 'Undo', keys: 'Control+Z', run: () => undoRack(listed.id, current, index, plain) };
  await commit([listed.id], 'racks', `${plain} restored as before “${entry.description}”`);
  if (before) select({ rackId: listed.id, face: 'Front' });
  showToast(`${name} restored as it was before “${entry.description}”.`, { action: undo, ms: UNDO_MS });
  historyChanged();
}

// Puts `rack` (or nothing) in the place of the rack `rackId`, or at `place` when it is gone.
function putRack(rackId, rack, place) {
  const index = state.racks.findIndex((item) => item?.id === rackId);
  if (index >= 0 && rack) state.racks[index] = rack;
  else if (index >= 0) state.racks.splice(index, 1);
  else if (rack) state.racks.splice(Math.min(Math.max(place ?? state.racks.length, 0), state.racks.length), 0, rack);
}

async function undoRack(rackId, previous, index, name) {
  putRack(rackId, previous, index);
  try {
    await commit([rackId], 'racks', `Restore of ${name} undone`);
  } catch (error) {
    showToast(`The restore was undone, but the change could not be saved: ${errorText(error)}`);
    return;
  }
  showToast(`Restore of ${isolatedText(name)} undone.`);
  historyChanged();
}

async function restoreWorkspace(entry) {
  const workspace = await invoke('load_workspace_before_change', { sequence: entry.sequence });
  const previous = state;
  const restored = await restorePayload(workspace, `Workspace restored as before “${entry.description}”`);
  if (!restored) return;
  const undo = {
    label: 'Undo', keys: 'Control+Z',
    run: async () => {
      adoptRestoredState(previous);
      try {
        await commit(null, 'all', 'Workspace restore undone');
      } catch (error) {
        showToast(`The restore was undone, but the change could not be saved: ${errorText(error)}`);
        return;
      }
      showToast('Workspace restore undone.');
      historyChanged();
    },
  };
  showToast(`Workspace restored as it was before “${entry.description}”.`, { action: undo, ms: UNDO_MS });
  historyChanged();
}

/**
 * The two panels: the selected rack's changes under the racks view, the whole Workspace's
 * in the transfer view. Each reads its first page when shown, and again after a change.
 */
export function initHistoryPanels() {
  const rackPanel = mountHistoryPanel($('#rackHistory'), {
    rackId: () => selected().rackId, shown: () => isShown('racks') && Boolean(selected().rackId),
  });
  const workspacePanel = mountHistoryPanel($('#workspaceHistory'), { shown: () => isShown('transfer') });
  if (!rackPanel && !workspacePanel) return;
  subscribe((change) => {
    if (change.type === 'workspace') {
      historyChanged();
      return;
    }
    if (!change.keys.has('view') && !change.keys.has('rackId')) return;
    showHistory(rackPanel);
    showHistory(workspacePanel);
  });
}

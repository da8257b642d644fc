// Audit view: choose a rack, work down its queue of devices and blades, record what was
// found on site. The planned inventory is never changed; results sit beside it.
// The rack choice is built once and its labels kept up to date; the queue is built per
// rack and a recorded result only changes its row's badge.
import { el, clear, $ } from './dom.js';
import { errorText, isStateLoaded } from './storage.js';
import { state, subscribe, isShown, select, selected, commit, rackById } from './store.js';
import { showToast } from './notice.js';
import { openDialog } from './dialogs.js';
import {
  auditItemsForRack, auditSummary, auditStatusOf, normaliseBlade, textOf, isolatedText,
  auditDescription, deviceName,
} from '../domain/index.js';
import {
  statusBadge, positionLabel, deviceIdentity, bladeIdentity, chassisLabel, makerAndModel,
  itemWorkspace, workspaceNotice,
} from './audit-workspace.js';
import { auditResultFrom } from './audit-record.js';
import { showMatchingRacks } from './audit-rack-filter.js';
import { holdKeys, releaseKeys, replayKeys } from './held-keys.js';
import { keepingFocus } from './focus-return.js';
import {
  scanStops, keepStoppedCode, goToOwner, plannedElsewhere, showScanNote,
} from './audit-scan.js';

let recording = false;
let drawing = false;

// What must be drawn again when the view is next shown.
const stale = { choices: true, choiceLabels: new Set(), queue: true, badges: false, panel: true };
// The rack choice's racks in name order, and its option of each rack id.
let racksInChoiceOrder = [];
const options = new Map();
// The queue as drawn: its rack and items, and the row of each item key.
let queueRack = null;
let queueItems = [];
const queueRows = new Map();
let markedKey = null;

function checks(count) {
  return `${count} check${count === 1 ? '' : 's'}`;
}

function isPending(item) {
  return auditStatusOf(item.audit) === 'pending';
}

function isPartial(item) {
  return auditStatusOf(item.audit) === 'partial';
}

/** The first item still needing a check, else the first partly checked one. */
function nextOpenItem(items) {
  return items.find(isPending) ?? items.find(isPartial) ?? null;
}

function choiceLabel(rack) {
  return `${isolatedText(rack.name)} · ${checks(auditSummary(rack).total)}`;
}

function buildRackChoice() {
  const collator = new Intl.Collator();
  racksInChoiceOrder = [...(state.racks ?? [])].sort((a, b) => collator.compare(textOf(a.name), textOf(b.name)));
  options.clear();
  const choice = $('#auditRackSelect');
  if (racksInChoiceOrder.length === 0) {
    choice.replaceChildren(el('option', { text: 'No racks available', attrs: { value: '' } }));
    choice.disabled = true;
    return;
  }
  choice.replaceChildren(...racksInChoiceOrder.map((rack) => {
    const option = el('option', { text: choiceLabel(rack), attrs: { value: rack.id } });
    options.set(rack.id, option);
    return option;
  }));
  choice.disabled = false;
}

function updateChoiceLabels(rackIds) {
  for (const id of rackIds) {
    const rack = rackById(id);
    const option = options.get(id);
    if (rack && option) option.textContent = choiceLabel(rack);
  }
}

function filterRackChoice() {
  if (racksInChoiceOrder.length === 0) return;
  showMatchingRacks($('#auditRackSelect'), racksInChoiceOrder, options, $('#auditRackFilter').value,
    selected().auditRackId);
}

/** The audited rack: the selected one while it exists, else the first by name. */
function auditedRack() {
  const rack = rackById(selected().auditRackId);
  if (rack) return rack;
  // The choice is rebuilt whenever racks come or go, so its first rack exists.
  const first = racksInChoiceOrder[0] ?? null;
  select({ auditRackId: first?.id ?? null, auditItemKey: null });
  return first;
}

function renderProgress(rack) {
  const area = clear($('#auditProgress'));
  if (!rack) {
    area.append(el('strong', { text: 'No rack selected' }),
      el('span', { className: 'muted', text: 'Import or create a rack first.' }));
    return;
  }
  const summary = auditSummary(rack);
  const complete = summary.total - summary.pending;
  const percent = summary.total === 0 ? 0 : Math.round((complete / summary.total) * 100);
  area.append(
    el('strong', { text: `${complete} of ${summary.total} completed · ${percent}%` }),
    el('span', {
      className: 'muted',
      text: `${summary.matched} matched · ${summary.difference} need review · ${summary.notFound} not found · ${summary.pending} pending or partly checked`,
    }),
    el('div', {
      className: 'progress-track',
      attrs: {
        role: 'progressbar', 'aria-label': 'Audit progress', 'aria-valuemin': 0, 'aria-valuemax': 100, 'aria-valuenow': percent,
      },
    }, el('div', { className: 'progress-bar', attrs: { style: `width: ${percent}%` } })));
}

function queueRow(item) {
  const blade = item.type === 'blade';
  const title = blade ? `Blade ${isolatedText(item.blade.slot)} · ${bladeIdentity(item.blade)}` : deviceIdentity(item.device);
  const meta = blade
    ? `${chassisLabel(item.device)} · ${makerAndModel(item.blade)}`
    : `${positionLabel(item.device)} · ${makerAndModel(item.device)}`;
  return el('button', {
    className: `audit-queue-row${blade ? ' blade' : ''}`,
    // Long texts are cut in the row; the whole of them shows on pointing at it.
    attrs: { type: 'button', title: `${title}\n${meta}` },
    dataset: { auditKey: item.key },
  },
  statusBadge(item.audit),
  el('span', { className: 'audit-queue-text' },
    el('strong', { text: title }),
    el('span', { className: 'audit-queue-meta', text: meta })));
}

function markSelectedItem(key) {
  for (const row of $('#auditQueue').querySelectorAll('.audit-queue-row.selected')) {
    row.classList.remove('selected');
    row.removeAttribute('aria-current');
  }
  const row = queueRows.get(key);
  const moved = key !== markedKey;
  markedKey = key;
  if (!row) return;
  row.classList.add('selected');
  row.setAttribute('aria-current', 'true');
  if (moved) keepRowInView(row);
}

/** Scrolls the queue's own area (never the page) so the selected row shows. */
function keepRowInView(row) {
  const queue = $('#auditQueue');
  const area = queue.getBoundingClientRect();
  const box = row.getBoundingClientRect();
  if (box.top < area.top) queue.scrollTop -= area.top - box.top;
  else if (box.bottom > area.bottom) queue.scrollTop += Math.min(box.bottom - area.bottom, box.top - area.top);
}

function buildQueue(rack) {
  const queue = clear($('#auditQueue'));
  queueRows.clear();
  markedKey = null;
  queueRack = rack;
  queueItems = rack ? auditItemsForRack(rack) : [];
  if (!rack) {
    queue.append(el('p', { className: 'list-empty', text: 'No devices to audit.' }));
  } else if (queueItems.length === 0) {
    queue.append(el('p', {
      className: 'list-empty',
      text: 'This rack has no expected devices. Use “Add unexpected device” if equipment is found.',
    }));
  } else {
    queue.append(...queueItems.map((item) => {
      const row = queueRow(item);
      queueRows.set(item.key, row);
      return row;
    }));
  }
}

// A recorded result changes statuses only: the rows stay, their badges follow.
function refreshBadges(rack) {
  queueItems = auditItemsForRack(rack);
  for (const item of queueItems) {
    const row = queueRows.get(item.key);
    const badge = row?.firstElementChild;
    const status = statusBadge(item.audit);
    if (badge && badge.dataset.status !== status.dataset.status) badge.replaceWith(status);
  }
}

/** The selected item while it is in the queue, else the next open one, else the first. */
function shownItem() {
  let item = queueItems.find((entry) => entry.key === selected().auditItemKey);
  if (!item) {
    item = nextOpenItem(queueItems) ?? queueItems[0] ?? null;
    select({ auditItemKey: item?.key ?? null });
  }
  return item;
}

function renderPanel(rack, item) {
  const panel = clear($('#auditWorkspace'));
  if (!rack) {
    panel.append(workspaceNotice('No rack inventory', 'Import a CSV or create a rack to begin an audit.'));
  } else if (!item) {
    panel.append(workspaceNotice('Nothing to audit yet', 'Add or import installed equipment for this rack.'));
  } else {
    panel.append(...itemWorkspace(rack, item).filter(Boolean));
  }
}

/** Draws what is stale; runs when the view is shown and after each change while it is. */
function draw() {
  drawing = true;
  try {
    keepingFocus($('#view-audit'), drawStale);
  } finally {
    drawing = false;
  }
}

function drawStale() {
  if (stale.choices) {
    buildRackChoice();
    stale.choiceLabels.clear();
  } else if (stale.choiceLabels.size > 0) {
    updateChoiceLabels(stale.choiceLabels);
    stale.choiceLabels.clear();
  }
  const rack = auditedRack();
  const choice = $('#auditRackSelect');
  if (rack && (choice.value !== rack.id || $('#auditRackFilter').value !== '')) filterRackChoice();
  $('#auditAddDeviceButton').disabled = !rack;
  if (stale.queue || rack !== queueRack) buildQueue(rack);
  else if (stale.badges) refreshBadges(rack);
  const item = rack ? shownItem() : null;
  markSelectedItem(item?.key);
  renderProgress(rack);
  if (stale.panel || stale.queue || stale.badges) renderPanel(rack, item);
  stale.choices = false;
  stale.queue = false;
  stale.badges = false;
  stale.panel = false;
}

function onWorkspaceChange({ rackIds, kind }) {
  // A renamed rack ('rack') takes a new place in the choice, ordered by name.
  if (rackIds === null || kind === 'racks' || kind === 'rack') {
    stale.choices = true;
    stale.queue = true;
    return;
  }
  const audited = rackIds.has(selected().auditRackId);
  if (kind === 'audit') {
    if (audited) stale.badges = true;
    return;
  }
  if (kind === 'notes') {
    // Rack notes show among the expected values.
    if (audited) stale.panel = true;
    return;
  }
  for (const id of rackIds) stale.choiceLabels.add(id);
  if (audited) stale.queue = true;
}

function onChange(change) {
  if (change.type === 'workspace') onWorkspaceChange(change);
  else if (change.keys.has('auditRackId') || change.keys.has('auditItemKey')) stale.panel = true;
  else if (!change.keys.has('view')) return;
  // Choosing a fallback rack or item while drawing is part of that drawing.
  // Nothing is drawn from the placeholder sample before the stored Workspace is read.
  if (isShown('audit') && isStateLoaded() && !drawing) draw();
}

/** Makes a rack the audited one and clears the item (start-up, restore). */
export function setSelectedAuditRack(rackId) {
  select({ auditRackId: rackId ?? null, auditItemKey: null });
}

/** After a result: the next unchecked item after this one (wrapping), else a partial one, else stay. */
function itemAfter(rack, recordedKey) {
  const items = auditItemsForRack(rack);
  const at = items.findIndex((item) => item.key === recordedKey);
  const rotated = [...items.slice(at + 1), ...items.slice(0, Math.max(at, 0))];
  return nextOpenItem(rotated)?.key ?? recordedKey;
}

function storedTarget(form) {
  const rack = rackById(form.elements.rackId.value);
  const device = rack?.devices?.find((item) => item?.id === form.elements.deviceId.value);
  if (!rack || !device) return { message: 'That audit item is no longer available.' };
  if (form.elements.itemType.value !== 'blade') return { rack, device, target: device };
  const bladeId = form.elements.bladeId.value;
  const stored = (Array.isArray(device.blades) ? device.blades : []).find((item) => textOf(item?.id) === bladeId);
  if (!stored) return { message: 'That blade audit item is no longer available.' };
  return { rack, device, target: stored, blade: normaliseBlade(stored) };
}

const OUTCOME_MESSAGES = {
  matched: ['Device matched. Moving to the next check.', 'Blade matched. Moving to the next check.'],
  notFound: ['Device marked as not found.', 'Blade marked as not found.'],
  partial: ['Checked values saved; unchecked fields remain pending.',
    'Checked values saved; unchecked fields remain pending.'],
};

function outcomeMessage(result, blade) {
  if (result.status === 'difference') {
    return `${blade ? 'Blade needs review' : 'Needs review'}: ${result.differences.join(', ')}.`;
  }
  return OUTCOME_MESSAGES[result.status][blade ? 1 : 0];
}

/**
 * Shows the new item's heading just below the top bar and puts the caret where a scan goes:
 * the asset tag, for blades as for devices. A value stored earlier is selected, so a new
 * scan replaces it instead of running on from it.
 */
function showNextItem() {
  $('#auditWorkspace .audit-item-head')?.scrollIntoView({ block: 'start' });
  const form = $('#auditForm');
  const box = form?.elements.observedAssetTag ?? form?.querySelector('input:not([type="hidden"]):not([disabled])');
  box?.focus({ preventScroll: true });
  box?.select?.();
}

/** Records the shown item in mode "observed", "match" or "notFound", saves, and moves on. */
export async function saveAuditResult(mode) {
  const form = $('#auditForm');
  if (!form || recording) return;
  const { message, rack, device, target, blade } = storedTarget(form);
  if (message) {
    showToast(message);
    return;
  }
  const key = blade ? `blade:${device.id}:${blade.id}` : `device:${device.id}`;
  if (mode !== 'match' && scanStops(form, rack, key, mode)) return;
  const note = mode === 'match' ? '' : plannedElsewhere(form, rack);
  const now = new Date().toISOString();
  const result = auditResultFrom(form, blade ?? device, Boolean(blade), mode, now);
  target.audit = result;
  rack.updatedAt = now;
  recording = true;
  // Keys typed from here on belong to the next item, not to this form.
  holdKeys();
  try {
    await commit([rack.id], 'audit', auditDescription(deviceName(blade ?? device), mode));
  } catch (error) {
    // The result stays in memory and goes with the next save that succeeds; the item stays
    // selected. Keys meant for the next item are dropped rather than typed into this one.
    releaseKeys();
    select({ auditItemKey: key });
    showToast(`The audit result could not be saved: ${errorText(error)}`);
    return;
  } finally {
    recording = false;
  }
  select({ auditRackId: rack.id, auditItemKey: itemAfter(rack, key) });
  showScanNote($('#auditForm'), note);
  showNextItem();
  showToast(note ? `${outcomeMessage(result, Boolean(blade))} ${note}` : outcomeMessage(result, Boolean(blade)));
  const held = releaseKeys();
  if (held && $('#auditForm')) replayKeys($('#auditForm'), held);
}

function onSubmit(event) {
  if (event.target.id !== 'auditForm') return;
  event.preventDefault();
  saveAuditResult('observed');
}

function onClick(event) {
  const go = event.target.closest('#auditForm [data-scan-go]');
  if (go) {
    goToOwner(go, () => $('#auditForm'));
    return;
  }
  const keep = event.target.closest('#auditForm [data-scan-keep]');
  if (keep) {
    saveAuditResult(keepStoppedCode(keep));
    return;
  }
  const action = event.target.closest('#auditForm [data-audit-mode]');
  if (action) {
    saveAuditResult(action.dataset.auditMode);
    return;
  }
  const row = event.target.closest('.audit-queue-row[data-audit-key]');
  if (row) select({ auditItemKey: row.dataset.auditKey });
}

export function initAuditView() {
  const view = $('#view-audit');
  view.addEventListener('submit', onSubmit);
  view.addEventListener('click', onClick);
  $('#auditRackSelect').addEventListener('change', (event) => setSelectedAuditRack(event.target.value));
  $('#auditReportButton').addEventListener('click', () => openDialog('print-preview', {
    kind: 'audit-report', rackId: selected().auditRackId,
  }));
  $('#auditRackFilter').addEventListener('input', filterRackChoice);
  $('#auditAddDeviceButton').addEventListener('click', () => {
    const { auditRackId } = selected();
    if (auditRackId) openDialog('device', auditRackId);
  });
  subscribe(onChange);
}

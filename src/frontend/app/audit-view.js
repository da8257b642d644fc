// Audit view: choose a rack, work down its queue of devices and blades, record what was
// found on site. The planned inventory is never changed; results sit beside it.
import { el, clear, $ } from './dom.js';
import { state, saveState, errorText } from './storage.js';
import { renderAll, showToast } from './shell.js';
import { openDeviceDialog } from './device-dialog.js';
import {
  auditItemsForRack, auditSummary, auditStatusOf, normaliseBlade, textOf,
} from '../domain/index.js';
import {
  statusBadge, positionLabel, deviceIdentity, bladeIdentity, chassisLabel, makerAndModel,
  itemWorkspace, workspaceNotice,
} from './audit-workspace.js';
import { auditResultFrom } from './audit-record.js';

let selectedAuditRackId = null;
let selectedItemKey = null;
let recording = false;

/** Makes a rack the audited one and clears the item (start-up, restore). */
export function setSelectedAuditRack(rackId) {
  selectedAuditRackId = rackId ?? null;
  selectedItemKey = null;
}

function racksByName() {
  const collator = new Intl.Collator();
  return [...(state.racks ?? [])].sort((a, b) => collator.compare(textOf(a.name), textOf(b.name)));
}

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

function renderRackChoice(racks, rack) {
  const choice = $('#auditRackSelect');
  if (racks.length === 0) {
    choice.replaceChildren(el('option', { text: 'No racks available', attrs: { value: '' } }));
    choice.disabled = true;
    return;
  }
  choice.replaceChildren(...racks.map((item) => el('option', {
    text: `${textOf(item.name)} · ${checks(auditSummary(item).total)}`,
    attrs: { value: item.id },
  })));
  choice.value = rack.id;
  choice.disabled = false;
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
      attrs: { role: 'progressbar', 'aria-valuemin': 0, 'aria-valuemax': 100, 'aria-valuenow': percent },
    }, el('div', { className: 'progress-bar', attrs: { style: `width: ${percent}%` } })));
}

function queueRow(item) {
  const blade = item.type === 'blade';
  const title = blade ? `Blade ${item.blade.slot} · ${bladeIdentity(item.blade)}` : deviceIdentity(item.device);
  const meta = blade
    ? `${chassisLabel(item.device)} · ${makerAndModel(item.blade)}`
    : `${positionLabel(item.device)} · ${makerAndModel(item.device)}`;
  const selected = item.key === selectedItemKey;
  return el('button', {
    className: `audit-queue-row${blade ? ' blade' : ''}${selected ? ' selected' : ''}`,
    attrs: { type: 'button', 'aria-current': selected ? 'true' : null },
    dataset: { auditKey: item.key },
  },
  statusBadge(item.audit),
  el('span', { className: 'audit-queue-text' },
    el('strong', { text: title }),
    el('span', { className: 'audit-queue-meta', text: meta })));
}

/** Draws the whole view from `state`; runs after every change to the Workspace. */
export function renderAudit() {
  const racks = racksByName();
  let rack = racks.find((item) => item.id === selectedAuditRackId);
  if (!rack) {
    rack = racks[0] ?? null;
    selectedAuditRackId = rack?.id ?? null;
  }
  renderRackChoice(racks, rack);
  $('#auditAddDeviceButton').disabled = !rack;
  renderProgress(rack);
  const queue = clear($('#auditQueue'));
  const panel = clear($('#auditWorkspace'));
  if (!rack) {
    queue.append(el('p', { className: 'list-empty', text: 'No devices to audit.' }));
    panel.append(workspaceNotice('No rack inventory', 'Import a CSV or create a rack to begin an audit.'));
    return;
  }
  const items = auditItemsForRack(rack);
  let item = items.find((entry) => entry.key === selectedItemKey);
  if (!item) {
    item = nextOpenItem(items) ?? items[0] ?? null;
    selectedItemKey = item?.key ?? null;
  }
  if (!item) {
    queue.append(el('p', {
      className: 'list-empty',
      text: 'This rack has no expected devices. Use “Add unexpected device” if equipment is found.',
    }));
    panel.append(workspaceNotice('Nothing to audit yet', 'Add or import installed equipment for this rack.'));
    return;
  }
  queue.append(...items.map(queueRow));
  panel.append(...itemWorkspace(rack, item).filter(Boolean));
}

/** After a result: the next unchecked item after this one (wrapping), else a partial one, else stay. */
function itemAfter(rack, recordedKey) {
  const items = auditItemsForRack(rack);
  const at = items.findIndex((item) => item.key === recordedKey);
  const rotated = [...items.slice(at + 1), ...items.slice(0, Math.max(at, 0))];
  return nextOpenItem(rotated)?.key ?? recordedKey;
}

function storedTarget(form) {
  const rack = (state.racks ?? []).find((item) => item.id === form.elements.rackId.value);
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

function focusFirstBox() {
  $('#auditForm input:not([type="hidden"]):not([disabled])')?.focus();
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
  const now = new Date().toISOString();
  const result = auditResultFrom(form, blade ?? device, Boolean(blade), mode, now);
  target.audit = result;
  rack.updatedAt = now;
  recording = true;
  try {
    await saveState();
  } catch (error) {
    // The result stays in memory and goes with the next save that succeeds; the item stays selected.
    selectedItemKey = key;
    renderAll();
    showToast(`The audit result could not be saved: ${errorText(error)}`);
    return;
  } finally {
    recording = false;
  }
  selectedAuditRackId = rack.id;
  selectedItemKey = itemAfter(rack, key);
  renderAll();
  focusFirstBox();
  showToast(outcomeMessage(result, Boolean(blade)));
}

function onSubmit(event) {
  if (event.target.id !== 'auditForm') return;
  event.preventDefault();
  saveAuditResult('observed');
}

function onClick(event) {
  const action = event.target.closest('#auditForm [data-audit-mode]');
  if (action) {
    saveAuditResult(action.dataset.auditMode);
    return;
  }
  const row = event.target.closest('.audit-queue-row[data-audit-key]');
  if (row) {
    selectedItemKey = row.dataset.auditKey;
    renderAudit();
  }
}

export function initAuditView() {
  const view = $('#view-audit');
  view.addEventListener('submit', onSubmit);
  view.addEventListener('click', onClick);
  $('#auditRackSelect').addEventListener('change', (event) => {
    setSelectedAuditRack(event.target.value);
    renderAudit();
  });
  $('#auditAddDeviceButton').addEventListener('click', () => {
    if (selectedAuditRackId) openDeviceDialog(selectedAuditRackId);
  });
}

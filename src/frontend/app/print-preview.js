// The print preview: a layer over the window that shows the pages exactly as they print,
// with the paper and orientation (remembered), the page count, and the ways out: the
// system's print dialog, a PDF written straight to a chosen file (desktop window), and for
// the audit report its CSV. Many racks are laid out a few at a time, with a progress line,
// so the window keeps answering meanwhile.
import { el, $ } from './dom.js';
import { isDesktopMode, invoke, errorText } from './storage.js';
import { state, rackById } from './store.js';
import { showToast } from './notice.js';
import { registerDialog } from './dialogs.js';
import { saveTextFile, CSV_MIME_TYPE } from './file-save.js';
import {
  PAPER_SIZES, ORIENTATIONS, printLayoutFrom, pageSizeMM, racksInNameOrder, rackSheetFileName,
  auditReportFileName, auditReport, auditReportCSV, textOf, isolatedText,
} from '../domain/index.js';
import { PX_PER_MM, mm, printedAtText, productText } from './print-pages.js';
import { addRackSheet } from './rack-sheet-pages.js';
import { addAuditReport } from './audit-report-pages.js';

const LAYOUT_ITEM = 'velmora-print-layout';
// Laying out stops to let the window draw and take input at least this often.
const SLICE_MS = 40;

let layer = null;
let request = null;
let opener = null;
// Each layout run has its own token; a newer run (another paper, closing) ends an older one.
let run = 0;
let ready = false;

function savedLayout() {
  try {
    return printLayoutFrom(JSON.parse(localStorage.getItem(LAYOUT_ITEM)));
  } catch {
    return printLayoutFrom(null);
  }
}

function rememberLayout(layout) {
  try {
    localStorage.setItem(LAYOUT_ITEM, JSON.stringify(layout));
  } catch {
    // Storage refused (a private window): the choice lasts until the page closes.
  }
}

function choice(id, label, options) {
  return el('label', { className: 'field print-choice', attrs: { id: `${id}Field` } }, label,
    el('select', { attrs: { id } }, options.map(([value, text]) => el('option', { text, attrs: { value } }))));
}

function button(id, text, className, extra = {}) {
  return el('button', { className: `button ${className}`, text, attrs: { id, type: 'button', ...extra } });
}

function buildLayer() {
  const bar = el('div', { className: 'print-preview-bar' },
    el('div', { className: 'print-preview-heading' },
      el('span', { className: 'overtitle', text: 'Print preview' }),
      el('h2', { attrs: { id: 'printPreviewTitle' } })),
    choice('printScope', 'Report on', []),
    choice('printPaper', 'Paper', Object.entries(PAPER_SIZES).map(([key, paper]) => [key, paper.label])),
    choice('printOrientation', 'Orientation', ORIENTATIONS.map((value) => [value, value === 'portrait' ? 'Portrait' : 'Landscape'])),
    el('p', { className: 'print-preview-status', attrs: { id: 'printPreviewStatus', role: 'status', 'aria-live': 'polite' } }),
    el('div', { className: 'print-preview-actions' },
      button('printSaveCsv', 'Save CSV…', 'secondary'),
      button('printSavePdf', 'Save as PDF…', 'secondary', { 'data-desktop-only': true }),
      button('printNow', 'Print…', 'primary'),
      button('printClose', 'Close', 'secondary')));
  // Focusable, so the pages can be scrolled from the keyboard.
  const area = el('div', {
    className: 'print-preview-area',
    attrs: { tabindex: 0, role: 'region', 'aria-label': 'Pages as they print' },
  }, el('div', { className: 'print-pages', attrs: { id: 'printPages' } }));
  layer = el('div', {
    className: 'print-preview',
    attrs: { id: 'printPreview', role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': 'printPreviewTitle', hidden: true },
  }, bar, area, el('style', { attrs: { id: 'printPageStyle' } }));
  document.body.append(layer);
  $('#printPaper').addEventListener('change', layoutChanged);
  $('#printOrientation').addEventListener('change', layoutChanged);
  $('#printScope').addEventListener('change', () => {
    request = { ...request, scope: $('#printScope').value };
    render();
  });
  $('#printNow').addEventListener('click', () => printPages('print'));
  $('#printSavePdf').addEventListener('click', () => printPages('pdf'));
  $('#printSaveCsv').addEventListener('click', saveReportCSV);
  $('#printClose').addEventListener('click', closePreview);
  layer.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      closePreview();
    }
  });
  window.addEventListener('resize', fitPages);
}

function chosenLayout() {
  return printLayoutFrom({ paper: $('#printPaper').value, orientation: $('#printOrientation').value });
}

function layoutChanged() {
  rememberLayout(chosenLayout());
  render();
}

function setStatus(text) {
  $('#printPreviewStatus').textContent = text;
}

function setPrinting(printing) {
  for (const id of ['printScope', 'printPaper', 'printOrientation', 'printNow', 'printSavePdf', 'printSaveCsv']) {
    $(`#${id}`).disabled = printing;
  }
  layer.dataset.printing = String(printing);
}

function setBusy(busy) {
  ready = !busy;
  layer.dataset.state = busy ? 'preparing' : 'ready';
  for (const id of ['printNow', 'printSavePdf', 'printSaveCsv']) $(`#${id}`).disabled = busy;
}

// The paper's size for printing, and the pages shrunk to the preview's width on screen.
function applyPageSize(layout) {
  const { widthMM, heightMM } = pageSizeMM(layout);
  $('#printPageStyle').textContent = `@page { size: ${mm(widthMM)} ${mm(heightMM)}; margin: 0; }`;
  const pages = $('#printPages');
  pages.style.setProperty('--page-width', mm(widthMM));
  pages.style.setProperty('--page-height', mm(heightMM));
  fitPages();
}

function fitPages() {
  if (!layer || layer.hidden) return;
  const pages = $('#printPages');
  const width = parseFloat(pages.style.getPropertyValue('--page-width')) * PX_PER_MM;
  const room = pages.parentElement.clientWidth - 48;
  pages.style.setProperty('--preview-scale', String(Math.min(1, Math.max(0.2, room / width))));
}

function yieldToWindow() {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 50);
    requestAnimationFrame(() => setTimeout(() => {
      clearTimeout(timer);
      resolve();
    }, 0));
  });
}

function plural(count, noun) {
  return `${count} ${noun}${count === 1 ? '' : 's'}`;
}

function racksToPrint() {
  const wanted = new Set(request.rackIds);
  return racksInNameOrder(state.racks.filter((rack) => wanted.has(rack.id)));
}

function sheetFooter(context) {
  return (rack, number, count) => [
    el('span', { text: `${isolatedText(rack.name)} · page ${number} of ${count}` }),
    el('span', { text: `${context.product} · printed ${context.printedAt}` }),
  ];
}

async function renderRackSheets(token, pages, layout, context) {
  const racks = racksToPrint();
  $('#printPreviewTitle').textContent = racks.length === 1 ? `Rack sheet: ${isolatedText(racks[0].name)}` : `Rack sheets: ${plural(racks.length, 'rack')}`;
  if (racks.length === 0) return 'No racks to print.';
  let count = 0;
  let sliceStart = performance.now();
  for (const [index, rack] of racks.entries()) {
    count += addRackSheet(pages, rack, layout, context).length;
    if (performance.now() - sliceStart > SLICE_MS && index < racks.length - 1) {
      setStatus(`Preparing the sheets: ${index + 1} of ${racks.length} racks laid out…`);
      await yieldToWindow();
      if (token !== run) return null;
      sliceStart = performance.now();
    }
  }
  return racks.length === 1 ? plural(count, 'page') : `${plural(racks.length, 'rack')} on ${plural(count, 'page')}`;
}

function reportRacks() {
  if (request.scope === 'all') return state.racks;
  const rack = rackById(request.rackId);
  return rack ? [rack] : [];
}

function reportScopeText() {
  if (request.scope === 'all') return 'Every rack';
  return textOf(rackById(request.rackId)?.name) || 'No rack';
}

function renderAuditReport(pages, layout, context) {
  const report = auditReport(reportRacks());
  $('#printPreviewTitle').textContent = `Audit report: ${isolatedText(reportScopeText())}`;
  const count = addAuditReport(pages, report, reportScopeText(), layout, {
    ...context,
    footer: (number, total) => [
      el('span', { text: `Audit report · ${isolatedText(reportScopeText())} · page ${number} of ${total}` }),
      el('span', { text: `${context.product} · printed ${context.printedAt}` }),
    ],
  }).length;
  return plural(count, 'page');
}

async function render() {
  run += 1;
  const token = run;
  const layout = chosenLayout();
  const pages = $('#printPages');
  pages.replaceChildren();
  applyPageSize(layout);
  setBusy(true);
  setStatus('Preparing the pages…');
  const context = { printedAt: printedAtText(), product: productText() };
  context.footer = sheetFooter(context);
  const summary = request.kind === 'audit-report'
    ? renderAuditReport(pages, layout, context)
    : await renderRackSheets(token, pages, layout, context);
  if (token !== run || summary === null) return;
  pages.dataset.pages = String(pages.childElementCount);
  setStatus(summary);
  setBusy(false);
  if (pages.childElementCount === 0) $('#printNow').disabled = true;
  $('#printSavePdf').disabled = pages.childElementCount === 0;
}

function suggestedName() {
  if (request.kind === 'audit-report') return auditReportFileName(new Date());
  return rackSheetFileName(racksToPrint(), new Date());
}

async function printPages(action) {
  if (!ready) return;
  const layout = chosenLayout();
  if (!isDesktopMode()) {
    window.print();
    return;
  }
  // One print at a time: a second click would open a second dialog over the first, and
  // the pages must stay as they are until they are printed.
  setPrinting(true);
  try {
    const answer = await invoke('print_page', { action, ...layout, suggestedName: suggestedName() });
    if (answer !== null && answer !== undefined) showToast(action === 'pdf' ? 'PDF saved.' : 'Sent to the printer.');
  } catch (error) {
    showToast(`${action === 'pdf' ? 'The PDF could not be saved' : 'Printing failed'}: ${errorText(error)}`);
  } finally {
    setPrinting(false);
  }
}

async function saveReportCSV() {
  const report = auditReport(reportRacks());
  try {
    const saved = await saveTextFile(auditReportFileName(new Date(), 'csv'), auditReportCSV(report), CSV_MIME_TYPE);
    if (saved) showToast('Audit report CSV saved.');
  } catch (error) {
    showToast(`The audit report CSV could not be saved: ${errorText(error)}`);
  }
}

function setInert(inert) {
  for (const node of document.body.children) {
    if (node !== layer && node.localName !== 'script' && node.id !== 'toast') node.inert = inert;
  }
}

/**
 * Opens the preview for `next`: { kind: 'rack-sheets', rackIds } or
 * { kind: 'audit-report', rackId, scope: 'rack' | 'all' }.
 */
export function openPrintPreview(next) {
  if (!layer) buildLayer();
  opener = document.activeElement;
  request = { scope: 'rack', ...next };
  const layout = savedLayout();
  $('#printPaper').value = layout.paper;
  $('#printOrientation').value = layout.orientation;
  const report = request.kind === 'audit-report';
  $('#printScopeField').hidden = !report;
  $('#printSaveCsv').hidden = !report;
  if (report) {
    const rackName = textOf(rackById(request.rackId)?.name);
    $('#printScope').replaceChildren(
      ...(rackName ? [el('option', { text: `This rack: ${rackName}`, attrs: { value: 'rack' } })] : []),
      el('option', { text: 'Every rack', attrs: { value: 'all' } }));
    if (!rackName) request.scope = 'all';
    $('#printScope').value = request.scope;
  }
  layer.hidden = false;
  document.documentElement.classList.add('print-preview-open');
  setInert(true);
  $('#printPaper').focus();
  return render();
}

export function closePreview() {
  if (!layer || layer.hidden) return;
  run += 1;
  layer.hidden = true;
  document.documentElement.classList.remove('print-preview-open');
  setInert(false);
  $('#printPages').replaceChildren();
  opener?.focus?.();
  opener = null;
}

export function initPrintPreview() {
  registerDialog('print-preview', openPrintPreview);
}

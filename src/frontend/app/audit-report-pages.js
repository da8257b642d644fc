// The printed audit report: a title block, the counts by status, then one table row for
// every item that is not matched, its differences as expected beside observed.
import { el } from './dom.js';
import { AUDIT_REPORT_COLUMNS, AUDIT_REPORT_STATUSES, AUDIT_REPORT_STATUS_LABELS } from '../domain/index.js';
import { PageRun, printTable, localTimeText } from './print-pages.js';

const TABLE_WIDTHS = [9, 8, 6, 10, 11, 12, 18, 8, 11, 7];

function titleBlock(report, scopeText, context) {
  return el('header', { className: 'sheet-title report-title' },
    el('div', { className: 'sheet-title-main' },
      el('span', { className: 'sheet-kind', text: 'Audit report' }),
      el('h1', { className: 'sheet-name', text: scopeText }),
      el('p', { className: 'sheet-notes', text: `${report.total} audit item${report.total === 1 ? '' : 's'} in ${report.racks} rack${report.racks === 1 ? '' : 's'}.` })),
    el('dl', { className: 'sheet-facts' },
      [['Printed', context.printedAt], ['Printed by', context.product]]
        .map(([label, value]) => el('div', {}, el('dt', { text: label }), el('dd', { text: value })))));
}

function countsTable(report) {
  return el('table', { className: 'print-table report-counts' },
    el('caption', { text: 'Results by status' }),
    el('thead', {}, el('tr', {}, AUDIT_REPORT_STATUSES.map((status) => el('th', {
      text: AUDIT_REPORT_STATUS_LABELS[status], attrs: { scope: 'col' },
    })), el('th', { text: 'Total', attrs: { scope: 'col' } }))),
    el('tbody', {}, el('tr', {},
      AUDIT_REPORT_STATUSES.map((status) => el('td', { text: String(report.counts[status]) })),
      el('td', { text: String(report.total) }))));
}

function differencesCell(row) {
  const lines = row.differences.map(({ label, expected, observed }) => el('div', { className: 'report-difference' },
    el('strong', { text: label }),
    el('span', { text: `expected ${expected}` }),
    el('span', { text: `observed ${observed}` })));
  if (row.unchecked.length > 0) lines.push(el('div', { text: `Not checked: ${row.unchecked.join(', ')}` }));
  return lines;
}

function itemRow(row) {
  const cells = [
    row.rackName, row.position, row.item, row.identity, row.makerAndModel,
    el('span', { className: `report-status report-status-${row.status}`, text: row.statusLabel }),
    differencesCell(row), row.missing.join(', '), row.notes, row.auditedAt ? localTimeText(row.auditedAt) : '',
  ];
  return el('tr', { dataset: { status: row.status } }, cells.map((cell) => el('td', {}, cell)));
}

/** Adds the report's pages to `container`; answers them. */
export function addAuditReport(container, report, scopeText, layout, context) {
  const run = new PageRun(container, layout, { className: 'audit-report', footer: context.footer });
  run.addBlock(titleBlock(report, scopeText, context));
  run.addBlock(countsTable(report));
  if (report.rows.length === 0) {
    const text = report.total === 0 ? 'There is nothing to audit in these racks.' : 'Every item matched: nothing needs attention.';
    run.addBlock(el('p', { className: 'sheet-empty', text }));
  } else {
    run.addTable((continued) => printTable('report-items', AUDIT_REPORT_COLUMNS, TABLE_WIDTHS,
      continued ? 'Items needing attention (continued)' : 'Items needing attention'), report.rows.map(itemRow));
  }
  run.finish();
  return run.pages;
}

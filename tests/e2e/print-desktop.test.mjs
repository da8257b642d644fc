// The print preview in desktop mode through the command-bridge stand-in: what it asks the
// host to print, under which suggested name, and what the user is told of the outcome.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openApp } from './harness.mjs';
import { invokeInitScript, useDesktopStandIn } from './desktop-stand-in.mjs';
import { rack, device } from './workspace-fixtures.mjs';
import { utcDateText, AUDIT_REPORT_COLUMNS, parseCSV } from '../../src/frontend/domain/index.js';

const standIn = useDesktopStandIn();
const { suite, skip } = standIn;

const WORKSPACE = {
  racks: [
    rack({ id: 'r1', name: 'DH1-R0001', devices: [device({ audit: { status: 'notFound', auditedAt: '2026-12-13T09:00:00.000Z' } })] }),
    rack({ id: 'r2', name: 'DH1/R0002', devices: [] }),
  ],
};

async function openDesktop() {
  assert.ok((await standIn.host.run('save_workspace', { state: WORKSPACE })).ok);
  const opened = await openApp(suite, { initScripts: [invokeInitScript] });
  const asked = [];
  standIn.host.overrides.print_page = async (args) => {
    asked.push(args);
    // A dialog the user takes a while to answer.
    await new Promise((resolve) => setTimeout(resolve, standIn.host.printDelay ?? 0));
    return standIn.host.printAnswer ?? { ok: true, result: null };
  };
  return { ...opened, asked };
}

async function waitForPreview(page) {
  await page.waitForFunction(() => document.getElementById('printPreview')?.dataset.state === 'ready');
}

async function until(condition) {
  for (let waited = 0; !condition(); waited += 20) {
    if (waited > 10000) throw new Error('timed out');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

async function toast(page, text) {
  await page.waitForFunction((t) => document.getElementById('toast').textContent === t, text);
}

test('"Save as PDF…" and "Print…" ask the host with the paper, the orientation and the suggested name', { skip }, async () => {
  const { context, page, pageErrors, asked } = await openDesktop();
  const today = utcDateText(new Date());
  try {
    await page.click('.nav-item[data-view="racks"]');
    await page.click('#rackBrowserList .rack-row[data-rack-id="r1"]');
    await page.click('[data-rack-action="print-rack"]');
    await waitForPreview(page);
    assert.ok(await page.isVisible('#printSavePdf'));
    await page.selectOption('#printOrientation', 'landscape');
    await waitForPreview(page);
    standIn.host.printAnswer = { ok: true, result: '/home/user/DH1-R0001-rack-sheet.pdf' };
    await page.click('#printSavePdf');
    await toast(page, 'PDF saved.');
    assert.deepEqual(asked.pop(), {
      action: 'pdf', paper: 'A4', orientation: 'landscape', suggestedName: `DH1-R0001-rack-sheet-${today}.pdf`,
    });
    // Cancelled: nothing is said; a failure is.
    await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    standIn.host.printAnswer = { ok: true, result: null };
    standIn.host.printDelay = 600;
    await page.click('#printNow');
    await until(() => asked.length > 0);
    // Both ways out wait while the host prints: a second click would open a second dialog.
    assert.ok(await page.isDisabled('#printSavePdf'));
    assert.equal(asked.pop().action, 'print');
    await page.waitForFunction(() => document.getElementById('printPreview').dataset.printing === 'false');
    standIn.host.printDelay = 0;
    assert.equal(await page.textContent('#toast'), '');
    standIn.host.printAnswer = { ok: false, error: 'Error writing to file: No space left on device' };
    await page.click('#printSavePdf');
    await toast(page, 'The PDF could not be saved: Error writing to file: No space left on device');
    standIn.host.printAnswer = { ok: true, result: true };
    await page.click('#printNow');
    await toast(page, 'Sent to the printer.');

    await page.click('#printClose');
    await page.click('#printRacksButton');
    await waitForPreview(page);
    standIn.host.printAnswer = { ok: true, result: '/home/user/sheets.pdf' };
    await page.click('#printSavePdf');
    await toast(page, 'PDF saved.');
    assert.equal(asked.pop().suggestedName, `rack-sheets-${today}.pdf`);
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('the audit report is offered as "audit-report-…" PDF and saved as CSV through the save dialog', { skip }, async () => {
  const { context, page, pageErrors, asked } = await openDesktop();
  const today = utcDateText(new Date());
  const saved = [];
  standIn.host.overrides.save_text_file = (args) => {
    saved.push(args);
    return { ok: true, result: `/home/user/${args.suggestedName}` };
  };
  try {
    await page.click('.nav-item[data-view="audit"]');
    await page.click('#auditReportButton');
    await waitForPreview(page);
    standIn.host.printAnswer = { ok: true, result: '/home/user/report.pdf' };
    await page.click('#printSavePdf');
    await toast(page, 'PDF saved.');
    assert.equal(asked.pop().suggestedName, `audit-report-${today}.pdf`);
    await page.click('#printSaveCsv');
    await toast(page, 'Audit report CSV saved.');
    assert.equal(saved.length, 1);
    assert.equal(saved[0].suggestedName, `audit-report-${today}.csv`);
    const rows = parseCSV(saved[0].content.replace(/^\ufeff/, ''));
    assert.deepEqual(rows[0], [...AUDIT_REPORT_COLUMNS]);
    assert.deepEqual(rows.slice(1).map((row) => [row[0], row[5]]), [['DH1-R0001', 'Not found']]);
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

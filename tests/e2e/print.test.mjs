// Printed rack sheets and audit reports in browser mode: real PDFs from headless Chromium,
// read back with the poppler tools, and the pages checked for anything cut off or coloured.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { useBrowserSuite, artifactsDir } from './harness.mjs';
import { openRacksView, openAppWith, rack, device } from './workspace-fixtures.mjs';
import {
  AWKWARD_RACKS, workspaceOf, pdfPages, pdfPageCount, pdfPageSizeMM, pdfFonts, orderFault,
} from './print-fixtures.mjs';
import { parseCSV, AUDIT_REPORT_COLUMNS } from '../../src/frontend/domain/index.js';

const suite = useBrowserSuite();

async function waitForPreview(page) {
  await page.waitForFunction(() => document.getElementById('printPreview')?.dataset.state === 'ready'
    && !document.getElementById('printPreview').hidden);
}

async function choose(page, selector, value) {
  await page.selectOption(selector, value);
  await waitForPreview(page);
}

/** The preview's pages as a PDF, the way the browser prints them. */
async function printToPdf(page, name) {
  await mkdir(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, name);
  await page.emulateMedia({ media: 'print' });
  await page.pdf({ path: file, preferCSSPageSize: true, printBackground: true });
  await page.emulateMedia({ media: 'screen' });
  return file;
}

// Anything drawn outside its page, text running out of its cell, and colour anywhere.
function pageFaults() {
  const faults = [];
  const grey = (value) => {
    const [r, g, b] = (value.match(/[\d.]+/g) ?? []).map(Number);
    return value === 'transparent' || r === undefined || (r === g && g === b);
  };
  for (const page of document.querySelectorAll('.print-page')) {
    const body = page.querySelector('.print-page-body').getBoundingClientRect();
    const drawn = page.querySelectorAll('.print-page-body > *, .sheet-block, .sheet-strip, .sheet-scale, tr, .sheet-facts dd');
    for (const node of drawn) {
      const box = node.getBoundingClientRect();
      if (box.bottom > body.bottom + 1 || box.right > body.right + 1 || box.left < body.left - 1) {
        faults.push(`${node.className || node.localName} "${node.textContent.slice(0, 30)}" leaves its page`);
      }
    }
    for (const cell of page.querySelectorAll('td, th, dd, h1, .sheet-notes')) {
      if (cell.scrollWidth > cell.clientWidth + 1) faults.push(`"${cell.textContent.slice(0, 30)}" overflows its cell`);
    }
    for (const node of page.querySelectorAll('*')) {
      const style = getComputedStyle(node);
      for (const colour of [style.color, style.backgroundColor, style.borderTopColor]) {
        if (!grey(colour)) faults.push(`${node.className || node.localName} is coloured ${colour}`);
      }
    }
  }
  return faults;
}

async function openRackSheet(page, rackId) {
  await page.click(`#rackBrowserList .rack-row[data-rack-id="${rackId}"]`);
  await page.click('[data-rack-action="print-rack"]');
  await waitForPreview(page);
}

test('awkward racks print one whole sheet each: texts in order, fonts embedded, nothing cut off', async () => {
  const { context, page, pageErrors } = await openRacksView(suite, workspaceOf(AWKWARD_RACKS.map((entry) => entry.rack)));
  try {
    for (const entry of AWKWARD_RACKS) {
      await openRackSheet(page, entry.rack.id);
      const file = await printToPdf(page, `rack-sheet-${entry.rack.id}.pdf`);
      const pages = pdfPages(file);
      const shownPages = await page.$eval('#printPages', (node) => Number(node.dataset.pages));
      assert.equal(pages.length, shownPages, `${entry.name}: the preview shows every printed page`);
      assert.match(await page.textContent('#printPreviewStatus'), new RegExp(`^${shownPages} pages?$`));
      assert.equal(orderFault(pages.join('\n'), entry.texts), '', entry.name);
      assert.equal(pages.filter((text) => text.includes('RACK SHEET')).length, 1, `${entry.name}: one sheet`);
      assert.ok(pages.every((text, index) => text.includes(`page ${index + 1} of ${pages.length}`)), `${entry.name}: page feet`);
      const fonts = pdfFonts(file);
      assert.ok(fonts.length > 0 && fonts.every((font) => font.embedded), `${entry.name}: ${JSON.stringify(fonts)}`);
      assert.deepEqual(await page.evaluate(pageFaults), [], entry.name);
      for (const [selector, count] of Object.entries(entry.drawn ?? {})) {
        assert.equal((await page.$$(`.rack-sheet ${selector}`)).length, count, `${entry.name}: ${selector}`);
      }
      await page.click('#printClose');
    }
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('every page keeps its content at 42U to 60U on A4 and Letter, portrait and landscape', async () => {
  const racks = [42, 48, 52, 60].map((units) => rack({
    id: `rack-${units}`, name: `SIZE-${units}`, units,
    devices: [
      device({ id: `top-${units}`, assetTag: `TOP-${units}`, startU: units, heightU: 1 }),
      device({ id: `low-${units}`, assetTag: `LOW-${units}`, hostname: 'x'.repeat(120), startU: 1, heightU: 3 }),
    ],
  }));
  const { context, page, pageErrors } = await openRacksView(suite, workspaceOf(racks));
  try {
    await page.click('#printRacksButton');
    await waitForPreview(page);
    for (const paper of ['A4', 'Letter']) {
      for (const orientation of ['portrait', 'landscape']) {
        await choose(page, '#printPaper', paper);
        await choose(page, '#printOrientation', orientation);
        assert.deepEqual(await page.evaluate(pageFaults), [], `${paper} ${orientation}`);
        // Each rack's whole elevation is on its first page.
        const units = await page.$$eval('.rack-sheet .sheet-elevation[data-face="Front"] .sheet-scale-left', (scales) => scales.map((scale) => {
          const lines = scale.textContent.split('\n');
          // One line a unit, each as tall as a unit row of the body beside it.
          const row = scale.parentElement.querySelector('.sheet-units span').getBoundingClientRect().height;
          const line = parseFloat(getComputedStyle(scale).lineHeight) * (scale.getBoundingClientRect().height / scale.offsetHeight);
          return Math.abs(row - line) < 0.5 ? Number(lines[0]) === lines.length && lines.at(-1) === '1' && lines.length : `line ${line} row ${row}`;
        }));
        assert.deepEqual(units, [42, 48, 52, 60]);
      }
    }
    const file = await printToPdf(page, 'rack-sheets-letter-landscape.pdf');
    assert.deepEqual(pdfPageSizeMM(file), { width: 279, height: 216 });
    assert.equal(pdfPageCount(file), await page.$eval('#printPages', (node) => Number(node.dataset.pages)));
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('"Print racks…" prints the racks the filter shows, one sheet each in name order', async () => {
  const names = ['HALL-10', 'HALL-2', 'OFFICE-1', 'HALL-1'];
  const racks = names.map((name, index) => rack({
    id: `r${index}`, name, updatedAt: `2026-01-0${index + 1}T10:00:00.000Z`, devices: [device({ id: `d${index}`, assetTag: `TAG-${name}` })],
  }));
  const { context, page, pageErrors } = await openRacksView(suite, workspaceOf(racks));
  try {
    await page.fill('#rackFilter', ' hall ');
    await page.click('#printRacksButton');
    await waitForPreview(page);
    assert.equal(await page.textContent('#printPreviewStatus'), '3 racks on 3 pages', 'a short table fits under the elevations');
    assert.equal(await page.textContent('#printPreviewTitle'), 'Rack sheets: 3 racks');
    const file = await printToPdf(page, 'rack-sheets-filtered.pdf');
    const pages = pdfPages(file);
    assert.equal(pages.length, 3);
    assert.deepEqual(pages.map((text) => /RACK SHEET[^\n]*\n\s*(\S+)/.exec(text)?.[1]), ['HALL-1', 'HALL-2', 'HALL-10']);
    assert.ok(!pages.join('').includes('OFFICE-1'));
    // Nothing matches: nothing to print.
    await page.click('#printClose');
    await page.fill('#rackFilter', 'nothing');
    await page.click('#printRacksButton');
    await waitForPreview(page);
    assert.equal(await page.textContent('#printPreviewStatus'), 'No racks to print.');
    assert.ok(await page.isDisabled('#printNow'));
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('the preview is modal, remembers paper and orientation, and prints through the browser', async () => {
  const initScripts = [() => {
    window.printed = [];
    window.print = () => window.printed.push(document.getElementById('printPageStyle').textContent);
  }];
  const { context, page, pageErrors } = await openRacksView(suite, workspaceOf([rack({ devices: [device()] })]), { initScripts });
  try {
    await openRackSheet(page, 'rack-test-01');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'printPaper');
    assert.ok(await page.evaluate(() => document.querySelector('.shell').inert), 'the window behind is inert');
    assert.ok(await page.isHidden('#printSavePdf'), 'no PDF button without the desktop host');
    assert.ok(await page.isHidden('#printSaveCsv'));
    await choose(page, '#printPaper', 'Letter');
    await choose(page, '#printOrientation', 'landscape');
    await page.click('#printNow');
    assert.deepEqual(await page.evaluate(() => window.printed), ['@page { size: 279.4mm 215.9mm; margin: 0; }']);
    await page.keyboard.press('Escape');
    assert.ok(await page.isHidden('#printPreview'));
    assert.equal(await page.evaluate(() => document.activeElement.dataset.rackAction), 'print-rack', 'focus goes back');
    assert.ok(!(await page.evaluate(() => document.querySelector('.shell').inert)));
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.startup === 'ready');
    await page.click('.nav-item[data-view="racks"]');
    await openRackSheet(page, 'rack-test-01');
    assert.equal(await page.inputValue('#printPaper'), 'Letter');
    assert.equal(await page.inputValue('#printOrientation'), 'landscape');
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

const AUDITED = workspaceOf([
  rack({
    id: 'ra', name: 'AUDIT-A',
    devices: [
      device({
        id: 'a1', assetTag: 'A-ONE', serialNumber: 'SER-1', startU: 20,
        audit: {
          status: 'difference', differences: ['Serial number'], observedSerialNumber: 'SER-9', missingFields: [],
          notes: 'Label replaced on site', auditedAt: '2026-12-13T09:15:00.000Z',
        },
      }),
      device({ id: 'a2', assetTag: 'A-TWO', startU: 10, audit: { status: 'matched', auditedAt: '2026-12-13T09:20:00.000Z' } }),
    ],
  }),
  rack({
    id: 'rb', name: 'AUDIT-B',
    devices: [device({ id: 'b1', assetTag: 'B-ONE', startU: 5, audit: { status: 'notFound', auditedAt: '2026-12-13T09:30:00.000Z' } })],
  }),
]);

test('the audit report prints the counts and each item not matched, for one rack or all, and saves its CSV', async () => {
  const { context, page, pageErrors } = await openAppWith(suite, AUDITED);
  try {
    await page.click('.nav-item[data-view="audit"]');
    await page.selectOption('#auditRackSelect', 'ra');
    await page.click('#auditReportButton');
    await waitForPreview(page);
    assert.equal(await page.inputValue('#printScope'), 'rack');
    let text = pdfPages(await printToPdf(page, 'audit-report-rack.pdf')).join('\n');
    assert.equal(orderFault(text, ['AUDIT REPORT', 'AUDIT-A', 'Results by status', 'Matched', 'Needs review', 'Partly checked',
      'Not found', 'Pending', 'Total', 'Items needing attention', 'A-ONE', 'Needs review', 'Serial number', 'expected SER-1',
      'observed SER-9', 'Label']), '');
    assert.ok(!text.includes('A-TWO'), 'matched items are not listed');
    assert.ok(!text.includes('B-ONE'), 'only the audited rack');

    await choose(page, '#printScope', 'all');
    text = pdfPages(await printToPdf(page, 'audit-report-all.pdf')).join('\n');
    assert.equal(orderFault(text, ['Every rack', 'A-ONE', 'B-ONE', 'Not found']), '');
    assert.deepEqual(await page.evaluate(pageFaults), []);

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#printSaveCsv')]);
    assert.match(download.suggestedFilename(), /^audit-report-\d{4}-\d{2}-\d{2}\.csv$/);
    const chunks = [];
    for await (const chunk of await download.createReadStream()) chunks.push(chunk);
    const rows = parseCSV(Buffer.concat(chunks).toString('utf8').replace(/^\ufeff/, ''));
    assert.deepEqual(rows[0], [...AUDIT_REPORT_COLUMNS]);
    assert.deepEqual(rows.slice(1).map((row) => [row[0], row[3], row[5], row[6], row[8]]), [
      ['AUDIT-A', 'A-ONE', 'Needs review', 'Serial number: expected SER-1, observed SER-9', 'Label replaced on site'],
      ['AUDIT-B', 'B-ONE', 'Not found', '', ''],
    ]);
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

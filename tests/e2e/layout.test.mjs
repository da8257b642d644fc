// Layout faults measured in the page: 0U strips beside labels, long queue texts, the
// smallest window (980 × 680) with dialogs open, and the busy line of a long restore.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, waitForConfirmation } from './harness.mjs';
import { rack, device, openAppWith, openRacksView } from './workspace-fixtures.mjs';
import { backupText } from '../../src/frontend/domain/index.js';
import { generateWorkspace } from '../../tools/generate-workspace.mjs';

const suite = useBrowserSuite();
const SMALLEST = { width: 980, height: 680 };
const LARGE = { width: 1440, height: 920 };

function overlaps(a, b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

const stripRack = rack({
  id: 'rack-s',
  name: 'STRIPS',
  devices: [
    device({ id: 'd1', assetTag: 'AT-10001', startU: 30, side: 'Rear' }),
    device({ id: 'd2', assetTag: 'AT-10002-WITH-A-LONGER-LABEL', startU: 20, heightU: 2, side: 'Rear' }),
    ...[['p1', 'Left'], ['p2', 'Left'], ['p3', 'Right']].map(([id, rail]) => device({
      id, assetTag: `PDU-${id}`, category: 'pdu', mountingStyle: 'zeroU', railPosition: rail, side: 'Rear', heightU: 0, startU: 0,
    })),
  ],
});

for (const viewport of [SMALLEST, LARGE]) {
  test(`0U strips never cover a device's label (${viewport.width} × ${viewport.height})`, async () => {
    const { page, context, pageErrors } = await openRacksView(suite, { racks: [stripRack] }, { viewport });
    try {
      await page.click('.face-button[data-face="Rear"]');
      const boxes = await page.evaluate(() => ({
        labels: [...document.querySelectorAll('.elevation-block-label')].map((label) => label.getBoundingClientRect().toJSON()),
        strips: [...document.querySelectorAll('.elevation-strip')].map((strip) => strip.getBoundingClientRect().toJSON()),
        fullLabel: [...document.querySelectorAll('.elevation-block-label')].map((label) => label.scrollWidth <= label.clientWidth),
      }));
      assert.equal(boxes.strips.length, 3);
      assert.equal(boxes.labels.length, 2);
      for (const label of boxes.labels) {
        for (const strip of boxes.strips) assert.ok(!overlaps(label, strip), JSON.stringify({ label, strip }));
      }
      assert.equal(boxes.fullLabel[0], true, 'a short label is shown whole');
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });
}

test('audit queue rows keep their own height; long text is cut with the whole of it in the tooltip', async () => {
  const long = 'X'.repeat(3000);
  const words = Array.from({ length: 400 }, (_, index) => `word${index}`).join(' ');
  const queueRack = rack({
    id: 'rack-q',
    devices: [
      device({ id: 'q1', assetTag: long, startU: 40 }),
      device({ id: 'q2', assetTag: 'SHORT-2', model: words, startU: 30 }),
      device({ id: 'q3', assetTag: 'SHORT-3', startU: 20 }),
    ],
  });
  for (const viewport of [SMALLEST, LARGE]) {
    const { page, context, pageErrors } = await openAppWith(suite, { racks: [queueRack] }, { viewport });
    try {
      await page.click('.nav-item[data-view="audit"]');
      const rows = await page.$$eval('#auditQueue .audit-queue-row', (nodes) => nodes.map((row) => {
        const box = row.getBoundingClientRect();
        const texts = [...row.querySelectorAll('strong, .audit-queue-meta')].map((node) => node.getBoundingClientRect());
        return {
          top: box.top, bottom: box.bottom, title: row.title, key: row.dataset.auditKey,
          textInside: texts.every((text) => text.bottom <= box.bottom + 0.5 && text.top >= box.top - 0.5),
          centre: [box.left + box.width / 2, box.top + box.height / 2],
        };
      }));
      assert.equal(rows.length, 3);
      for (let index = 1; index < rows.length; index += 1) {
        assert.ok(rows[index - 1].bottom <= rows[index].top + 0.5, `row ${index} starts below row ${index - 1}`);
      }
      for (const row of rows) {
        assert.equal(row.textInside, true, `${row.key}: text stays inside its row`);
        assert.ok(row.bottom - row.top < 200, `${row.key}: ${row.bottom - row.top} px tall`);
      }
      assert.ok(rows[0].title.startsWith(`${long}\n`), 'the tooltip has the whole label');
      assert.ok(rows[1].title.endsWith(words), 'and the whole model');
      // Each row takes its own clicks: nothing of the row above lies over it.
      await page.click('#auditQueue [data-audit-key="device:q2"]', { timeout: 5000 });
      await page.waitForFunction(() => document.querySelector('#auditWorkspace .audit-item-head h2')?.textContent === 'SHORT-2');
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  }
});

/** Scrolling boxes outside any open dialog (the page's own scrolling aside), and choices too narrow for their widest entry. */
function layoutFaults() {
  const faults = [];
  const openDialog = document.querySelector('dialog[open]');
  for (const node of document.querySelectorAll('body *')) {
    if (openDialog?.contains(node) || !node.offsetParent) continue;
    const { overflowY } = getComputedStyle(node);
    if (openDialog && (overflowY === 'auto' || overflowY === 'scroll') && node.scrollHeight > node.clientHeight) {
      faults.push(`scrolls under the dialog: ${node.className || node.id}`);
    }
  }
  const scope = openDialog ?? document;
  const canvas = document.createElement('canvas').getContext('2d');
  for (const select of scope.querySelectorAll('select')) {
    if (!select.offsetParent || select.id === 'auditRackSelect') continue;
    const style = getComputedStyle(select);
    canvas.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const widest = Math.max(...[...select.options].map((option) => canvas.measureText(option.textContent).width));
    const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    if (room < widest) faults.push(`${select.name || select.id}: ${Math.round(room)} px for ${Math.round(widest)} px`);
  }
  return faults;
}

test('at 980 × 680 no scroll bar runs under an open dialog and every choice is wide enough', async () => {
  const tall = rack({ id: 'rack-t', name: 'TALL', devices: Array.from({ length: 30 }, (_, index) => device({ id: `t${index}`, assetTag: `T-${index}`, startU: index + 1 })) });
  const others = Array.from({ length: 40 }, (_, index) => rack({ id: `o${index}`, name: `OTHER-${index}`, updatedAt: '2025-01-01T00:00:00.000Z' }));
  const { page, context, pageErrors } = await openRacksView(suite, { racks: [tall, ...others] }, { viewport: SMALLEST });
  try {
    const cases = [
      ['racks view', null],
      ['device dialog', async () => page.click('.rack-detail-head [data-rack-action="add-device"]')],
      ['rack dialog', async () => page.click('[data-rack-action="edit-rack"]')],
      ['catalogue view', async () => page.click('.nav-item[data-view="catalogue"]')],
      ['audit view', async () => page.click('.nav-item[data-view="audit"]')],
      ['device dialog over the audit', async () => page.click('#auditAddDeviceButton')],
    ];
    for (const [name, open] of cases) {
      if (open) await open();
      assert.deepEqual(await page.evaluate(layoutFaults), [], name);
      if (await page.$('dialog[open]')) await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.querySelector('dialog[open]'));
    }
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

test('a long restore shows what it is doing until the workspace is restored', async () => {
  const workspace = generateWorkspace({ racks: 200, devices: 40 });
  const text = backupText(workspace);
  const { page, context, pageErrors, confirm } = await (async () => {
    const answer = { answer: true, asked: [] };
    const opened = await openAppWith(suite, null, { confirm: answer });
    return { ...opened, confirm: answer };
  })();
  try {
    await page.evaluate(() => {
      window.busySeen = [];
      const line = document.getElementById('busyLine');
      new MutationObserver(() => {
        const seen = line.hidden ? '(hidden)' : line.textContent;
        if (window.busySeen.at(-1) !== seen) window.busySeen.push(seen);
      }).observe(line, { attributes: true, childList: true, characterData: true, subtree: true });
    });
    await page.click('.nav-item[data-view="transfer"]');
    await page.setInputFiles('#restoreBackupPicker', { name: 'large.json', mimeType: 'application/json', buffer: Buffer.from(text) });
    await waitForConfirmation(page, confirm, 1);
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'Full workspace restored.', null, { timeout: 60000 });
    const seen = await page.evaluate(() => window.busySeen);
    assert.deepEqual(seen, ['Reading the file…', 'Reading the backup…', 'Checking 8,000 devices…', '(hidden)', 'Saving…', '(hidden)']);
    assert.equal(await page.$eval('#busyLine', (line) => line.hidden), true);
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});

// One rack's printed sheet: the title block, the front and rear elevations side by side at
// the largest unit height that fits the page, then the device table (below the elevations
// when there is room, else on the next page) and, for long notes, the notes in full.
import { el } from './dom.js';
import {
  rackSheetFacts, titleNotes, unitPitchMM, faceLayout, stripColumns, deviceTableRows,
  blockLineHeightMM, DEVICE_TABLE_COLUMNS, STRIP_WIDTH_MM, STRIP_GAP_MM, SCALE_WIDTH_MM, numberOrZero,
  textOf,
} from '../domain/index.js';
import { PageRun, printTable, tableRow, mm, PX_PER_MM } from './print-pages.js';

const TABLE_WIDTHS = [7, 6, 12, 13, 17, 13, 16, 16];
// The face headings above the elevations, and the gap under them.
const ELEVATION_HEAD_MM = 7;
// Less than this under the elevations and the table starts on the next page.
const TABLE_START_MIN_MM = 30;
// The elevations shrink down to this unit height to leave the whole table room below.
const SHARED_PAGE_MIN_PITCH_MM = 3.5;

function titleBlock(rack, facts) {
  const notes = titleNotes(rack.notes);
  return el('header', { className: 'sheet-title' },
    el('div', { className: 'sheet-title-main' },
      el('span', { className: 'sheet-kind', text: 'Rack sheet' }),
      el('h1', { className: 'sheet-name', text: textOf(rack.name) }),
      notes.text ? el('p', { className: 'sheet-notes', text: notes.text }) : null,
      notes.continued ? el('p', { className: 'sheet-notes-more', text: 'The notes continue in full after the device table.' }) : null),
    el('dl', { className: 'sheet-facts' },
      facts.map(([label, value]) => el('div', {}, el('dt', { text: label }), el('dd', { text: value })))));
}

// One line a unit, each line exactly a unit high: one text for the whole scale, where an
// element a unit would make a 100-rack print lay out tens of thousands more boxes.
function unitNumbers(units, pitch, side) {
  const lines = [];
  for (let unit = units; unit >= 1; unit -= 1) lines.push(String(unit));
  return el('div', {
    className: `sheet-scale sheet-scale-${side}`,
    text: lines.join('\n'),
    attrs: { 'aria-hidden': 'true', style: `height: ${mm(units * pitch)}; line-height: ${mm(pitch)}; font-size: ${mm(Math.min(2.6, pitch * 0.72))}` },
  });
}

function unitRows(units, pitch) {
  const rows = el('div', { className: 'sheet-units' });
  for (let unit = units; unit >= 1; unit -= 1) rows.append(el('span', { attrs: { style: `height: ${mm(pitch)}` } }));
  return rows;
}

function block(placed, pitch) {
  const lineHeight = blockLineHeightMM(pitch);
  const font = lineHeight * 0.78;
  return el('div', {
    className: 'sheet-block',
    attrs: { style: `top: ${mm(placed.topMM)}; height: ${mm(placed.heightMM)}; font-size: ${mm(font)}; line-height: ${mm(lineHeight)}` },
  },
  el('span', { className: 'sheet-block-units', text: `${placed.heightU}U` }),
  placed.lines.map((line) => el('span', { className: 'sheet-block-line', text: line })),
  placed.blades.map((line) => el('span', { className: 'sheet-block-line sheet-blade', text: line })));
}

function stripColumn(strips, count, side) {
  const column = el('div', {
    className: `sheet-strips sheet-strips-${side}`,
    attrs: { style: `width: ${mm(count * (STRIP_WIDTH_MM + STRIP_GAP_MM))}` },
  });
  for (const strip of strips) {
    column.append(el('div', { className: 'sheet-strip', attrs: { style: `width: ${mm(STRIP_WIDTH_MM)}` } },
      el('span', { className: 'sheet-strip-label', text: strip.label }),
      el('span', { className: 'sheet-strip-foot', text: '0U' })));
  }
  return column;
}

function elevation(rack, face, pitch, columns) {
  const layout = faceLayout(rack, face, pitch);
  const body = el('div', { className: 'sheet-body', attrs: { style: `height: ${mm(layout.heightMM)}` } },
    unitRows(layout.units, pitch), layout.blocks.map((placed) => block(placed, pitch)));
  const drawing = el('div', {
    className: 'sheet-rack',
    attrs: {
      style: `grid-template-columns: ${mm(SCALE_WIDTH_MM)} ${columns.Left ? 'auto' : '0'} 1fr ${columns.Right ? 'auto' : '0'} ${mm(SCALE_WIDTH_MM)}`,
    },
  },
  unitNumbers(layout.units, pitch, 'left'),
  stripColumn(layout.strips.Left, columns.Left, 'left'),
  body,
  stripColumn(layout.strips.Right, columns.Right, 'right'),
  unitNumbers(layout.units, pitch, 'right'));
  return el('section', { className: 'sheet-elevation', dataset: { face } },
    el('h2', { text: `${face} elevation` }), drawing);
}

function deviceTable(continued) {
  return printTable('sheet-devices', DEVICE_TABLE_COLUMNS, TABLE_WIDTHS, continued ? 'Devices (continued)' : 'Devices');
}

// Long notes in paragraphs of a size that can move to the next page whole.
function notesParagraphs(notes) {
  const pieces = [];
  for (const paragraph of textOf(notes).split(/\r?\n+/)) {
    let rest = paragraph.trim();
    while (rest.length > 1500) {
      const cut = rest.lastIndexOf(' ', 1500);
      const at = cut > 1000 ? cut : 1500;
      pieces.push(rest.slice(0, at));
      rest = rest.slice(at).trim();
    }
    if (rest) pieces.push(rest);
  }
  return pieces;
}

// The table's height with all its rows, measured where it would stand.
function tableHeightMM(run, rows) {
  const probe = deviceTable(false);
  probe.tBodies[0].append(...rows);
  run.body.append(probe);
  const height = probe.offsetHeight + parseFloat(getComputedStyle(probe).marginTop);
  probe.remove();
  return height / PX_PER_MM + 1;
}

/**
 * Adds `rack`'s sheet to `container` in the chosen paper and orientation; answers its pages.
 * `context` holds `printedAt`, `product` and `footer(rack, number, count)`.
 */
export function addRackSheet(container, rack, layout, context) {
  const run = new PageRun(container, layout, {
    className: 'rack-sheet',
    footer: (number, count) => context.footer(rack, number, count),
    dataset: { rackId: rack.id },
  });
  run.addBlock(titleBlock(rack, rackSheetFacts(rack, context)));
  const units = Math.max(1, Math.floor(numberOrZero(rack.units)));
  const rows = deviceTableRows(rack).map((row) => tableRow(row.cells, `sheet-row-${row.kind}`));
  const available = run.roomPx() / PX_PER_MM - ELEVATION_HEAD_MM - 2;
  // A short table goes under the elevations when they stay readable above it: one page
  // for the rack's door.
  const tableMM = rows.length > 0 ? tableHeightMM(run, rows) : 0;
  const shared = unitPitchMM(units, available - tableMM);
  const pitch = shared >= SHARED_PAGE_MIN_PITCH_MM ? shared : unitPitchMM(units, available);
  const columns = stripColumns(rack);
  const pair = el('div', { className: 'sheet-elevations' },
    elevation(rack, 'Front', pitch, columns), elevation(rack, 'Rear', pitch, columns));
  run.addBlock(pair);
  if (rows.length === 0) {
    run.addBlock(el('p', { className: 'sheet-empty', text: 'This rack holds no devices.' }));
  } else {
    if (run.roomPx() / PX_PER_MM < Math.min(TABLE_START_MIN_MM, tableMM)) run.newPage();
    run.addTable(deviceTable, rows);
  }
  if (titleNotes(rack.notes).continued) {
    run.addBlock(el('h2', { className: 'sheet-section-title', text: 'Rack notes' }));
    for (const piece of notesParagraphs(rack.notes)) run.addBlock(el('p', { className: 'sheet-notes-full', text: piece }));
  }
  run.finish();
  return run.pages;
}


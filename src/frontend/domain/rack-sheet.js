// Printed rack sheets: paper sizes, the file names of printed documents, and the content
// of one rack's sheet (title facts, both elevations laid out in millimetres, the device
// table). Nothing here measures text: the preview measures and fills the pages.
import { isZeroU, numberOrZero, railPositionOf, categoryOf } from './records.js';
import { normalisedSide, usableDepth, normaliseBlade } from './placement.js';
import { normalisePowerFields } from './power.js';
import { textOf, trimmedText, collapseWhiteSpace, lowerCase, isolatedText } from './text.js';
import { utcDateText } from './backup.js';

export const PAPER_SIZES = Object.freeze({
  A4: Object.freeze({ label: 'A4', widthMM: 210, heightMM: 297 }),
  Letter: Object.freeze({ label: 'US Letter', widthMM: 215.9, heightMM: 279.4 }),
});
export const ORIENTATIONS = Object.freeze(['portrait', 'landscape']);
export const DEFAULT_PRINT_LAYOUT = Object.freeze({ paper: 'A4', orientation: 'portrait' });
// Inside every sheet's edge: most printers cannot print closer than about 5 mm.
export const PAGE_MARGIN_MM = 10;

// Units are never drawn taller than this, so a short rack does not print huge.
export const MAX_UNIT_PITCH_MM = 7;
// The same limit as a rack's own: past it a unit is too thin to read.
export const MIN_UNIT_PITCH_MM = 1.5;
// A 0U strip beside a rail, and the gap between strips.
export const STRIP_WIDTH_MM = 5;
export const STRIP_GAP_MM = 1;
// Unit numbers on each side of a rack body.
export const SCALE_WIDTH_MM = 7;
// Rack notes longer than this leave the title block and follow the device table whole.
export const TITLE_NOTES_LIMIT = 360;

/** A saved paper and orientation choice, or the default for anything unknown. */
export function printLayoutFrom(saved) {
  const source = saved !== null && typeof saved === 'object' ? saved : {};
  return {
    paper: Object.hasOwn(PAPER_SIZES, source.paper) ? source.paper : DEFAULT_PRINT_LAYOUT.paper,
    orientation: ORIENTATIONS.includes(source.orientation) ? source.orientation : DEFAULT_PRINT_LAYOUT.orientation,
  };
}

/** The page's size in millimetres for a paper and orientation. */
export function pageSizeMM(layout) {
  const { paper, orientation } = printLayoutFrom(layout);
  const { widthMM, heightMM } = PAPER_SIZES[paper];
  return orientation === 'landscape' ? { widthMM: heightMM, heightMM: widthMM } : { widthMM, heightMM };
}

/** The area inside the margins, where a sheet's content goes. */
export function contentSizeMM(layout) {
  const { widthMM, heightMM } = pageSizeMM(layout);
  return { widthMM: widthMM - 2 * PAGE_MARGIN_MM, heightMM: heightMM - 2 * PAGE_MARGIN_MM };
}

// Characters that file systems or their dialogs refuse, control characters, and the
// direction controls that could make a name read differently from what is written.
const UNSAFE_IN_FILE_NAME = /[\\/:*?"<>|\u0000-\u001f\u007f\u200e\u200f\u202a-\u202e\u2066-\u2069]+/gu;

/** A rack name made safe as the start of a file name; "rack" when nothing is left. */
export function fileNamePart(name) {
  const safe = collapseWhiteSpace(textOf(name)).replace(UNSAFE_IN_FILE_NAME, '-')
    .replace(/\s+/gu, '-').replace(/-{2,}/g, '-').replace(/^[-.]+|[-.]+$/g, '');
  // Long names are cut by characters, never inside a surrogate pair.
  return [...safe].slice(0, 80).join('') || 'rack';
}

/** "DH1-R0001-rack-sheet-2026-12-13.pdf" for one rack, "rack-sheets-2026-12-13.pdf" for several. */
export function rackSheetFileName(racks, moment = new Date()) {
  const list = Array.isArray(racks) ? racks : [racks];
  if (list.length === 1) return `${fileNamePart(list[0]?.name)}-rack-sheet-${utcDateText(moment)}.pdf`;
  return `rack-sheets-${utcDateText(moment)}.pdf`;
}

export function auditReportFileName(moment = new Date(), extension = 'pdf') {
  return `audit-report-${utcDateText(moment)}.${extension}`;
}

/** Racks in name order, as their sheets are printed: locale-aware, stored order among equals. */
export function racksInNameOrder(racks, collator = new Intl.Collator('en-GB', { numeric: true })) {
  return (Array.isArray(racks) ? racks : [])
    .filter((rack) => rack !== null && typeof rack === 'object')
    .map((rack, index) => ({ rack, index }))
    .sort((a, b) => collator.compare(textOf(a.rack.name), textOf(b.rack.name)) || a.index - b.index)
    .map(({ rack }) => rack);
}

/** The racks whose names contain the rack browser's filter, as it matches them. */
export function racksMatchingFilter(racks, filter) {
  const wanted = lowerCase(trimmedText(filter));
  const list = Array.isArray(racks) ? racks : [];
  return wanted === '' ? [...list] : list.filter((rack) => lowerCase(rack?.name).includes(wanted));
}

function devicesOf(rack) {
  return (Array.isArray(rack?.devices) ? rack.devices : []).filter((device) => device !== null && typeof device === 'object');
}

function bladesOf(device) {
  if (!Array.isArray(device?.blades)) return [];
  return device.blades.filter((blade) => blade !== null && typeof blade === 'object').map(normaliseBlade);
}

function millimetres(value) {
  return `${numberOrZero(value)} mm`;
}

function plural(count, noun) {
  return `${count} ${noun}${count === 1 ? '' : 's'}`;
}

/** The notes shown in the title block, and whether the whole notes follow the table. */
export function titleNotes(notes) {
  const text = trimmedText(notes);
  if ([...text].length <= TITLE_NOTES_LIMIT) return { text, continued: false };
  const cut = [...text].slice(0, TITLE_NOTES_LIMIT).join('');
  // End at a word where one is near, so the excerpt does not stop mid-word.
  const space = cut.search(/\s\S*$/u);
  const excerpt = space > TITLE_NOTES_LIMIT * 0.7 ? cut.slice(0, space) : cut;
  return { text: `${excerpt}…`, continued: true };
}

/**
 * The title block's facts, as label and value pairs. `printedAt` is the local date and time
 * already written as text; `product` the product's name and version.
 */
export function rackSheetFacts(rack, { printedAt, product }) {
  const devices = devicesOf(rack);
  const blades = devices.reduce((sum, device) => sum + bladesOf(device).length, 0);
  const deviceCount = plural(devices.length, 'device') + (blades > 0 ? `, ${plural(blades, 'blade')}` : '');
  return [
    ['Height', `${numberOrZero(rack?.units)}U`],
    ['Cabinet depth', millimetres(rack?.depth)],
    ['Front rail offset', millimetres(rack?.frontOffset)],
    ['Rear rail offset', millimetres(rack?.rearOffset)],
    ['Usable depth', `${usableDepth(rack)} mm`],
    ['Devices', deviceCount],
    ['Printed', printedAt],
    ['Printed by', product],
  ];
}

/** How tall one unit is drawn: the whole rack fits `availableMM`, within readable limits. */
export function unitPitchMM(units, availableMM) {
  const count = Math.max(1, Math.floor(numberOrZero(units)));
  const fitting = availableMM / count;
  return Math.max(MIN_UNIT_PITCH_MM, Math.min(MAX_UNIT_PITCH_MM, Math.floor(fitting * 100) / 100));
}

function rackUnits(rack) {
  return Math.max(0, Math.floor(numberOrZero(rack?.units)));
}

// The shown identity lines of a device or blade: its asset tag, host name and model.
function identityParts(record) {
  return [record.assetTag, record.hostname, record.model].map(trimmedText).filter((part) => part !== '');
}

/**
 * What a block says in `lines` lines: the asset tag, host name and model one to a line when
 * there is room, else on one line; a chassis then lists its blades while lines are left,
 * ending with how many more the table lists.
 */
export function blockLines(device, lines) {
  const identity = identityParts(device);
  if (identity.length === 0) identity.push(`${trimmedText(device.manufacturer)} device`.trim());
  const capacity = Math.max(1, Math.floor(lines));
  // Joined values are isolated: a right-to-left one must not reorder its neighbours.
  const head = identity.length <= capacity ? identity : [identity.map(isolatedText).join(' · ')];
  const blades = bladesOf(device);
  const left = capacity - head.length;
  if (blades.length === 0 || left <= 0) return { lines: head, blades: [] };
  const bladeLine = (blade) => `${isolatedText(blade.slot)}: ${identityParts(blade).map(isolatedText).join(' · ') || 'not recorded'}`;
  if (blades.length <= left) return { lines: head, blades: blades.map(bladeLine) };
  const shown = blades.slice(0, Math.max(0, left - 1)).map(bladeLine);
  shown.push(`+ ${plural(blades.length - shown.length, 'more blade')} in the table`);
  return { lines: head, blades: shown };
}

// Line height of a block's text for a unit pitch: one line fills a 1U block.
export function blockLineHeightMM(pitchMM) {
  return Math.min(3.2, Math.max(1.3, pitchMM - 0.6));
}

/**
 * One face laid out in millimetres from the top of the rack body: each rack-mounted device's
 * block (top, height, text lines) and the 0U strips by rail, in the order the detail shows them.
 */
export function faceLayout(rack, face, pitchMM) {
  const units = rackUnits(rack);
  const onFace = devicesOf(rack)
    .map((device, index) => ({ device, index }))
    .filter(({ device }) => normalisedSide(device.side) === face)
    .sort((a, b) => numberOrZero(b.device.startU) - numberOrZero(a.device.startU) || a.index - b.index)
    .map(({ device }) => device);
  const lineHeight = blockLineHeightMM(pitchMM);
  const blocks = onFace.filter((device) => !isZeroU(device)).map((device) => {
    const height = Math.max(1, Math.floor(numberOrZero(device.heightU)));
    const start = Math.floor(numberOrZero(device.startU));
    const topUnit = start + height - 1;
    const heightMM = height * pitchMM;
    return {
      device,
      startU: start,
      heightU: height,
      topMM: (units - topUnit) * pitchMM,
      heightMM,
      ...blockLines(device, (heightMM - 0.8) / lineHeight),
    };
  });
  const strips = { Left: [], Right: [] };
  for (const device of onFace.filter(isZeroU)) {
    const rail = railPositionOf(device) === 'Right' ? 'Right' : 'Left';
    strips[rail].push({ device, label: trimmedText(device.assetTag) || trimmedText(device.model) || '0U' });
  }
  return { face, units, pitchMM, heightMM: units * pitchMM, blocks, strips };
}

/** How many strip columns each side of the rack body needs: the most of either face. */
export function stripColumns(rack) {
  const counts = { Left: 0, Right: 0 };
  for (const face of ['Front', 'Rear']) {
    const { strips } = faceLayout(rack, face, MIN_UNIT_PITCH_MM);
    counts.Left = Math.max(counts.Left, strips.Left.length);
    counts.Right = Math.max(counts.Right, strips.Right.length);
  }
  return counts;
}

function feedText(power, feed) {
  const value = (name) => power[`power${feed}${name}`];
  const place = [value('PDU'), value('Outlet') ? `outlet ${value('Outlet')}` : ''].filter(Boolean).join(' ');
  return [place, value('CableLabel') ? `cable ${value('CableLabel')}` : ''].filter(Boolean).join(', ');
}

export const DEVICE_TABLE_COLUMNS = Object.freeze([
  'U', 'Face', 'Asset tag', 'Host name', 'Maker and model', 'Serial number', 'Power A', 'Power B',
]);

function makerAndModel(record) {
  return [record.manufacturer, record.model].map(trimmedText).filter(Boolean).join(' ');
}

function unitText(device) {
  if (isZeroU(device)) return `0U ${railPositionOf(device)}`;
  const start = Math.floor(numberOrZero(device.startU));
  const height = Math.max(1, Math.floor(numberOrZero(device.heightU)));
  return height > 1 ? `${start}–${start + height - 1}` : String(start);
}

/**
 * The device table: one row per device from the top of the rack down (front and rear mixed,
 * 0U strips last), each chassis followed by one row per blade. Cells follow DEVICE_TABLE_COLUMNS.
 */
export function deviceTableRows(rack) {
  const ordered = devicesOf(rack)
    .map((device, index) => ({ device, index }))
    .sort((a, b) => {
      const top = (entry) => (isZeroU(entry.device) ? -1 : numberOrZero(entry.device.startU));
      return top(b) - top(a) || a.index - b.index;
    });
  const rows = [];
  for (const { device } of ordered) {
    const power = normalisePowerFields(device);
    rows.push({
      kind: categoryOf(device) === 'bladeChassis' ? 'chassis' : 'device',
      cells: [
        unitText(device), normalisedSide(device.side), trimmedText(device.assetTag), trimmedText(device.hostname),
        makerAndModel(device), trimmedText(device.serialNumber), feedText(power, 'A'), feedText(power, 'B'),
      ],
    });
    for (const blade of bladesOf(device)) {
      rows.push({
        kind: 'blade',
        cells: [`Slot ${blade.slot}`, '', blade.assetTag, blade.hostname, makerAndModel(blade), blade.serialNumber, '', ''],
      });
    }
  }
  return rows;
}

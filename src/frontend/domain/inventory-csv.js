// Inventory CSV layout: the 71 columns, the export of racks with their devices,
// blades and audits, the blank template, and the all-or-nothing import.
import { forEachCSVRow, rowsToCSV } from './csv.js';
import { createId, MAX_RACK_UNITS } from './records.js';
import { normaliseBlade, normalisedSide, validateBladeInventory, validatePlacement } from './placement.js';
import { legacyPowerColumns, normalisePowerFields } from './power.js';
import { rackMaximumWeight } from './power-budget.js';
import {
  auditDifferencesFor, bladeAuditDifferencesFor, decodedMissingFields, encodedMissingFieldsFor,
} from './audit.js';
import { isWhiteSpaceCode, lowerCase, trimWhiteSpace } from './text.js';

export const CSV_HEADERS = Object.freeze([
  'Record Type', 'Rack Name', 'Rack Units', 'Cabinet Depth mm', 'Front Rail Offset mm',
  'Rear Rail Offset mm', 'Rack Maximum Weight kg', 'Rack Notes', 'Asset Tag', 'Serial Number',
  'Hostname', 'Category', 'Manufacturer', 'Model', 'Product Number', 'Part Number', 'Height U',
  'Start U', 'Mounting Side', 'Mounting Format', 'Rack Side Position', 'Parent Chassis Asset Tag',
  'Parent Chassis Start U', 'Blade Slot', 'Chassis Depth mm', 'Weight kg', 'Number of PSUs',
  'PSU Mode', 'PSU Wattage', 'Typical Power Draw W', 'Maximum Power Draw W', 'Server Connector',
  'Rail Kit', 'CMA Fitted', 'CMA Available', 'CMA Allowance mm', 'Cable Allowance mm',
  'Service Clearance mm', 'Power Connections', 'Specification Source', 'Specification Source URL',
  'Power Cable Labels', 'PDU Supply Sources', 'Item Notes', 'Power A PDU', 'Power A Outlet',
  'Power A Cable Label', 'Power A Supply Source', 'Power B PDU', 'Power B Outlet',
  'Power B Cable Label', 'Power B Supply Source', 'Audit Status', 'Observed Asset Tag',
  'Observed Serial Number', 'Observed Hostname', 'Observed Manufacturer', 'Observed Model',
  'Observed Start U', 'Observed Blade Slot', 'Observed Power A PDU', 'Observed Power A Outlet',
  'Observed Power A Cable Label', 'Observed Power A Supply Source', 'Observed Power B PDU',
  'Observed Power B Outlet', 'Observed Power B Cable Label', 'Observed Power B Supply Source',
  'Observed Missing Fields', 'Audit Notes', 'Audited At',
]);

export const REQUIRED_HEADERS = Object.freeze(['Record Type', 'Rack Name', 'Rack Units', 'Cabinet Depth mm']);

// Column positions by heading, for building rows in heading order.
const COLUMN = Object.freeze(Object.fromEntries(CSV_HEADERS.map((heading, index) => [heading, index])));

// Feed fields with their own headings and the headings of their observed values.
const FEEDS = Object.freeze([
  ['powerAPDU', 'Power A PDU'],
  ['powerAOutlet', 'Power A Outlet'],
  ['powerACableLabel', 'Power A Cable Label'],
  ['powerASupplySource', 'Power A Supply Source'],
  ['powerBPDU', 'Power B PDU'],
  ['powerBOutlet', 'Power B Outlet'],
  ['powerBCableLabel', 'Power B Cable Label'],
  ['powerBSupplySource', 'Power B Supply Source'],
].map(([field, heading]) => Object.freeze({
  field,
  heading,
  observedKey: `observed${field[0].toUpperCase()}${field.slice(1)}`,
  observedHeading: `Observed ${heading}`,
})));

const OBSERVED_TEXT_COLUMNS = [
  ['observedAssetTag', 'Observed Asset Tag'],
  ['observedSerialNumber', 'Observed Serial Number'],
  ['observedHostname', 'Observed Hostname'],
  ['observedManufacturer', 'Observed Manufacturer'],
  ['observedModel', 'Observed Model'],
];

/** The blank template: the heading row alone. */
export function csvTemplate() {
  return rowsToCSV([CSV_HEADERS]);
}

// ---- Export ----

function rackCells(rack) {
  const row = new Array(CSV_HEADERS.length).fill('');
  row[COLUMN['Rack Name']] = rack.name;
  row[COLUMN['Rack Units']] = rack.units;
  row[COLUMN['Cabinet Depth mm']] = rack.depth;
  row[COLUMN['Front Rail Offset mm']] = rack.frontOffset;
  row[COLUMN['Rear Rail Offset mm']] = rack.rearOffset;
  row[COLUMN['Rack Maximum Weight kg']] = rackMaximumWeight(rack);
  row[COLUMN['Rack Notes']] = rack.notes;
  return row;
}

function putAuditCells(row, audit) {
  if (audit === null || typeof audit !== 'object') return;
  row[COLUMN['Audit Status']] = audit.status;
  for (const [key, heading] of OBSERVED_TEXT_COLUMNS) row[COLUMN[heading]] = audit[key];
  row[COLUMN['Audit Notes']] = audit.notes;
  row[COLUMN['Audited At']] = audit.auditedAt;
}

function deviceCells(row, device) {
  const zeroU = device.mountingStyle === 'zeroU';
  row[COLUMN['Record Type']] = 'Device';
  row[COLUMN['Asset Tag']] = device.assetTag;
  row[COLUMN['Serial Number']] = device.serialNumber;
  row[COLUMN.Hostname] = device.hostname;
  row[COLUMN.Category] = device.category || 'other';
  row[COLUMN.Manufacturer] = device.manufacturer;
  row[COLUMN.Model] = device.model;
  row[COLUMN['Product Number']] = device.productNumber;
  row[COLUMN['Part Number']] = device.partNumber;
  row[COLUMN['Height U']] = device.heightU;
  row[COLUMN['Start U']] = device.startU;
  row[COLUMN['Mounting Side']] = device.side || 'Front';
  row[COLUMN['Mounting Format']] = zeroU ? 'Vertical 0U' : 'Rack mounted';
  row[COLUMN['Rack Side Position']] = zeroU ? device.railPosition || 'Left' : '';
  row[COLUMN['Chassis Depth mm']] = device.depthMM;
  row[COLUMN['Weight kg']] = device.weightKG;
  row[COLUMN['Number of PSUs']] = device.numberOfPSUs;
  row[COLUMN['Maximum Power Draw W']] = device.maximumPowerWatts;
  row[COLUMN['Specification Source']] = device.specSourceTitle;
  row[COLUMN['Specification Source URL']] = device.specSourceURL;
  row[COLUMN['Item Notes']] = device.notes;
  const power = normalisePowerFields(device);
  const combined = legacyPowerColumns(power);
  row[COLUMN['Power Connections']] = combined.powerConnections;
  row[COLUMN['Power Cable Labels']] = combined.powerCableLabels;
  row[COLUMN['PDU Supply Sources']] = combined.pduSupplySources;
  for (const feed of FEEDS) row[COLUMN[feed.heading]] = power[feed.field];
  const audit = device.audit;
  if (audit !== null && typeof audit === 'object') {
    putAuditCells(row, audit);
    row[COLUMN['Observed Start U']] = audit.observedStartU;
    for (const feed of FEEDS) row[COLUMN[feed.observedHeading]] = audit[feed.observedKey];
    row[COLUMN['Observed Missing Fields']] = encodedMissingFieldsFor(device, audit, false);
  }
  return row;
}

function bladeCells(row, chassis, stored) {
  const blade = normaliseBlade(stored);
  row[COLUMN['Record Type']] = 'Blade';
  row[COLUMN['Asset Tag']] = blade.assetTag;
  row[COLUMN['Serial Number']] = blade.serialNumber;
  row[COLUMN.Hostname] = blade.hostname;
  row[COLUMN.Category] = 'blade';
  row[COLUMN.Manufacturer] = blade.manufacturer;
  row[COLUMN.Model] = blade.model;
  row[COLUMN['Parent Chassis Asset Tag']] = chassis.assetTag;
  row[COLUMN['Parent Chassis Start U']] = chassis.startU;
  row[COLUMN['Blade Slot']] = blade.slot;
  row[COLUMN['Item Notes']] = blade.notes;
  if (blade.audit) {
    putAuditCells(row, blade.audit);
    row[COLUMN['Observed Blade Slot']] = blade.audit.observedSlot;
    row[COLUMN['Observed Missing Fields']] = encodedMissingFieldsFor(blade, blade.audit, true);
  }
  return row;
}

// Yields the heading row, then each rack's rows. Device and blade rows are filled into
// one reused row, which the writer turns into text before asking for the next.
function* inventoryRows(racks) {
  yield CSV_HEADERS;
  const row = [];
  for (const rack of Array.isArray(racks) ? racks : []) {
    if (rack === null || typeof rack !== 'object') continue;
    const rackRow = rackCells(rack);
    yield ['Rack', ...rackRow.slice(1)];
    for (const device of Array.isArray(rack.devices) ? rack.devices : []) {
      if (device === null || typeof device !== 'object') continue;
      yield deviceCells(copyInto(row, rackRow), device);
      for (const blade of Array.isArray(device.blades) ? device.blades : []) {
        yield bladeCells(copyInto(row, rackRow), device, blade);
      }
    }
  }
}

function copyInto(target, source) {
  for (let i = 0; i < source.length; i += 1) target[i] = source[i];
  return target;
}

/** The whole inventory file for a list of racks: every rack, device, blade and audit. */
export function racksToCSV(racks) {
  return rowsToCSV(inventoryRows(racks));
}

// ---- Import ----

const DECIMAL_NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

/** A cell read as a number: empty reads as 0, a decimal as its value, anything else as NaN. */
function numberOf(text) {
  if (text === '') return 0;
  if (text.length < 10 && isDigits(text)) return Number(text);
  return DECIMAL_NUMBER.test(text) ? Number(text) : NaN;
}

// Most number cells are short runs of digits, which need no pattern.
function isDigits(text) {
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code < 0x30 || code > 0x39) return false;
  }
  return true;
}

// A number member as stored: the value of a finite number, null for a blank cell
// when the member is optional, and otherwise the text as written, so that nothing
// the file held is lost (a stored record cannot hold NaN or Infinity).
function storedNumber(text, blankValue) {
  if (text === '') return blankValue;
  const number = numberOf(text);
  return Number.isFinite(number) ? number : text;
}

// "Vertical 0U" in any case, with any white space (or none) between the words.
function isVerticalZeroU(text) {
  const lower = lowerCase(text);
  if (!lower.startsWith('vertical') || !lower.endsWith('0u') || lower.length < 10) return false;
  for (let i = 8; i < lower.length - 2; i += 1) {
    if (!isWhiteSpaceCode(lower.charCodeAt(i))) return false;
  }
  return true;
}

// Reads the current row's cells by heading. The columns are found once, from the
// heading row: the first column whose trimmed heading is exactly the heading.
class RowReader {
  constructor(headingRow) {
    const columns = new Map();
    headingRow.forEach((cell, index) => {
      const heading = trimWhiteSpace(cell);
      if (!columns.has(heading)) columns.set(heading, index);
    });
    const missing = REQUIRED_HEADERS.filter((heading) => !columns.has(heading));
    if (missing.length > 0) fail(`Missing required headings: ${missing.join(', ')}.${separatorHint(headingRow, missing)}`);
    this.columns = CSV_HEADERS.map((heading) => columns.get(heading) ?? -1);
    this.row = [];
  }

  has(heading) {
    return this.columns[COLUMN[heading]] >= 0;
  }

  /** The cell under the heading, trimmed; a heading the file lacks or a short row gives the empty text. */
  text(heading) {
    const column = this.columns[COLUMN[heading]];
    return column >= 0 && column < this.row.length ? trimmedCell(this.row[column]) : '';
  }
}

export const SEMICOLON_HINT = 'The columns seem to be separated by semicolons: '
  + 'save the file as "CSV UTF-8", with commas between columns, and import it again.';

// Spreadsheets set to some languages save with semicolons between columns; the heading
// row then reads as one cell that holds the missing headings.
function separatorHint(headingRow, missing) {
  const semicolonSeparated = headingRow.some((cell) => cell.includes(';')
    && cell.split(';').some((piece) => missing.includes(trimWhiteSpace(piece))));
  return semicolonSeparated ? ` ${SEMICOLON_HINT}` : '';
}

// Trims as trimWhiteSpace does; most cells need nothing, and those return at once.
function trimmedCell(text) {
  const last = text.length - 1;
  if (last < 0) return text;
  const first = text.charCodeAt(0);
  const final = text.charCodeAt(last);
  if (first > 0x20 && first < 0x7f && final > 0x20 && final < 0x7f) return text;
  return trimWhiteSpace(text);
}

function fail(message) {
  throw new Error(message);
}

/**
 * A new list of racks read from an inventory CSV text. Fails with one message, and
 * returns nothing, at the first row that cannot be imported.
 */
export function importRackCSV(text) {
  const importedAt = new Date().toISOString();
  let reader = null;
  let rowNumber = 0;
  const racks = new RackIndex(importedAt);
  const bladeSlots = new Map();
  // Rows are handled as they are read, numbered after blank ones are dropped, with
  // the heading row as row 1.
  forEachCSVRow(text, (row) => {
    rowNumber += 1;
    if (reader === null) {
      reader = new RowReader(row);
      return;
    }
    reader.row = row;
    const target = racks.rackFor(reader, rowNumber);
    const kind = recordKind(reader.text('Record Type'));
    if (kind === 'rack') return;
    if (kind === 'blade') importBlade(reader, rowNumber, target, bladeSlots);
    else importDevice(reader, rowNumber, target);
  });
  if (reader === null) fail('The CSV file is empty.');
  return racks.list();
}

function recordKind(type) {
  // The exported spellings first, to spare lower-casing every row.
  if (type === 'Device') return 'device';
  if (type === 'Blade') return 'blade';
  return type === 'Rack' ? 'rack' : lowerCase(type);
}

// The racks made so far, found by lower-cased name, in the order their names first
// appeared; each with the indexes that keep its rows' checks from scanning the rack.
class RackIndex {
  constructor(importedAt) {
    this.importedAt = importedAt;
    this.byName = new Map();
    this.last = null;
  }

  rackFor(reader, rowNumber) {
    const name = reader.text('Rack Name');
    const units = numberOf(reader.text('Rack Units'));
    const depth = numberOf(reader.text('Cabinet Depth mm'));
    if (name === '' || !Number.isFinite(units) || units < 1 || !Number.isFinite(depth) || depth <= 0) {
      fail(`Row ${rowNumber} has incomplete rack information.`);
    }
    // A restore accepts only whole rack heights; a Workspace imported with any other could
    // be saved but never restored from its own backup or snapshots.
    if (!Number.isInteger(units)) fail(`Row ${rowNumber} has a rack height that is not a whole number.`);
    if (units > MAX_RACK_UNITS) fail(`Row ${rowNumber} has a rack taller than ${MAX_RACK_UNITS}U.`);
    // Rows of one rack usually follow each other, and then the name is written alike.
    if (this.last !== null && this.last.rack.name === name) return this.last;
    const key = lowerCase(name);
    let target = this.byName.get(key);
    if (target === undefined) {
      const rack = {
        id: createId('rack'),
        name,
        units,
        depth,
        frontOffset: offsetOf(reader.text('Front Rail Offset mm')),
        rearOffset: offsetOf(reader.text('Rear Rail Offset mm')),
        ...maximumWeightOf(reader.text('Rack Maximum Weight kg'), rowNumber),
        notes: reader.text('Rack Notes'),
        devices: [],
        updatedAt: this.importedAt,
      };
      target = { rack, placements: new RackPlacements(rack), chassis: new ChassisIndex() };
      this.byName.set(key, target);
    }
    this.last = target;
    return target;
  }

  list() {
    return [...this.byName.values()].map((target) => target.rack);
  }
}

// The rack's maximum load, as a member to spread: none for a blank cell (the rack reads as
// one without a maximum, as racks from older files do); anything but a number above 0 is refused.
function maximumWeightOf(text, rowNumber) {
  if (text === '') return {};
  const number = numberOf(text);
  if (!Number.isFinite(number) || number <= 0) {
    fail(`Row ${rowNumber} has a rack maximum weight that is not a number of kilograms greater than zero.`);
  }
  return { maximumWeightKG: number };
}

function offsetOf(text) {
  const number = numberOf(text);
  return Number.isFinite(number) ? number : 0;
}

function importDevice(reader, rowNumber, { rack, placements, chassis }) {
  const category = reader.text('Category');
  const side = reader.text('Mounting Side');
  const railPosition = reader.text('Rack Side Position');
  // A feed column the file lacks stays undefined here, so that the feed is read from
  // the combined power columns instead.
  const feed = (heading) => (reader.has(heading) ? reader.text(heading) : undefined);
  const device = {
    id: createId('device'),
    assetTag: reader.text('Asset Tag'),
    serialNumber: reader.text('Serial Number'),
    hostname: reader.text('Hostname'),
    category: category === '' ? 'other' : category,
    manufacturer: reader.text('Manufacturer'),
    model: reader.text('Model'),
    productNumber: reader.text('Product Number'),
    partNumber: reader.text('Part Number'),
    heightU: storedNumber(reader.text('Height U'), 0),
    startU: storedNumber(reader.text('Start U'), 0),
    side: side === '' ? 'Front' : side,
    depthMM: storedNumber(reader.text('Chassis Depth mm'), 0),
    mountingStyle: isVerticalZeroU(reader.text('Mounting Format')) ? 'zeroU' : 'rack',
    railPosition: railPosition === '' ? 'Left' : railPosition,
    weightKG: storedNumber(reader.text('Weight kg'), null),
    numberOfPSUs: storedNumber(reader.text('Number of PSUs'), null),
    maximumPowerWatts: storedNumber(reader.text('Maximum Power Draw W'), null),
    specSourceTitle: reader.text('Specification Source'),
    specSourceURL: reader.text('Specification Source URL'),
    powerConnections: reader.text('Power Connections'),
    powerCableLabels: reader.text('Power Cable Labels'),
    pduSupplySources: reader.text('PDU Supply Sources'),
    notes: reader.text('Item Notes'),
    powerAPDU: feed('Power A PDU'),
    powerAOutlet: feed('Power A Outlet'),
    powerACableLabel: feed('Power A Cable Label'),
    powerASupplySource: feed('Power A Supply Source'),
    powerBPDU: feed('Power B PDU'),
    powerBOutlet: feed('Power B Outlet'),
    powerBCableLabel: feed('Power B Cable Label'),
    powerBSupplySource: feed('Power B Supply Source'),
  };
  Object.assign(device, normalisePowerFields(device));
  const status = reader.text('Audit Status');
  if (status !== '') device.audit = deviceAudit(reader, device, status);

  if (!hasRequiredDeviceValues(device)) fail(`Row ${rowNumber} has incomplete required device information.`);
  const placementError = validatePlacement(placements.neighbours(device), device, null);
  if (placementError) fail(`Row ${rowNumber}: ${placementError}`);
  placements.add(device, rack.devices.length);
  if (device.category === 'bladeChassis') chassis.add(device);
  rack.devices.push(device);
}

// A number member read back for the checks: an infinite value such as 1e999 is stored
// as its text but is still a number, which the placement check then refuses.
function isNonZeroNumber(value) {
  const number = typeof value === 'number' ? value : numberOf(value);
  return !Number.isNaN(number) && number !== 0;
}

function hasRequiredDeviceValues(device) {
  if (device.manufacturer === '' || device.model === '') return false;
  if (!isNonZeroNumber(device.depthMM)) return false;
  if (device.mountingStyle === 'zeroU') return true;
  return isNonZeroNumber(device.heightU) && isNonZeroNumber(device.startU);
}

function deviceAudit(reader, device, status) {
  // Files from before the observed power columns read as matching power.
  const power = (heading, field) => (reader.has(heading) ? reader.text(heading) : device[field]);
  const audit = {
    status,
    observedAssetTag: reader.text('Observed Asset Tag'),
    observedSerialNumber: reader.text('Observed Serial Number'),
    observedHostname: reader.text('Observed Hostname'),
    observedManufacturer: reader.text('Observed Manufacturer'),
    observedModel: reader.text('Observed Model'),
    observedStartU: storedNumber(reader.text('Observed Start U'), null),
    observedPowerAPDU: power('Observed Power A PDU', 'powerAPDU'),
    observedPowerAOutlet: power('Observed Power A Outlet', 'powerAOutlet'),
    observedPowerACableLabel: power('Observed Power A Cable Label', 'powerACableLabel'),
    observedPowerASupplySource: power('Observed Power A Supply Source', 'powerASupplySource'),
    observedPowerBPDU: power('Observed Power B PDU', 'powerBPDU'),
    observedPowerBOutlet: power('Observed Power B Outlet', 'powerBOutlet'),
    observedPowerBCableLabel: power('Observed Power B Cable Label', 'powerBCableLabel'),
    observedPowerBSupplySource: power('Observed Power B Supply Source', 'powerBSupplySource'),
    missingFields: [],
    notes: reader.text('Audit Notes'),
    auditedAt: reader.text('Audited At'),
  };
  return completedAudit(reader, device, audit, false);
}

function bladeAudit(reader, blade, status) {
  const audit = {
    status,
    observedSlot: reader.has('Observed Blade Slot') ? reader.text('Observed Blade Slot') : blade.slot,
    observedAssetTag: reader.text('Observed Asset Tag'),
    observedSerialNumber: reader.text('Observed Serial Number'),
    observedHostname: reader.text('Observed Hostname'),
    observedManufacturer: reader.text('Observed Manufacturer'),
    observedModel: reader.text('Observed Model'),
    missingFields: [],
    notes: reader.text('Audit Notes'),
    auditedAt: reader.text('Audited At'),
  };
  return completedAudit(reader, blade, audit, true);
}

// Decodes the audit's missing fields and, for a "difference", computes its
// differences again; the audit is its own observed set.
function completedAudit(reader, record, audit, blade) {
  const missingCell = reader.has('Observed Missing Fields') ? reader.text('Observed Missing Fields') : null;
  audit.missingFields = decodedMissingFields(record, audit, audit.status, missingCell, blade);
  if (audit.status === 'difference') {
    audit.differences = blade ? bladeAuditDifferencesFor(record, audit) : auditDifferencesFor(record, audit);
  }
  return audit;
}

// The blade chassis of one rack, in row order, found by asset tag (ignoring case), by
// start unit, or by both: each key remembers the first chassis imported with it.
class ChassisIndex {
  constructor() {
    this.byTag = new Map();
    this.byStart = new Map();
    this.byBoth = new Map();
  }

  add(device) {
    const tag = lowerCase(device.assetTag);
    const start = Number(device.startU);
    for (const [index, key] of [[this.byTag, tag], [this.byStart, start], [this.byBoth, `${start} ${tag}`]]) {
      if (!index.has(key)) index.set(key, device);
    }
  }

  /** The first chassis with the parent asset tag and start unit, whichever of them is given. */
  find(parentTag, parentStart) {
    const tag = lowerCase(parentTag);
    const start = numberOf(parentStart);
    if (parentStart === '') return this.byTag.get(tag);
    // A start that is not a number matches no chassis.
    if (Number.isNaN(start)) return undefined;
    return parentTag === '' ? this.byStart.get(start) : this.byBoth.get(`${start} ${tag}`);
  }
}

function importBlade(reader, rowNumber, { chassis: chassisIndex }, bladeSlots) {
  const parentTag = reader.text('Parent Chassis Asset Tag');
  const parentStart = reader.text('Parent Chassis Start U');
  if (parentTag === '' && parentStart === '') fail(`Row ${rowNumber} does not identify its parent blade chassis.`);
  const chassis = chassisIndex.find(parentTag, parentStart);
  if (chassis === undefined) fail(`Row ${rowNumber} refers to a blade chassis that has not been imported yet.`);

  const blade = normaliseBlade({
    id: createId('blade'),
    slot: reader.text('Blade Slot'),
    assetTag: reader.text('Asset Tag'),
    serialNumber: reader.text('Serial Number'),
    hostname: reader.text('Hostname'),
    manufacturer: reader.text('Manufacturer'),
    model: reader.text('Model'),
    notes: reader.text('Item Notes'),
  });
  const status = reader.text('Audit Status');
  if (status !== '') blade.audit = bladeAudit(reader, blade, status);

  const blades = chassis.blades ?? [];
  const bladeError = checkedBladeSlot(bladeSlots, chassis, blades, blade);
  if (bladeError) fail(`Row ${rowNumber}: ${bladeError}`);
  blades.push(blade);
  chassis.blades = blades;
}

// The chassis's blades were valid before this one, so only a blank or repeated slot
// can fail; the full check runs only then, to give its exact message. This keeps a
// chassis with thousands of blade rows linear.
function checkedBladeSlot(bladeSlots, chassis, blades, blade) {
  let slots = bladeSlots.get(chassis);
  if (slots === undefined) {
    slots = new Set();
    bladeSlots.set(chassis, slots);
  }
  const key = lowerCase(blade.slot);
  if (blade.slot !== '' && !slots.has(key)) {
    slots.add(key);
    return '';
  }
  return validateBladeInventory([...blades, blade]);
}

// ---- Placement neighbours ----

// The placement check scans every device of the rack, which would make a rack of many
// thousands of devices quadratic. Each candidate is therefore checked against a copy of
// its rack holding, in stored order, only the devices that could overlap it: those on
// its face whose span reaches into its own. Rack-mounted devices already placed on a face
// never overlap each other, so they are kept sorted by start unit and found by a binary
// search. 0U devices are left out: the check never weighs them, whatever units they carry.
class RackPlacements {
  constructor(rack) {
    this.faces = { Front: new FacePlacements(), Rear: new FacePlacements() };
    // The rack as the placement check sees it; its devices are set for each candidate.
    this.view = { ...rack };
  }

  neighbours(candidate) {
    const start = Number(candidate.startU);
    const end = start + Number(candidate.heightU) - 1;
    this.view.devices = this.faces[normalisedSide(candidate.side)].overlapping(start, end);
    return this.view;
  }

  add(device, order) {
    this.faces[normalisedSide(device.side)].add(device, order);
  }
}

class FacePlacements {
  constructor() {
    this.placed = new SortedSpans(); // rack-mounted devices
  }

  add(device, order) {
    if (device.mountingStyle === 'zeroU') return;
    const start = Number(device.startU);
    this.placed.insert({ start, end: start + Number(device.heightU) - 1, order, device });
  }

  overlapping(start, end) {
    // A candidate without whole, ordered units is refused before any device is looked at.
    if (!Number.isInteger(start) || !Number.isInteger(end) || end < start) return [];
    const found = this.placed.meeting(start, end);
    if (found.length < 2) return found.map((entry) => entry.device);
    return found.sort((a, b) => a.order - b.order).map((entry) => entry.device);
  }
}

// Spans that never overlap, sorted by start, in runs of at most 2 * CHUNK entries, so
// an insertion anywhere moves a short run rather than the whole list.
const CHUNK = 512;

class SortedSpans {
  constructor() {
    this.chunks = [[]];
  }

  // The last run whose first span starts at or below the unit (the first run if none).
  chunkFor(unit) {
    const { chunks } = this;
    return Math.max(0, lastAtOrBelow(chunks.length, (i) => (chunks[i].length > 0 ? chunks[i][0].start : -Infinity), unit));
  }

  insert(span) {
    const index = this.chunkFor(span.start);
    const chunk = this.chunks[index];
    chunk.splice(lastAtOrBelow(chunk.length, (i) => chunk[i].start, span.start) + 1, 0, span);
    if (chunk.length > 2 * CHUNK) this.chunks.splice(index + 1, 0, chunk.splice(CHUNK));
  }

  // Every span that meets start..end. Walking down from the last span that starts at or
  // below the end, the spans end lower and lower, so the walk stops at the first one
  // that ends below the start.
  meeting(start, end) {
    const found = [];
    for (let c = this.chunkFor(end); c >= 0; c -= 1) {
      const chunk = this.chunks[c];
      for (let i = lastAtOrBelow(chunk.length, (j) => chunk[j].start, end); i >= 0; i -= 1) {
        if (chunk[i].end < start) return found;
        found.push(chunk[i]);
      }
    }
    return found;
  }
}

// The last of `count` ascending positions whose start, given by `startAt`, is at or
// below the unit; -1 when there is none.
function lastAtOrBelow(count, startAt, unit) {
  let low = 0;
  let high = count;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (startAt(middle) <= unit) low = middle + 1;
    else high = middle;
  }
  return low - 1;
}

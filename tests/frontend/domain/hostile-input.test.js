// Whatever text is imported, the import ends in racks or in one of its own messages:
// never another exception, never a hang.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CSV_HEADERS, importRackCSV, racksToCSV } from '../../../src/frontend/domain/inventory-csv.js';
import { parseCSV } from '../../../src/frontend/domain/csv.js';
import { generateWorkspace } from '../../../tools/generate-workspace.mjs';

const IMPORT_MESSAGES = [
  /^The CSV file is empty\.$/,
  /^Missing required headings: (Record Type|Rack Name|Rack Units|Cabinet Depth mm)(, (Rack Name|Rack Units|Cabinet Depth mm))*\.( The columns seem to be separated by semicolons: [^]+)?$/,
  /^Row \d+ has incomplete rack information\.$/,
  /^Row \d+ has a rack height that is not a whole number\.$/,
  /^Row \d+ has a rack taller than 100U\.$/,
  /^Row \d+ does not identify its parent blade chassis\.$/,
  /^Row \d+ refers to a blade chassis that has not been imported yet\.$/,
  /^Row \d+ has incomplete required device information\.$/,
  /^Row \d+: Blade \d+ requires a slot or bay\.$/,
  /^Row \d+: Blade slot [^]+ is already occupied\.$/,
  /^Row \d+: Vertical 0U mounting is available for PDUs and power strips\.$/,
  /^Row \d+: Choose the left or right side rail for this 0U PDU\.$/,
  /^Row \d+: Start U and height must be whole numbers greater than zero\.$/,
  /^Row \d+: The device would extend beyond U[^]*\.$/,
  /^Row \d+: This position overlaps [^]* at U[^]*\.$/,
];

// Imports the text and says how it ended; anything but racks or a known message fails.
function outcome(text, label) {
  let racks;
  try {
    racks = importRackCSV(text);
  } catch (error) {
    assert.ok(error instanceof Error, `${label}: threw a non-error ${String(error)}`);
    assert.ok(IMPORT_MESSAGES.some((pattern) => pattern.test(error.message)), `${label}: unexpected failure ${error.stack}`);
    return 'refused';
  }
  assert.ok(Array.isArray(racks), `${label}: result is not a list`);
  for (const rack of racks) assert.ok(Array.isArray(rack.devices) && typeof rack.name === 'string', `${label}: malformed rack`);
  return 'imported';
}

function seededRandom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), a | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const PIECES = ['"', '""', ',', '\n', '\r\n', '\r', '\ufeff', '\u0000', ' ', 'Blade', 'Rack', 'Device', 'Vertical 0U', '-1', '0', '1e999',
  'NaN', '\ud800', '🙂', ';', 'observedAssetTag;', 'bladeChassis', 'pdu', ',,,,,,,,,,', '"a,b"'];

function mutate(random, text) {
  const at = () => Math.floor(random() * (text.length + 1));
  const start = at();
  const end = Math.min(text.length, start + Math.floor(random() * 200));
  switch (Math.floor(random() * 6)) {
    case 0: return text.slice(0, start) + text.slice(end);
    case 1: return text.slice(0, start) + PIECES[Math.floor(random() * PIECES.length)] + text.slice(start);
    case 2: return text.slice(0, end) + text.slice(start, end) + text.slice(end);
    case 3: return text.slice(0, start);
    case 4: {
      const lines = text.split('\n');
      const i = Math.floor(random() * lines.length);
      const j = Math.floor(random() * lines.length);
      [lines[i], lines[j]] = [lines[j], lines[i]];
      return lines.join('\n');
    }
    default: return text.slice(0, start) + String.fromCharCode(Math.floor(random() * 0x10000)) + text.slice(end);
  }
}

function noise(random, length) {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i += 1) bytes[i] = Math.floor(random() * 256);
  return random() < 0.5 ? new TextDecoder().decode(bytes) : String.fromCharCode(...bytes);
}

test('mutated inventories and binary noise end in racks or an import message', { timeout: 60_000 }, () => {
  const random = seededRandom(20260928);
  const valid = racksToCSV(generateWorkspace({ racks: 3, devices: 14, seed: 5 }).racks);
  assert.equal(outcome(valid, 'valid file'), 'imported');
  const ends = { imported: 0, refused: 0 };
  const deadline = Date.now() + 3000;
  // At least 50 rounds, then more while time allows.
  for (let round = 0; round < 400 && (round < 50 || Date.now() < deadline); round += 1) {
    let text = valid;
    const mutations = 1 + Math.floor(random() * 8);
    for (let m = 0; m < mutations; m += 1) text = mutate(random, text);
    ends[outcome(text, `mutation round ${round}`)] += 1;
    ends[outcome(noise(random, 1 + Math.floor(random() * 4000)), `noise round ${round}`)] += 1;
  }
  // Both ends must occur, or the mutations are not reaching the row checks.
  assert.ok(ends.imported > 0 && ends.refused > 0, JSON.stringify(ends));
});

test('extreme shapes end in racks or an import message', { timeout: 60_000 }, () => {
  const heading = `${CSV_HEADERS.join(',')}\r\n`;
  const row = 'Device,R1,42,1200,,,,,A-1,,,server,Dell,R660,,,1,1,Front';
  const bigCell = 'x'.repeat(50 * 1024 * 1024);
  const cases = [
    ['a 50 MB single cell', bigCell],
    ['a 50 MB quoted cell in a data row', `${heading}Device,"${bigCell}",42,1200\r\n`],
    ['an unterminated quote in the heading row', `"${heading}${row}\r\n`],
    ['an unterminated quote in a data row', `${heading}Device,"R1,42,1200\r\n${row}\r\n`],
    ['a lone quote', '"'],
    ['quotes toggled a million times in one cell', `${heading}${row},"${'a"b"'.repeat(1_000_000)}\r\n`],
    ['ten thousand columns', `${heading.trimEnd()}${',extra'.repeat(10_000)}\r\n${row}${',v'.repeat(10_000)}\r\n`],
    ['ten thousand headings only', `${Array.from({ length: 10_000 }, (_, i) => `H${i}`).join(',')}\r\n`],
    ['a million empty cells', `${heading}${','.repeat(1_000_000)}\r\n`],
    ['a million blank lines', `${heading}${'\r\n'.repeat(1_000_000)}`],
    ['carriage returns only', '\r'.repeat(100_000)],
    ['NUL characters', '\u0000'.repeat(100_000)],
    ['lone surrogates', '\ud800\udfff\udc00,'.repeat(10_000)],
  ];
  for (const [label, text] of cases) {
    assert.doesNotThrow(() => parseCSV(text), label);
    outcome(text, label);
  }
});

test('a chassis with twenty thousand blades imports whole; a rack of a hundred thousand units is refused', { timeout: 60_000 }, () => {
  const heading = `${CSV_HEADERS.join(',')}\r\n`;
  const blank = (count) => ','.repeat(count);
  const rack = 'R1,42,1200';
  const chassisRow = `Device,${rack},${blank(4)}CH-1,,,bladeChassis,HPE,Frame,,,10,1,Front,Rack mounted,${blank(4)}900\r\n`;
  const bladeRows = Array.from({ length: 20_000 }, (_, i) => `Blade,${rack},${blank(4)}B-${i},,,blade,HPE,480,,,,,,,,CH-1,1,S${i}\r\n`).join('');
  const [imported] = importRackCSV(heading + chassisRow + bladeRows);
  assert.equal(imported.devices[0].blades.length, 20_000);
  assert.equal(imported.devices.length, 1);
  // Such a rack could be neither counted nor drawn; it is refused before any device row is read.
  const tallRack = 'R2,100000,1200';
  const deviceRows = Array.from({ length: 20_000 }, (_, i) => `Device,${tallRack},${blank(4)}D-${i},,,server,Dell,R660,,,1,${90_000 - i},Front,Rack mounted,${blank(4)}700\r\n`).join('');
  assert.throws(() => importRackCSV(heading + deviceRows), { message: 'Row 2 has a rack taller than 100U.' });
});

// Awkward racks for the printed sheets: full and very tall racks, a blade chassis, strips on
// both rails, a very long note and right-to-left names; and reading a PDF back.
import { execFileSync } from 'node:child_process';
import { rack, device } from './workspace-fixtures.mjs';

function filled(prefix, units, side, heights) {
  const devices = [];
  let start = 1;
  let index = 0;
  while (start <= units) {
    const height = Math.min(heights[index % heights.length], units - start + 1);
    devices.push(device({
      id: `${prefix}-${side}-${start}`,
      assetTag: `${prefix}-${side[0]}${String(start).padStart(2, '0')}`,
      hostname: `${prefix.toLowerCase()}-${side[0].toLowerCase()}${start}.example.net`,
      manufacturer: 'Maker',
      model: `Model ${height}U`,
      serialNumber: `SN-${prefix}-${side[0]}${start}`,
      heightU: height,
      startU: start,
      side,
      powerAPDU: 'PDU-A', powerAOutlet: String(start), powerACableLabel: `CA-${start}`,
      powerBPDU: 'PDU-B', powerBOutlet: String(start),
    }));
    start += height;
    index += 1;
  }
  return devices;
}

function strip(id, rail, side, assetTag) {
  return device({
    id, assetTag, category: 'pdu', mountingStyle: 'zeroU', railPosition: rail, side, heightU: 0, startU: 0,
    manufacturer: 'Strip maker', model: 'Vertical PDU 24 outlets',
  });
}

// The serial numbers as the device table lists them: from the top of the rack down.
function serialsTopDown(devices) {
  return devices.map((entry, index) => ({ entry, index }))
    .sort((a, b) => b.entry.startU - a.entry.startU || a.index - b.index)
    .map(({ entry }) => entry.serialNumber);
}

const FULL_48 = [...filled('F48', 48, 'Front', [1, 2, 1, 4]), ...filled('R48', 48, 'Rear', [2, 1])];

const LONG_NOTE = Array.from({ length: 60 }, (_, index) => `Note part ${index + 1}: the cage key is at the desk.`)
  .join(' ').slice(0, 3000);

/** Each awkward rack with the texts its sheet must show, in reading order. */
export const AWKWARD_RACKS = [
  {
    name: 'full 48U rack',
    rack: rack({
      id: 'rack-full48', name: 'DH1-FULL-48', units: 48,
      devices: FULL_48,
    }),
    texts: ['DH1-FULL-48', 'Front elevation', 'Rear elevation', 'Devices', ...serialsTopDown(FULL_48)],
  },
  {
    name: '60U rack',
    rack: rack({
      id: 'rack-tall60', name: 'DH1-TALL-60', units: 60,
      devices: [
        device({ id: 't-top', assetTag: 'TOP-60', hostname: 'top.example.net', startU: 60, heightU: 1 }),
        device({ id: 't-low', assetTag: 'LOW-01', hostname: 'low.example.net', startU: 1, heightU: 2 }),
      ],
    }),
    texts: ['DH1-TALL-60', 'Front elevation', '60', 'TOP-60', 'LOW-01', '1', 'Devices', 'TOP-60', 'LOW-01'],
  },
  {
    name: 'blade chassis',
    rack: rack({
      id: 'rack-blades', name: 'DH1-BLADES',
      devices: [device({
        id: 'chassis', assetTag: 'CHASSIS-01', category: 'bladeChassis', heightU: 10, startU: 20, model: 'Frame 12000',
        blades: Array.from({ length: 12 }, (_, index) => ({
          id: `b${index + 1}`, slot: String(index + 1), assetTag: `BLADE-${String(index + 1).padStart(2, '0')}`,
          hostname: `esx-${index + 1}`, manufacturer: 'Maker', model: 'Blade 480', serialNumber: `BSN-${index + 1}`,
        })),
      })],
    }),
    texts: ['CHASSIS-01', '1: BLADE-01', 'BLADE-12', 'Slot 12', 'BSN-12'],
    drawn: { '[data-face="Front"] .sheet-block': 1, '.sheet-blade': 12 },
  },
  {
    name: 'two 0U strips a side',
    rack: rack({
      id: 'rack-strips', name: 'DH1-STRIPS',
      devices: [
        strip('s1', 'Left', 'Front', 'PDU-LA'), strip('s2', 'Left', 'Front', 'PDU-LB'),
        strip('s3', 'Right', 'Front', 'PDU-RA'), strip('s4', 'Right', 'Front', 'PDU-RB'),
        strip('s5', 'Left', 'Rear', 'PDU-REAR-L'),
        device({ id: 'srv', assetTag: 'SRV-STRIPS', startU: 10 }),
      ],
    }),
    texts: ['DH1-STRIPS', 'Devices', 'SRV-STRIPS', 'PDU-LA', 'PDU-LB', 'PDU-RA', 'PDU-RB', 'PDU-REAR-L'],
    drawn: {
      '[data-face="Front"] .sheet-strips-left .sheet-strip': 2,
      '[data-face="Front"] .sheet-strips-right .sheet-strip': 2,
      '[data-face="Rear"] .sheet-strips-left .sheet-strip': 1,
      '[data-face="Front"] .sheet-block': 1,
    },
  },
  {
    name: '3,000-character note',
    rack: rack({ id: 'rack-note', name: 'DH1-NOTE', notes: LONG_NOTE, devices: [device({ id: 'n1', assetTag: 'NOTE-SRV' })] }),
    texts: ['DH1-NOTE', 'Note part 1:', 'continue in full', 'NOTE-SRV', 'Rack notes', 'Note part 50:'],
  },
  {
    name: 'right-to-left names',
    rack: rack({
      id: 'rack-rtl', name: 'خزانة-٠١',
      devices: [device({ id: 'r1', assetTag: 'RTL-01', hostname: 'שרת-ראשי', manufacturer: 'صانع', model: 'طراز 7', startU: 5 })],
    }),
    texts: ['خزانة', 'Front elevation', 'Rear elevation', 'Devices', 'RTL-01', 'ראשי', 'طراز'],
  },
];

export function workspaceOf(racks) {
  return { racks };
}

/** The text of a PDF in the order it was drawn (pdftotext -raw), pages split at form feeds. */
export function pdfPages(file) {
  const text = execFileSync('pdftotext', ['-raw', file, '-'], { encoding: 'utf8' });
  return text.split('\f').slice(0, -1);
}

export function pdfPageCount(file) {
  const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  return Number(/^Pages:\s+(\d+)/m.exec(info)[1]);
}

/** pdfinfo's page size in millimetres, rounded. */
export function pdfPageSizeMM(file) {
  const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  const [, width, height] = /^Page size:\s+([\d.]+) x ([\d.]+) pts/m.exec(info);
  return { width: Math.round((width * 25.4) / 72), height: Math.round((height * 25.4) / 72) };
}

/** Each font of the PDF with whether it is embedded, as pdffonts lists them. */
export function pdfFonts(file) {
  const lines = execFileSync('pdffonts', [file], { encoding: 'utf8' }).split('\n').slice(2).filter(Boolean);
  return lines.map((line) => {
    const columns = line.trim().split(/\s+/);
    // name, type words…, encoding, emb, sub, uni, object, id
    return { name: columns[0], embedded: columns[columns.length - 5] === 'yes' };
  });
}

/** Empty when every text is in `text` in the order given, else what is missing where. */
export function orderFault(text, texts) {
  let from = 0;
  for (const wanted of texts) {
    const at = text.indexOf(wanted, from);
    if (at < 0) return `"${wanted}" missing after position ${from}`;
    from = at + wanted.length;
  }
  return '';
}

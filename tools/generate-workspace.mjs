#!/usr/bin/env node
// Builds realistic Workspaces for benchmarks and load tests: N racks of M devices,
// every device fed from both power feeds, three in four audited, a blade chassis in
// every eighth rack and a pair of rear 0U PDUs in every rack that has room for them.
//
//   node tools/generate-workspace.mjs --racks 2500 --devices 40 [--seed 7] [--audited 75] > ws.json
//
// --audited is the share of devices and blades with an audit result, in per cent.
//
// The same seed always gives the same racks, devices and audits; identifiers are
// random UUIDs as the application makes them.
import { pathToFileURL } from 'node:url';
import { randomUUID } from 'node:crypto';

const RACK_UNITS = 48;
const MAKES = [
  { category: 'server', manufacturer: 'Dell', model: 'PowerEdge R660', heightU: 1, depthMM: 772, weightKG: 21.2, psus: 2, watts: 1400 },
  { category: 'server', manufacturer: 'HPE', model: 'ProLiant DL380 Gen11', heightU: 2, depthMM: 727, weightKG: 23.6, psus: 2, watts: 1600 },
  { category: 'server', manufacturer: 'Lenovo', model: 'ThinkSystem SR650 V3', heightU: 2, depthMM: 764, weightKG: 25.5, psus: 2, watts: 1800 },
  { category: 'networkSwitch', manufacturer: 'Cisco', model: 'Nexus 93180YC-FX', heightU: 1, depthMM: 560, weightKG: 8.3, psus: 2, watts: 650 },
  { category: 'networkSwitch', manufacturer: 'Arista', model: '7050SX3-48YC8', heightU: 1, depthMM: 490, weightKG: 9.1, psus: 2, watts: 480 },
  { category: 'storage', manufacturer: 'NetApp', model: 'AFF A400', heightU: 2, depthMM: 610, weightKG: 30.1, psus: 2, watts: 1100 },
  { category: 'networkAppliance', manufacturer: 'Fortinet', model: 'FortiGate 1800F', heightU: 2, depthMM: 520, weightKG: 14, psus: 2, watts: 700 },
];
const CHASSIS = { category: 'bladeChassis', manufacturer: 'HPE', model: 'Synergy 12000 Frame', heightU: 10, depthMM: 900, weightKG: 200, psus: 6, watts: 9000 };
const BLADE_MODEL = { manufacturer: 'HPE', model: 'Synergy 480 Gen11' };
const DEVICE_NOTES = ['', '', 'Rear cabling, label both ends', 'Replaced fan module 2025-11', 'Access: "hot aisle" door, key 14'];
const STATUSES = ['matched', 'matched', 'difference', 'partial', 'notFound'];

// Small, fast, seedable generator (mulberry32).
function seededRandom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const id = (prefix) => `${prefix}-${randomUUID()}`;
const pad = (n, width) => String(n).padStart(width, '0');
const pick = (random, list) => list[Math.floor(random() * list.length)];

function stamp(base, minutes) {
  return new Date(base + minutes * 60000).toISOString();
}

function feedFields(rackName, outlet) {
  return {
    powerAPDU: `${rackName}-PDU-A`,
    powerAOutlet: pad(outlet, 2),
    powerACableLabel: `${rackName}-A-${pad(outlet, 3)}`,
    powerASupplySource: `Busway A tap-off ${pad(1 + (outlet % 6), 2)}`,
    powerBPDU: `${rackName}-PDU-B`,
    powerBOutlet: pad(outlet, 2),
    powerBCableLabel: `${rackName}-B-${pad(outlet, 3)}`,
    powerBSupplySource: `Busway B tap-off ${pad(1 + (outlet % 6), 2)}`,
  };
}

// An audit as the audit view records it: observed values beside the expected ones.
function deviceAudit(device, status, auditedAt) {
  const seen = (value) => (status === 'notFound' ? '' : value);
  const audit = {
    status,
    differences: [],
    observedAssetTag: seen(device.assetTag.toLowerCase()),
    observedSerialNumber: seen(device.serialNumber),
    observedHostname: seen(device.hostname),
    observedManufacturer: seen(device.manufacturer),
    observedModel: seen(device.model),
    observedStartU: status === 'notFound' ? null : device.startU,
  };
  for (const key of ['PDU', 'Outlet', 'CableLabel', 'SupplySource']) {
    audit[`observedPowerA${key}`] = seen(device[`powerA${key}`]);
    audit[`observedPowerB${key}`] = seen(device[`powerB${key}`]);
  }
  audit.missingFields = [];
  if (status === 'difference') {
    audit.observedSerialNumber = `${device.serialNumber}-X`;
    audit.differences = ['Serial number'];
    if (device.hostname) {
      audit.observedHostname = '';
      audit.missingFields = ['observedHostname'];
      audit.differences.push('Hostname');
    }
  } else if (status === 'partial') {
    audit.observedSerialNumber = '';
  }
  audit.notes = status === 'notFound' ? 'Not in rack, ask the site team' : '';
  audit.auditedAt = auditedAt;
  return audit;
}

function bladeAudit(blade, status, auditedAt) {
  const serials = { difference: 'SER-UNKNOWN', partial: '' };
  return {
    status,
    differences: status === 'difference' ? ['Serial number'] : [],
    observedSlot: blade.slot,
    observedAssetTag: blade.assetTag,
    observedSerialNumber: serials[status] ?? blade.serialNumber,
    observedHostname: blade.hostname,
    observedManufacturer: blade.manufacturer,
    observedModel: blade.model,
    missingFields: [],
    notes: '',
    auditedAt,
  };
}

function makeBlades(random, rackName, count, auditedAt, audited) {
  const blades = [];
  for (let b = 1; b <= count; b += 1) {
    const blade = {
      id: id('blade'),
      slot: String(b),
      assetTag: `${rackName}-BL-${pad(b, 2)}`,
      serialNumber: `BSN${Math.floor(random() * 1e9)}`,
      hostname: `${rackName.toLowerCase()}-esx-${pad(b, 2)}`,
      ...BLADE_MODEL,
      notes: b === 1 ? 'Boot from SAN' : '',
    };
    if (random() < audited) blade.audit = bladeAudit(blade, pick(random, STATUSES.slice(0, 4)), auditedAt);
    blades.push(blade);
  }
  return blades;
}

function makePDU(rackName, feed, railPosition) {
  return {
    id: id('device'),
    assetTag: `${rackName}-PDU-${feed}`,
    serialNumber: `PDU${rackName.replace(/\W/g, '')}${feed}`,
    hostname: '',
    category: 'pdu',
    manufacturer: 'APC',
    model: 'Rack PDU 2G',
    productNumber: 'AP8858',
    partNumber: '',
    mountingStyle: 'zeroU',
    railPosition,
    side: 'Rear',
    heightU: 0,
    startU: 0,
    depthMM: 80,
    weightKG: 5.5,
    // The rating of a three-phase 32 A strip at 230 V.
    maximumPowerWatts: 22000,
    numberOfPSUs: null,
    specSourceTitle: '',
    specSourceURL: '',
    notes: `Rear vertical 0U PDU, feed ${feed}`,
    ...feedFields(rackName, feed === 'A' ? 1 : 2),
    blades: [],
  };
}

function makeDevice(random, rackName, index, make, side, startU) {
  const tag = `${rackName}-${pad(index, 3)}`;
  return {
    id: id('device'),
    assetTag: tag,
    serialNumber: `SN${Math.floor(random() * 1e10)}`,
    hostname: `${rackName.toLowerCase()}-${make.category === 'server' ? 'srv' : 'net'}-${pad(index, 3)}`,
    category: make.category,
    manufacturer: make.manufacturer,
    model: make.model,
    productNumber: `P${pad(Math.floor(random() * 1e5), 5)}-B21`,
    partNumber: random() < 0.5 ? '' : `PN-${pad(index, 4)}`,
    mountingStyle: 'rack',
    railPosition: 'Left',
    side,
    heightU: make.heightU,
    startU,
    depthMM: make.depthMM,
    weightKG: make.weightKG,
    maximumPowerWatts: make.watts,
    numberOfPSUs: make.psus,
    specSourceTitle: `${make.manufacturer} ${make.model} specification`,
    specSourceURL: `https://example.com/spec/${encodeURIComponent(make.model)}`,
    notes: pick(random, DEVICE_NOTES),
    ...feedFields(rackName, 3 + index),
    blades: [],
  };
}

// Places `deviceCount` devices: two rear 0U PDUs when there is more than one device,
// then rack-mounted equipment bottom up on the front face and, when that is full,
// on the rear face; a device that fits on neither face is stood in by another 0U PDU.
function makeRack(random, rackIndex, deviceCount, base, audited) {
  const name = `DH${1 + Math.floor(rackIndex / 500)}-R${pad(rackIndex + 1, 4)}`;
  const auditedAt = stamp(base, rackIndex);
  const devices = [];
  if (deviceCount > 1) devices.push(makePDU(name, 'A', 'Left'), makePDU(name, 'B', 'Right'));
  const next = { Front: 1, Rear: 1 };
  let wantsChassis = rackIndex % 8 === 0 && deviceCount > 12;
  for (let index = devices.length; index < deviceCount; index += 1) {
    const make = wantsChassis ? CHASSIS : pick(random, MAKES);
    wantsChassis = false;
    let placed = null;
    for (const height of [make.heightU, 1]) {
      const side = ['Front', 'Rear'].find((face) => next[face] + height - 1 <= RACK_UNITS);
      if (side) {
        placed = makeDevice(random, name, index, { ...make, heightU: height }, side, next[side]);
        next[side] += height;
        break;
      }
    }
    if (!placed) placed = makePDU(name, index % 2 ? 'B' : 'A', index % 2 ? 'Right' : 'Left');
    if (placed.category === 'bladeChassis') placed.blades = makeBlades(random, name, 4, auditedAt, audited);
    devices.push(placed);
  }
  for (const device of devices) {
    if (random() < audited) device.audit = deviceAudit(device, pick(random, STATUSES), auditedAt);
  }
  return {
    id: id('rack'),
    name,
    units: RACK_UNITS,
    depth: 1200,
    frontOffset: 75,
    rearOffset: 75,
    maximumWeightKG: 1500,
    notes: rackIndex % 5 === 0 ? `Hall ${1 + Math.floor(rackIndex / 500)}, row ${1 + (rackIndex % 50)}` : '',
    devices,
    updatedAt: stamp(base, rackIndex),
  };
}

export function generateWorkspace({ racks = 10, devices = 40, seed = 1, audited = 75 } = {}) {
  const random = seededRandom(seed);
  const base = Date.UTC(2026, 8, 28, 1, 0, 0);
  const list = [];
  for (let r = 0; r < racks; r += 1) list.push(makeRack(random, r, devices, base, audited / 100));
  return { racks: list };
}

function parseArguments(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    const value = Number(argv[i + 1]);
    if (!['racks', 'devices', 'seed', 'audited'].includes(key) || !Number.isInteger(value) || value < 0) {
      throw new Error(`Unknown or invalid option ${argv[i]} ${argv[i + 1] ?? ''}`.trim());
    }
    options[key] = value;
  }
  return options;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  // A reader that stops early (| head) is not an error of ours.
  process.stdout.on('error', (error) => {
    if (error.code !== 'EPIPE') throw error;
  });
  try {
    process.stdout.write(JSON.stringify(generateWorkspace(parseArguments(process.argv.slice(2)))));
    process.stdout.write('\n');
  } catch (error) {
    process.stderr.write(`${error.message}\nUsage: node tools/generate-workspace.mjs --racks N --devices M [--seed S] [--audited PERCENT]\n`);
    process.exitCode = 2;
  }
}

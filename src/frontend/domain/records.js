// Workspace records: identifiers, categories, reading rules for optional
// members, and the sample workspace shown before anything has been stored.
import { textOf } from './text.js';

/** A new opaque identifier: the prefix, a hyphen and a random UUID. */
export function createId(prefix = 'id') {
  const cryptoApi = globalThis.crypto;
  if (cryptoApi && typeof cryptoApi.randomUUID === 'function') {
    return `${prefix}-${cryptoApi.randomUUID()}`;
  }
  // Pages served outside a secure context have no randomUUID.
  return `${prefix}-${Date.now()}-${Math.random().toString(16).slice(2)}`;
}

export const CATALOGUE_CATEGORIES = Object.freeze([
  Object.freeze({ value: 'server', label: 'Server' }),
  Object.freeze({ value: 'networkSwitch', label: 'Network switch' }),
  Object.freeze({ value: 'storage', label: 'Storage' }),
  Object.freeze({ value: 'bladeChassis', label: 'Blade / modular chassis' }),
  Object.freeze({ value: 'networkAppliance', label: 'Network appliance' }),
  Object.freeze({ value: 'pdu', label: 'PDU / power strip' }),
  Object.freeze({ value: 'other', label: 'Other' }),
]);

export const CATEGORY_KEYS = Object.freeze(CATALOGUE_CATEGORIES.map((category) => category.value));

const LABEL_BY_CATEGORY = new Map(CATALOGUE_CATEGORIES.map((c) => [c.value, c.label]));

/** The label of a category key; an unknown key (kept from an import) shows as written. */
export function categoryLabel(key) {
  return LABEL_BY_CATEGORY.get(key) ?? textOf(key);
}

/** A device's category, "other" when it has none. */
export function categoryOf(device) {
  const category = textOf(device?.category);
  return category === '' ? 'other' : category;
}

/** True for a vertical 0U device; any other mounting style is rack-mounted. */
export function isZeroU(device) {
  return device?.mountingStyle === 'zeroU';
}

/** The side rail shown for a device, "Left" when none is stored. */
export function railPositionOf(device) {
  const rail = textOf(device?.railPosition);
  return rail === '' ? 'Left' : rail;
}

/** A stored number read for arithmetic: absent, empty or not a number reads as 0. */
export function numberOrZero(value) {
  if (value === undefined || value === null || value === '') return 0;
  const number = Number(value);
  return Number.isFinite(number) ? number : 0;
}

// The tallest racks made are about 60U. A height far beyond is a typing or file error,
// and a rack of millions of units could be neither counted nor drawn.
export const MAX_RACK_UNITS = 100;

export const AUDIT_STATUSES = Object.freeze(['matched', 'difference', 'partial', 'notFound']);

/** The status of an AuditResult, or "pending" when there is none or it is not one of the four. */
export function auditStatusOf(audit) {
  const status = audit?.status;
  return AUDIT_STATUSES.includes(status) ? status : 'pending';
}

function sampleDevices() {
  return [
    {
      id: 'dev-01', assetTag: 'CORE-SW-01', hostname: 'lab-core-01', manufacturer: 'Cisco',
      model: 'Nexus 5596UP', category: 'networkSwitch', heightU: 2, startU: 39, depthMM: 762,
      side: 'Front', notes: 'Example core switch',
      powerAPDU: 'PDU-A', powerAOutlet: '08', powerACableLabel: 'LAB-A-008', powerASupplySource: 'Busway A tap-off 01',
      powerBPDU: 'PDU-B', powerBOutlet: '08', powerBCableLabel: 'LAB-B-008', powerBSupplySource: 'Busway B tap-off 01',
    },
    {
      id: 'dev-02', assetTag: 'SRV-001', hostname: 'lab-esx-01', manufacturer: 'Dell',
      model: 'PowerEdge R660', category: 'server', heightU: 1, startU: 21, depthMM: 772,
      side: 'Front', notes: 'Example device record',
    },
    {
      id: 'dev-03', assetTag: 'SRV-002', hostname: 'lab-esx-02', manufacturer: 'HPE',
      model: 'ProLiant DL380 Gen11', category: 'server', heightU: 2, startU: 18, depthMM: 727,
      side: 'Front',
    },
    {
      id: 'dev-04', assetTag: 'PDU-B', hostname: '', manufacturer: 'APC', model: 'Rack PDU 2G',
      category: 'pdu', heightU: 0, startU: 0, depthMM: 80, side: 'Rear',
      mountingStyle: 'zeroU', railPosition: 'Right', notes: 'Example rear vertical 0U PDU',
    },
  ];
}

function isoText(time) {
  if (time === undefined || time === null) return new Date().toISOString();
  return time instanceof Date ? time.toISOString() : String(time);
}

/** The workspace used when nothing is stored yet; every call builds a fresh copy. */
export function sampleState(startedAt) {
  return {
    racks: [
      {
        id: 'rack-sample-01',
        name: 'LAB-RACK-01',
        units: 42,
        depth: 1200,
        frontOffset: 75,
        rearOffset: 75,
        notes: 'Example rack — safe to edit or delete.',
        devices: sampleDevices(),
        updatedAt: isoText(startedAt),
      },
    ],
  };
}

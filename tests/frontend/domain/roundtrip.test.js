import { test } from 'node:test';
import assert from 'node:assert/strict';
import { importRackCSV, racksToCSV, CSV_HEADERS } from '../../../src/frontend/domain/inventory-csv.js';
import { parseCSV } from '../../../src/frontend/domain/csv.js';
import { auditSummary } from '../../../src/frontend/domain/audit.js';

const AT = '2026-09-28T01:00:00.000Z';
const FEEDS = {
  powerAPDU: 'PDU-A', powerAOutlet: '12', powerACableLabel: 'CAB-A-12', powerASupplySource: 'Tap-off A7',
  powerBPDU: 'PDU-B', powerBOutlet: '08', powerBCableLabel: 'CAB-B-08', powerBSupplySource: 'Tap-off B7',
};

function observedFeeds(feeds) {
  return Object.fromEntries(Object.entries(feeds).map(([field, value]) => [`observed${field[0].toUpperCase()}${field.slice(1)}`, value]));
}

function server(fields) {
  return {
    id: `device-${fields.assetTag}`, serialNumber: '', hostname: '', category: 'server', manufacturer: 'Dell', model: 'PowerEdge R660',
    productNumber: '', partNumber: '', mountingStyle: 'rack', railPosition: 'Left', side: 'Front', heightU: 1, depthMM: 772,
    weightKG: null, maximumPowerWatts: null, numberOfPSUs: null, specSourceTitle: '', specSourceURL: '', notes: '', ...FEEDS, blades: [],
    ...fields,
  };
}

// One rack that uses every column: every kind of row, every audit status, missing
// fields, both feeds, a 0U PDU, blades, and notes that need quoting.
function workspace() {
  const matched = server({
    assetTag: 'SRV-1', serialNumber: 'SER-1', hostname: 'web-01', productNumber: 'P-1', partNumber: 'PN-1', heightU: 2, startU: 10,
    weightKG: 21.2, maximumPowerWatts: 1400, numberOfPSUs: 2, specSourceTitle: 'Dell specification',
    specSourceURL: 'https://example.com/r660?a=1&b=2', notes: 'Cabling, "A" side\r\nsecond line',
    audit: {
      status: 'matched', differences: [], observedAssetTag: 'srv-1', observedSerialNumber: 'SER-1', observedHostname: 'WEB-01',
      observedManufacturer: 'dell', observedModel: 'poweredge  r660', observedStartU: 10, ...observedFeeds(FEEDS),
      missingFields: [], notes: 'all good', auditedAt: AT,
    },
  });
  const difference = server({
    assetTag: 'SRV-2', serialNumber: 'SER-2', side: 'Rear', startU: 10,
    audit: {
      status: 'difference', differences: ['Asset tag', 'Serial number', 'Power B outlet'], observedAssetTag: '',
      observedSerialNumber: 'SER-X', observedHostname: '', observedManufacturer: 'Dell', observedModel: 'PowerEdge R660',
      observedStartU: 10, ...observedFeeds({ ...FEEDS, powerBOutlet: '09' }), missingFields: ['observedAssetTag'],
      notes: 'label missing, "see photo"', auditedAt: AT,
    },
  });
  const partial = server({
    assetTag: 'SRV-3', startU: 20,
    audit: { status: 'partial', differences: [], observedAssetTag: 'SRV-3', observedStartU: null, missingFields: [], notes: '', auditedAt: AT },
  });
  const notFound = server({ assetTag: 'SRV-4', startU: 21, audit: { status: 'notFound', differences: [], missingFields: [], notes: 'gone', auditedAt: AT } });
  const pending = server({ assetTag: 'SRV-5', startU: 22, powerBPDU: '', powerBOutlet: '', powerBCableLabel: '', powerBSupplySource: '' });
  const otherStatus = server({ assetTag: 'SRV-6', startU: 23, audit: { status: 'Pending', missingFields: [], notes: '', auditedAt: AT } });
  const chassis = server({
    assetTag: 'CH-1', category: 'bladeChassis', manufacturer: 'HPE', model: 'Synergy 12000 Frame', heightU: 10, startU: 30, depthMM: 900,
    blades: [
      {
        id: 'blade-1', slot: 'A1', assetTag: 'BLD-001', serialNumber: 'SER-001', hostname: 'esx-01', manufacturer: 'HPE',
        model: 'Synergy 480 Gen11', notes: 'boot, from SAN',
        audit: {
          status: 'difference', differences: ['Serial number'], observedSlot: 'a1', observedAssetTag: 'bld-001',
          observedSerialNumber: 'SER-999', observedHostname: 'ESX-01', observedManufacturer: 'hpe', observedModel: 'Synergy 480 Gen11',
          missingFields: [], notes: 'swapped?', auditedAt: AT,
        },
      },
      { id: 'blade-2', slot: 'A2', assetTag: 'BLD-002', serialNumber: '', hostname: '', manufacturer: 'HPE', model: 'Synergy 480 Gen11', notes: '' },
    ],
  });
  const pdu = server({
    assetTag: 'PDU-B', category: 'pdu', manufacturer: 'APC', model: 'Rack PDU 2G', mountingStyle: 'zeroU', railPosition: 'Right',
    side: 'Rear', heightU: 0, startU: 0, depthMM: 80, notes: 'Example rear vertical 0U PDU',
    audit: { status: 'matched', differences: [], observedAssetTag: 'PDU-B', observedManufacturer: 'APC', observedModel: 'Rack PDU 2G',
      observedStartU: 0, ...observedFeeds(FEEDS), missingFields: [], notes: '', auditedAt: AT },
  });
  return {
    racks: [
      { id: 'rack-1', name: 'DH1-R01', units: 42, depth: 1200, frontOffset: 75, rearOffset: 75,
        notes: 'North, row "3"\nnear the door', devices: [matched, difference, partial, notFound, pending, otherStatus, chassis, pdu], updatedAt: AT },
      { id: 'rack-2', name: 'DH1-R02', units: 48, depth: 1000, frontOffset: 0, rearOffset: 25.5, notes: '', devices: [], updatedAt: AT },
    ],
  };
}

const DEVICE_FIELDS = ['assetTag', 'serialNumber', 'hostname', 'category', 'manufacturer', 'model', 'productNumber', 'partNumber',
  'heightU', 'startU', 'side', 'depthMM', 'mountingStyle', 'railPosition', 'weightKG', 'numberOfPSUs', 'maximumPowerWatts',
  'specSourceTitle', 'specSourceURL', 'notes', ...Object.keys(FEEDS)];
const RACK_FIELDS = ['name', 'units', 'depth', 'frontOffset', 'rearOffset', 'notes'];

const pick = (record, fields) => Object.fromEntries(fields.map((field) => [field, record[field]]));
const withoutIds = (racks) => JSON.parse(JSON.stringify(racks, (key, value) => (key === 'id' || key === 'updatedAt' ? undefined : value)));

test('export, import and export again gives the same file and the same records', () => {
  const original = workspace().racks;
  const text = racksToCSV(original);
  assert.ok(parseCSV(text).every((row) => row.length === CSV_HEADERS.length));
  const imported = importRackCSV(text);
  assert.equal(racksToCSV(imported), text);

  assert.deepEqual(imported.map((rack) => pick(rack, RACK_FIELDS)), original.map((rack) => pick(rack, RACK_FIELDS)));
  const [rack] = imported;
  assert.equal(rack.devices.length, 8);
  rack.devices.forEach((device, index) => {
    const source = original[0].devices[index];
    assert.deepEqual(pick(device, DEVICE_FIELDS), pick(source, DEVICE_FIELDS), source.assetTag);
    assert.notEqual(device.id, source.id);
    assert.equal(device.audit?.status, source.audit?.status, source.assetTag);
    if (source.audit) {
      for (const member of ['missingFields', 'notes', 'auditedAt', 'observedSerialNumber', 'observedPowerBOutlet']) {
        assert.deepEqual(device.audit[member], source.audit[member] ?? '', `${source.assetTag} ${member}`);
      }
      assert.equal(device.audit.observedStartU, source.audit.observedStartU ?? null);
    }
    if (source.audit?.status === 'difference') assert.deepEqual(device.audit.differences, source.audit.differences);
  });
  const [difference] = rack.devices.filter((device) => device.assetTag === 'SRV-2');
  assert.equal(difference.powerConnections, 'PDU-A:12; PDU-B:08');
  assert.equal(difference.powerCableLabels, 'CAB-A-12; CAB-B-08');
  assert.equal(difference.pduSupplySources, 'Tap-off A7; Tap-off B7');

  const chassis = rack.devices.find((device) => device.category === 'bladeChassis');
  const blades = chassis.blades.map(({ id, ...blade }) => blade);
  const sourceBlades = original[0].devices[6].blades.map(({ id, ...blade }) => blade);
  assert.deepEqual(blades.map(({ audit, ...blade }) => blade), sourceBlades.map(({ audit, ...blade }) => blade));
  assert.deepEqual(blades[0].audit, sourceBlades[0].audit);
  assert.equal('audit' in blades[1], false);

  const pdu = rack.devices.find((device) => device.mountingStyle === 'zeroU');
  assert.deepEqual(pick(pdu, ['railPosition', 'side', 'heightU', 'startU']), { railPosition: 'Right', side: 'Rear', heightU: 0, startU: 0 });
  assert.deepEqual(auditSummary(rack), auditSummary(original[0]));
  assert.deepEqual(imported[1].devices, []);
});

test('a second cycle changes nothing further', () => {
  const once = importRackCSV(racksToCSV(workspace().racks));
  const twice = importRackCSV(racksToCSV(once));
  assert.deepEqual(withoutIds(twice), withoutIds(once));
});

test('an older difference result without a missing-field list comes back with its blanks marked missing', () => {
  const racks = workspace().racks;
  const device = racks[0].devices[1];
  device.audit = { status: 'difference', observedSerialNumber: 'SER-2', observedStartU: 10, auditedAt: AT };
  const imported = importRackCSV(racksToCSV(racks))[0].devices[1];
  assert.deepEqual(imported.audit.missingFields, ['observedAssetTag', 'observedManufacturer', 'observedModel',
    'observedPowerAPDU', 'observedPowerAOutlet', 'observedPowerACableLabel', 'observedPowerASupplySource',
    'observedPowerBPDU', 'observedPowerBOutlet', 'observedPowerBCableLabel', 'observedPowerBSupplySource']);
  assert.deepEqual(imported.audit.differences, ['Asset tag', 'Manufacturer', 'Model', 'Power A PDU', 'Power A outlet',
    'Power A cable label', 'Power A supply source', 'Power B PDU', 'Power B outlet', 'Power B cable label', 'Power B supply source']);
});

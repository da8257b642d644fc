// The importer: real definitions of the device-type library (trimmed of port lists that
// play no part) and the exact catalogue entries they become.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { gzipSync } from 'node:zlib';
import { parse } from 'yaml';
import { catalogueEntry, categoryOf, depthFromText, VERIFICATION } from '../../tools/catalogue/mapping.mjs';
import { catalogueText, importArchive } from '../../tools/import-catalogue.mjs';
import { FAMILIES, MAKERS } from '../../tools/catalogue/makers.mjs';
import { readTarEntries } from '../../tools/catalogue/tar.mjs';

const PAGE = 'https://github.com/netbox-community/devicetype-library/blob/master/device-types/';

function ports(prefix, count, extra = '') {
  return Array.from({ length: count }, (_, i) => `  - name: ${prefix}${i}\n    type: 10gbase-x-sfpp${extra}`).join('\n');
}

const DEFINITIONS = [
  {
    what: 'a server with two power ports and their draw',
    path: 'Dell/PowerEdge-R640.yaml',
    yaml: `manufacturer: Dell
model: PowerEdge R640
u_height: 1
is_full_depth: true
subdevice_role: parent
power-ports:
  - name: Power 1
    type: iec-60320-c14
    maximum_draw: 750
  - name: Power 2
    type: iec-60320-c14
    maximum_draw: 750
interfaces:
  - name: iDRAC9
    type: 1000base-t
    mgmt_only: true
module-bays:
  - name: PCIe-Gen3 1
`,
    entry: {
      modelId: 'dell-poweredge-r640', manufacturer: 'Dell', model: 'PowerEdge R640', category: 'server', family: 'PowerEdge',
      specification: { heightU: 1, psuMaxCount: 2, maximumPowerWatts: 750, verificationStatus: VERIFICATION },
      source: { title: 'Device-type library: Dell/PowerEdge-R640.yaml', url: `${PAGE}Dell/PowerEdge-R640.yaml` },
    },
  },
  {
    what: 'a switch weighed in pounds, supplies as module bays (no power ports)',
    path: 'Juniper/QFX5120-48Y-AFI2.yaml',
    yaml: `manufacturer: Juniper
model: QFX5120-48Y-AFI2
part_number: QFX5120-48Y-AFI2
u_height: 1
weight: 23.7
weight_unit: lb
airflow: rear-to-front
is_full_depth: true
comments: '[Juniper QFX5120 Data Sheet](https://www.juniper.net/content/dam/www/assets/datasheets/us/en/switches/qfx5120-ethernet-switch-datasheet.pdf)'
module-bays:
  - name: PSU 0
    position: '0'
  - name: PSU 1
    position: '1'
  - name: FAN 0
interfaces:
  - name: fxp0
    type: 1000base-t
    mgmt_only: true
${ports('et-0/0/', 48)}
`,
    entry: {
      modelId: 'juniper-qfx5120-48y-afi2', manufacturer: 'Juniper', model: 'QFX5120-48Y-AFI2', partNumber: 'QFX5120-48Y-AFI2',
      category: 'networkSwitch',
      specification: { heightU: 1, weightMaxKG: 10.75, psuMaxCount: 2, verificationStatus: VERIFICATION },
      source: { title: 'Device-type library: Juniper/QFX5120-48Y-AFI2.yaml', url: `${PAGE}Juniper/QFX5120-48Y-AFI2.yaml` },
    },
  },
  {
    what: 'a 0U PDU: height 0 for the side rail, an inlet without a draw',
    path: 'APC/AP8881.yaml',
    yaml: `manufacturer: APC
model: AP8881
part_number: AP8881
u_height: 0
is_full_depth: false
weight: 14.07
weight_unit: lb
comments: |
  Documentation

  - [Product Page](https://www.apc.com/us/en/product/AP8881/)
power-ports:
  - name: Power Cord
    type: iec-60309-3p-n-e-6h
power-outlets:
  - name: L1 C19 01
    type: iec-60320-c19
  - name: L1 C13 01
    type: iec-60320-c13
`,
    entry: {
      modelId: 'apc-ap8881', manufacturer: 'APC', model: 'AP8881', partNumber: 'AP8881', category: 'pdu',
      specification: { heightU: 0, weightMaxKG: 6.38, psuMaxCount: 1, verificationStatus: VERIFICATION },
      source: { title: 'Device-type library: APC/AP8881.yaml', url: `${PAGE}APC/AP8881.yaml` },
    },
  },
  {
    what: 'a blade chassis with sleds in device bays',
    path: 'Dell/PowerEdge-MX7000.yaml',
    yaml: `manufacturer: Dell
model: PowerEdge MX7000
u_height: 7
is_full_depth: true
subdevice_role: parent
power-ports:
${Array.from({ length: 6 }, (_, i) => `  - name: PSU.Slot.${i + 1}\n    type: iec-60320-c22`).join('\n')}
device-bays:
${Array.from({ length: 8 }, (_, i) => `  - name: Sled-${i + 1}`).join('\n')}
`,
    entry: {
      modelId: 'dell-poweredge-mx7000', manufacturer: 'Dell', model: 'PowerEdge MX7000', category: 'bladeChassis', family: 'PowerEdge',
      specification: { heightU: 7, psuMaxCount: 6, verificationStatus: VERIFICATION },
      source: { title: 'Device-type library: Dell/PowerEdge-MX7000.yaml', url: `${PAGE}Dell/PowerEdge-MX7000.yaml` },
    },
  },
  {
    what: 'storage from a storage maker',
    path: 'Synology/RS1221-plus.yaml',
    yaml: `manufacturer: Synology
model: RS1221+
part_number: RS1221+
u_height: 2
is_full_depth: true
power-ports:
  - name: PSU 1
    type: iec-60320-c14
interfaces:
  - name: LAN 1
    type: 1000base-t
`,
    entry: {
      modelId: 'synology-rs1221', manufacturer: 'Synology', model: 'RS1221+', partNumber: 'RS1221+', category: 'storage',
      specification: { heightU: 2, psuMaxCount: 1, verificationStatus: VERIFICATION },
      source: { title: 'Device-type library: Synology/RS1221-plus.yaml', url: `${PAGE}Synology/RS1221-plus.yaml` },
    },
  },
  {
    what: 'an appliance whose supplies are module bays named PS',
    path: 'Fortinet/FG-600E.yaml',
    yaml: `manufacturer: Fortinet
model: FortiGate 600E
part_number: FG-600E
u_height: 1
is_full_depth: false
comments: Same as FG-601E , but **WITHOUT** 2 x 240GB SSDs on-board.
module-bays:
  - name: PS1
  - name: PS2
interfaces:
${ports('port', 20)}
`,
    entry: {
      modelId: 'fortinet-fortigate-600e', manufacturer: 'Fortinet', model: 'FortiGate 600E', partNumber: 'FG-600E',
      category: 'networkAppliance', family: 'FortiGate',
      specification: { heightU: 1, psuMaxCount: 2, verificationStatus: VERIFICATION },
      source: { title: 'Device-type library: Fortinet/FG-600E.yaml', url: `${PAGE}Fortinet/FG-600E.yaml` },
    },
  },
  {
    what: 'a maker under an alias (Palo Alto) with a depth nowhere stated',
    path: 'Palo Alto/PA-220.yaml',
    yaml: `manufacturer: Palo Alto
model: PA-220
part_number: PAN-PA-220
u_height: 1
is_full_depth: false
`,
    entry: {
      modelId: 'palo-alto-pa-220', manufacturer: 'Palo Alto Networks', model: 'PA-220', partNumber: 'PAN-PA-220',
      category: 'networkAppliance',
      specification: { heightU: 1, verificationStatus: VERIFICATION },
      source: { title: 'Device-type library: Palo Alto/PA-220.yaml', url: `${PAGE}Palo%20Alto/PA-220.yaml` },
    },
  },
  {
    what: 'other equipment with a labelled W x D x H depth and supplies as bays',
    path: 'NEC/UNIVERGE-IX3110.yaml',
    yaml: `manufacturer: NEC
model: UNIVERGE IX3110
part_number: BE105556
comments: |
  NEC UNIVERGE IX3110, VPN-Compatible High speed Access Router, 40W
  Dimentions(WxDxH in mm): 430x315x43
u_height: 1
weight: 5
weight_unit: kg
is_full_depth: false
module-bays:
  - name: Power Supply Slot 0
  - name: Power Supply Slot 1
`,
    entry: {
      modelId: 'nec-univerge-ix3110', manufacturer: 'NEC', model: 'UNIVERGE IX3110', partNumber: 'BE105556',
      category: 'other', family: 'UNIVERGE',
      specification: { heightU: 1, chassisDepthMM: 315, weightMaxKG: 5, psuMaxCount: 2, verificationStatus: VERIFICATION },
      source: { title: 'Device-type library: NEC/UNIVERGE-IX3110.yaml', url: `${PAGE}NEC/UNIVERGE-IX3110.yaml` },
    },
  },
  {
    what: 'a half-unit switch in grams, no power ports and no supply bays',
    path: 'FS/IES3110-8TF-R.yml',
    yaml: `manufacturer: FS
model: IES3110-8TF-R
u_height: 0.5
weight: 800
weight_unit: g
interfaces:
${ports('Gi', 10)}
`,
    entry: {
      modelId: 'fs-ies3110-8tf-r', manufacturer: 'FS', model: 'IES3110-8TF-R', category: 'networkSwitch',
      specification: {
        variant: '0.5 U in the library, takes 1 U of rail', heightU: 1, weightMaxKG: 0.8, verificationStatus: VERIFICATION,
      },
      source: { title: 'Device-type library: FS/IES3110-8TF-R.yml', url: `${PAGE}FS/IES3110-8TF-R.yml` },
    },
  },
  {
    what: 'a small fixture: a 0 U type that is not a power strip keeps no height; a UPS with outlets is not a PDU',
    path: 'APC/SMT1500RMI2U.yaml',
    yaml: `manufacturer: APC
model: Smart-UPS 1500
u_height: 0
power-ports:
  - name: Input
    maximum_draw: 980
power-outlets:
  - name: Outlet 1
`,
    entry: {
      modelId: 'apc-smart-ups-1500', manufacturer: 'APC', model: 'Smart-UPS 1500', category: 'other',
      specification: {
        variant: 'Not rack-mounted (0 U in the library)', psuMaxCount: 1, maximumPowerWatts: 980, verificationStatus: VERIFICATION,
      },
      source: { title: 'Device-type library: APC/SMT1500RMI2U.yaml', url: `${PAGE}APC/SMT1500RMI2U.yaml` },
    },
  },
];

test('real definitions become exactly these catalogue entries', async (t) => {
  for (const { what, path, yaml, entry } of DEFINITIONS) {
    await t.test(what, () => assert.deepEqual(catalogueEntry(parse(yaml), path), entry));
  }
});

// Real definitions of the library, trimmed to what the rules read: the maker's folder, the
// model and part number, and how many outlets, data ports and child bays each has.
function definitionOf({ model, part = undefined, outlets = 0, ports = 0, parent = 0 }) {
  const list = (count, name) => Array.from({ length: count }, (_, i) => ({ name: `${name}${i}`, type: '10gbase-x-sfpp' }));
  return {
    model, ...(part ? { part_number: part } : {}),
    'power-outlets': list(outlets, 'Outlet '), interfaces: list(ports, 'port'),
    ...(parent ? { subdevice_role: 'parent', 'device-bays': list(parent, 'Bay ') } : {}),
  };
}

test('categories: firewalls and controllers are appliances, blade enclosures chassis, UPSs not PDUs', () => {
  const cases = [
    // Firewalls with many data ports, once filed as switches.
    ['Cisco', { model: 'FPR2130-NGFW-K9', part: 'FPR2130-NGFW-K9', ports: 16 }, 'networkAppliance'],
    ['Cisco', { model: 'FPR4110-NGFW-K9', part: 'FPR4110-NGFW-K9', ports: 8 }, 'networkAppliance'],
    ['Cisco', { model: 'Meraki MX68CW', part: 'MX68CW', ports: 12 }, 'networkAppliance'],
    ['Rohde & Schwarz', { model: 'TrustedVPN-L', part: '3630.1751.02', ports: 8 }, 'networkAppliance'],
    ['Cisco', { model: 'FirePOWER 3110 Next-Generation Firewall', part: 'FPR3110-NGFW-K9', ports: 16 }, 'networkAppliance'],
    // A wireless controller, a gateway router and a load balancer.
    ['Cisco', { model: 'Catalyst 9800-40-K9', part: 'C9800-40-K9', ports: 8 }, 'networkAppliance'],
    ['Huawei', { model: 'AR6121E', part: '02353TBH', ports: 10 }, 'networkAppliance'],
    ['A10', { model: 'Thunder 4440 ADC', part: 'TH4440', ports: 24 }, 'networkAppliance'],
    ['Juniper', { model: 'SRX345', ports: 16 }, 'networkAppliance'],
    // Switches stay switches, a controller's mounting tray and a firewall's rack kit stay accessories.
    ['Cisco', { model: 'Catalyst 9300-48P', part: 'C9300-48P', ports: 52 }, 'networkSwitch'],
    ['Cisco', { model: 'Meraki MS250-48', part: 'MS250-48-HW', ports: 52 }, 'networkSwitch'],
    ['Arista', { model: 'DCS-7050SX3-48YC8-F', ports: 56 }, 'networkSwitch'],
    ['Cisco', { model: 'Catalyst 9800-L Wireless Controller Rack Mount Tray', part: 'C9800-L-RMNT' }, 'other'],
    ['Cisco', { model: 'FPR1K-DT-RACK-MNT' }, 'other'],
    // Blade enclosures are chassis; blade servers are servers.
    ['Cisco', { model: 'UCSB-5108-AC2', part: 'UCSB-5108-AC2', parent: 8 }, 'bladeChassis'],
    ['Cisco', { model: 'UCS 5108 Chassis', part: 'N20-C6508', parent: 8 }, 'bladeChassis'],
    ['HPE', { model: 'BladeSystem c7000', parent: 16 }, 'bladeChassis'],
    ['HPE', { model: 'Synergy 12000 Frame', part: 'P06011-B21', parent: 12 }, 'bladeChassis'],
    ['Cisco', { model: 'UCSB-B200-M5', part: 'UCSB-B200-M5' }, 'server'],
    ['IBM', { model: 'BladeCenter HS22' }, 'server'],
    // Uninterruptible supplies have outlets but are not power strips.
    ['Eaton', { model: '5PX3000RTN', outlets: 9 }, 'other'],
    ['CyberPower', { model: 'CP1500PFCLCD', part: 'cps1500pfclcd', outlets: 10 }, 'other'],
    ['APC', { model: 'SMT1500RMI2U', outlets: 4 }, 'other'],
    ['APC', { model: 'Smart-UPS SRT 2200VA RM', part: 'SRT2200RMXLI', outlets: 10 }, 'other'],
    ['Eaton', { model: '9PX6K', outlets: 6 }, 'other'],
    // Power strips stay PDUs.
    ['APC', { model: 'AP7921B', outlets: 8 }, 'pdu'],
    ['Raritan', { model: 'PX3-5292R', outlets: 24 }, 'pdu'],
    ['CyberPower', { model: 'CPS1215RMS', part: 'cps1215rms', outlets: 10 }, 'pdu'],
    ['Eaton', { model: 'Tripp Lite PDUMH15AT', part: '037332126658', outlets: 14 }, 'pdu'],
  ];
  for (const [manufacturer, fields, category] of cases) {
    assert.equal(categoryOf(definitionOf(fields), manufacturer), category, `${manufacturer} ${fields.model}`);
  }
});

test('the dataset carries the makers and families tables, one per line', () => {
  const document = { format: 'velmora-catalogue', version: 1, makers: MAKERS, families: FAMILIES, entries: [{ model: 'A' }] };
  const text = catalogueText(document);
  assert.deepEqual(JSON.parse(text), document);
  assert.ok(text.includes(`\n    ${JSON.stringify(MAKERS[0])},\n`));
  for (const [name, ...abbreviations] of FAMILIES) {
    // Each family and abbreviation is one word, as the matching requires.
    for (const word of [name, ...abbreviations]) assert.match(word, /^[A-Za-z]+$/);
  }
});

test('a depth is taken only where the text labels it', () => {
  const cases = [
    ['Dimentions(WxDxH in mm): 210x297x43', 297],
    ['Dimensions (H x W x D mm): 44 x 440 x 600', 600],
    ['Chassis depth: 772 mm', 772],
    ['a 610 mm deep chassis', 610],
    // Unlabelled triples could be any order: never guessed.
    ['Dimensions: 438 x 89 x 267 mm (17.25" x 3.5" x 10.5")', null],
    ['Half Depth patch panel', null],
    [undefined, null],
  ];
  for (const [text, depth] of cases) assert.equal(depthFromText(text), depth, String(text));
});

test('a definition without a manufacturer or a model is refused by name', () => {
  assert.throws(() => catalogueEntry(parse('model: X1\nu_height: 1'), 'Acme/X1.yaml'), /Acme\/X1\.yaml: the manufacturer or the model is missing/);
  assert.throws(() => catalogueEntry(parse('just text'), 'Acme/bad.yaml'), /Acme\/bad\.yaml: not a device-type definition/);
});

// A minimal ustar archive: one header block and the padded body per file.
function tarOf(files) {
  const blocks = [];
  for (const [name, text] of files) {
    const body = Buffer.from(text);
    const header = Buffer.alloc(512);
    header.write(name, 0);
    header.write('0000644\0', 100);
    header.write(`${body.length.toString(8).padStart(11, '0')}\0`, 124);
    header.write('0', 156);
    header.write('ustar\0', 257);
    header.fill(' ', 148, 156);
    const sum = header.reduce((total, byte) => total + byte, 0);
    header.write(`${sum.toString(8).padStart(6, '0')}\0 `, 148);
    blocks.push(header, body, Buffer.alloc((512 - (body.length % 512)) % 512));
  }
  blocks.push(Buffer.alloc(1024));
  return gzipSync(Buffer.concat(blocks));
}

test('an archive becomes a sorted dataset with its licence; bad archives are refused with a reason', () => {
  const archive = tarOf([
    ['LICENSE.txt', 'CC0 1.0 Universal'],
    ['device-types/Dell/PowerEdge-R640.yaml', DEFINITIONS[0].yaml],
    ['device-types/APC/AP8881.yaml', DEFINITIONS[2].yaml],
    ['schema/devicetype.json', '{}'],
  ]);
  assert.deepEqual(readTarEntries(archive).map((file) => file.path),
    ['LICENSE.txt', 'device-types/Dell/PowerEdge-R640.yaml', 'device-types/APC/AP8881.yaml', 'schema/devicetype.json']);
  const { document, licence } = importArchive(archive);
  assert.equal(licence.toString(), 'CC0 1.0 Universal');
  assert.deepEqual([document.makers, document.families], [MAKERS, FAMILIES]);
  assert.deepEqual(document.entries.map((entry) => entry.modelId), ['apc-ap8881', 'dell-poweredge-r640']);

  assert.throws(() => importArchive(tarOf([['device-types/A/B.yaml', 'model: B']])), /no LICENSE\.txt/);
  assert.throws(() => importArchive(tarOf([['LICENSE.txt', 'x']])), /no device-type definitions/);
  assert.throws(() => importArchive(tarOf([['LICENSE.txt', 'x'], ['device-types/A/B.yaml', 'model: [unclosed']])), /^Error: A\/B\.yaml: /);
  assert.throws(() => importArchive(gzipSync(Buffer.concat([Buffer.alloc(124), Buffer.from('zz'), Buffer.alloc(386)]))), /damaged header/);
});

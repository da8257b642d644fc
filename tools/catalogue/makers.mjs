// The tables the matching reads beside the entries: the other names a maker goes by (its
// brands, former names and owners; a name may stand for several makers), and the family
// words makers put before their model numbers with the abbreviations technicians type.
// Company words (Inc., Networks, Technologies…) need no entry: the matching drops them.

export const MAKERS = [
  { name: 'HPE', also: ['HP', 'Hewlett Packard', 'Hewlett-Packard', 'Hewlett Packard Enterprise', 'Aruba', 'Compaq', 'H3C'] },
  { name: 'Dell', also: ['Dell EMC', 'EMC', 'Dell Technologies', 'DellTech', 'Force10'] },
  { name: 'Cisco', also: ['Meraki', 'Cisco Meraki'] },
  { name: 'APC', also: ['Schneider', 'Schneider Electric', 'American Power Conversion', 'APC by Schneider Electric'] },
  { name: 'Mellanox', also: ['NVIDIA', 'NVIDIA Networking'] },
  { name: 'Brocade', also: ['Ruckus', 'Ruckus Wireless', 'CommScope', 'Foundry'] },
  { name: 'Ruckus', also: ['Brocade', 'Ruckus Wireless', 'CommScope'] },
  { name: 'Eaton', also: ['Tripp Lite', 'TrippLite', 'Powerware'] },
  { name: 'Tripp Lite', also: ['Eaton', 'TrippLite'] },
  { name: 'Server Technology', also: ['ServerTech', 'Server Tech', 'STI'] },
  { name: 'Vertiv', also: ['Emerson', 'Emerson Network Power', 'Liebert', 'Avocent', 'Geist'] },
  { name: 'Avocent', also: ['Vertiv', 'Emerson', 'Emerson Network Power'] },
  { name: 'Lenovo', also: ['IBM'] },
  { name: 'IBM', also: ['Lenovo'] },
  { name: 'Supermicro', also: ['Super Micro', 'Super Micro Computer', 'SMCI'] },
  { name: 'QCT', also: ['Quanta', 'Quanta Cloud Technology', 'QuantaGrid'] },
  { name: 'Palo Alto Networks', also: ['Palo Alto', 'PAN'] },
  { name: 'SonicWall', also: ['Dell SonicWall'] },
  { name: 'Extreme Networks', also: ['Extreme', 'Enterasys'] },
  { name: 'Ubiquiti', also: ['UBNT', 'UniFi'] },
  { name: 'MikroTik', also: ['RouterBOARD'] },
  { name: 'Fujitsu', also: ['Fujitsu Siemens'] },
  { name: 'Allied Telesis', also: ['Allied Telesyn'] },
  { name: 'Netgate', also: ['pfSense'] },
  { name: 'Deciso', also: ['OPNsense'] },
  { name: 'Check Point', also: ['Checkpoint'] },
];

export const FAMILIES = [
  ['PowerEdge', 'PE'],
  ['Synergy', 'SY'],
  ['Catalyst', 'Cat', 'C'],
  ['FortiGate', 'FG', 'FGT'],
  ['Firepower', 'FPR'],
];

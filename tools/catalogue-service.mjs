// Usage: node tools/catalogue-service.mjs [port]  (development catalogue on http://127.0.0.1:8787; point CATALOGUE_BASE_URL at it in a local build)
import http from 'node:http';

const SPECIFICATIONS = [
  {
    modelId: 'dell-poweredge-r660', manufacturer: 'Dell', model: 'PowerEdge R660', category: 'server', family: 'PowerEdge',
    specification: { revisionId: 'r660-1', variant: '10 x 2.5in bays', heightU: 1, chassisDepthMM: 772, weightMaxKG: 21.2, weightMinKG: 17.6, psuMaxCount: 2, psuMinCount: 1, maximumPowerWatts: 1400, verificationStatus: 'Sample data' },
    source: { title: 'Dell specification', url: 'https://www.example.com/dell/poweredge-r660' },
  },
  {
    modelId: 'hpe-proliant-dl380-gen11', manufacturer: 'HPE', model: 'ProLiant DL380 Gen11', category: 'server', family: 'ProLiant',
    specification: { revisionId: 'dl380g11-1', variant: '8 SFF', heightU: 2, chassisDepthMM: 727, weightMaxKG: 30.2, psuMaxCount: 2, maximumPowerWatts: 1600, verificationStatus: 'Sample data' },
    source: { title: 'HPE QuickSpecs', url: 'https://www.example.com/hpe/dl380-gen11' },
  },
  {
    modelId: 'cisco-nexus-5596up', manufacturer: 'Cisco', model: 'Nexus 5596UP', category: 'networkSwitch', family: 'Nexus',
    specification: { revisionId: 'n5596up-1', heightU: 2, chassisDepthMM: 762, weightMaxKG: 20.4, psuMaxCount: 2, maximumPowerWatts: 882 },
    source: { title: 'Cisco data sheet', url: 'https://www.example.com/cisco/nexus-5596up' },
  },
  {
    modelId: 'cisco-catalyst-9300', manufacturer: 'Cisco', model: 'Catalyst 9300', category: 'networkSwitch', family: 'Catalyst',
    specification: { revisionId: 'c9300-1', variant: '48 port', heightU: 1, chassisDepthMM: 445, weightMaxKG: 7.9, psuMaxCount: 2, maximumPowerWatts: 1100 },
    source: { title: 'Cisco data sheet', url: 'https://www.example.com/cisco/catalyst-9300' },
  },
  {
    modelId: 'dell-poweredge-mx7000', manufacturer: 'Dell', model: 'PowerEdge MX7000', category: 'bladeChassis', family: 'PowerEdge MX',
    specification: { revisionId: 'mx7000-1', heightU: 7, chassisDepthMM: 900, weightMaxKG: 120, psuMaxCount: 6, maximumPowerWatts: 9000, verificationStatus: 'Sample data' },
    source: { title: 'Dell specification', url: 'https://www.example.com/dell/poweredge-mx7000' },
  },
  {
    modelId: 'generic-0u-pdu', manufacturer: 'Generic', model: 'Metered 0U PDU 24', category: 'pdu',
    specification: { revisionId: 'pdu24-1', heightU: 0, chassisDepthMM: 56, weightMaxKG: 5.1 },
    source: { title: 'Local sample', url: 'http://127.0.0.1/not-a-secure-source' },
  },
];

function comparable(text) {
  return String(text ?? '').toLowerCase().replace(/[^a-z0-9]/g, '');
}

// Loose on purpose: same manufacturer, and the typed model found inside the catalogue's model.
function matchesFor(parameters) {
  const manufacturer = comparable(parameters.get('manufacturer'));
  const model = comparable(parameters.get('model'));
  const category = parameters.get('category');
  if (model === '') return [];
  return SPECIFICATIONS.filter((entry) => comparable(entry.manufacturer) === manufacturer
    && comparable(entry.model).includes(model) && entry.category === category);
}

const CORS = { 'access-control-allow-origin': '*', 'access-control-allow-headers': 'Accept', 'access-control-allow-methods': 'GET' };

const server = http.createServer((request, response) => {
  const url = new URL(request.url, 'http://127.0.0.1');
  if (request.method === 'OPTIONS') {
    response.writeHead(204, CORS).end();
  } else if (request.method !== 'GET' || url.pathname !== '/v1/specifications') {
    response.writeHead(404, { ...CORS, 'content-type': 'application/json' }).end('{"matches":[]}');
  } else {
    const body = JSON.stringify({ matches: matchesFor(url.searchParams) });
    response.writeHead(200, { ...CORS, 'content-type': 'application/json', 'cache-control': 'no-store' }).end(body);
  }
});

const port = Number(process.argv[2] ?? 8787);
server.listen(port, '127.0.0.1', () => console.log(`Development catalogue on http://127.0.0.1:${port}/v1/specifications`));

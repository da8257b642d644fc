// Turns one device-type definition of the community library into one catalogue entry.
// Every figure comes from the definition; what it does not state stays out of the entry.
import { canonicalManufacturer } from '../../src/frontend/domain/catalogue.js';

export const LIBRARY_PAGE = 'https://github.com/netbox-community/devicetype-library/blob/master/device-types/';
export const VERIFICATION = 'Community data (public-domain device-type library); check against the maker\'s sheet';

const KG_PER_UNIT = { kg: 1, g: 0.001, lb: 0.45359237, oz: 0.028349523125 };

// Uninterruptible supplies have outlets too; their series names tell them from power strips
// (Eaton 5PX/9PX/5SC/9SX, CyberPower CP…PFCLCD and OR…LCD, APC SMT/SMX/SRT/SUA/SURT).
const UPS_WORDS = /\bups\b|uninterruptible|battery|smart-?ups|power shelf|power backup|\brps\b|\bor\d{3,4}lcd|\briello\b|\b[59]px ?\d|\b5sc ?\d|\b9sx ?\d|\bcp\d{3,4}(?:pfc)?lcd|\b(?:smt|smx|smc|srt|sua|surt)\d{3,4}|\d{3,5} ?va\b/i;
const ACCESSORY_WORDS = /rack[- ]?(?:mount|mnt)|\btray\b|-rm-dual|\bfiber\b|\bpatch panel\b/i;
const PDU_WORDS = /\bpdu\b|power distribution|power strip|\bepdu\b|outlet strip/i;
const BLADE_WORDS = /\bblade ?(?:chassis|enclosure|system)|bladesystem c\d{4}|bladecenter(?! hs)|\bm1000e\b|\bmx7000\b|synergy 12000|\bc7000\b|\bc3000\b|ucsb?[- ]?5108|ucs-x9508|\bc6[0-9]00\b|flex system (?:enterprise )?chassis/i;
const CHASSIS_WORDS = /chassis|frame|enclosure|blade/i;
const STORAGE_MAKERS = new Set(['NetApp', 'Pure Storage', 'DataDirect Networks', 'Synology', 'QNAP']);
const STORAGE_WORDS = /\bstorage\b|\bnas\b|\bsan\b|powervault|powerstore|powerscale|isilon|\bunity\b|alletra|nimble|3par|primera|\bmsa ?\d|flasharray|flashblade|compellent|equallogic|\btape\b|\bjbod\b|disk (?:shelf|enclosure)|storwize|flashsystem|data ?domain|\bdr\d{4}\b/i;
const APPLIANCE_MAKERS = new Set([
  'Fortinet', 'Palo Alto Networks', 'Check Point', 'SonicWall', 'Sophos', 'WatchGuard', 'Barracuda', 'F5',
  'Citrix', 'Infoblox', 'Riverbed', 'Deciso', 'Netgate', 'Opengear', 'ZPE', 'Peplink', 'FireBrick', 'Ivanti', 'A10',
]);
// Firewalls (Firepower FPR, next-generation NGFW, VPN boxes), wireless controllers (Catalyst
// 9800), routers and gateways (AR series), load balancers (ADC): appliances, whatever their ports.
const APPLIANCE_WORDS = /firewall|fortigate|\bpa-\d|\bsrx ?\d|\basa ?\d|firepower|\bfpr ?\d|\bngfw\b|\bftd\b|router|gateway|load ?balancer|\badc\b|big-?ip|vpn|wireless (?:lan )?controller|\bwlc\b|catalyst 98\d\d|\bc98\d\d|\bar\d{3,4}[a-z]?\b|console server|appliance|\bisr\b|\bisr ?\d|\basr[- ]?\d|\bmx\d{1,5}[a-z]{0,2}\b|\bvedge\b|\bir\d{3,4}\b|\bc8\d{2}[a-z]*-|\bc7201\b|\b7206vxr\b|\bvg\d{3}|\bubr\b|\bmm-hw-|\baruba ec-|catalyst 8\d{3}|\bc8\d{3}\b|\bccr\d|\bacs ?\d{4}|\bair-ct|mobility controller|\bmc \d{4}|\busg\b/i;
const SWITCH_WORDS = /switch|catalyst|nexus|\bqfx|\bex\d{4}|\bdcs-|\bicx|powerconnect|procurve|\baruba[ -]\d{4}|\bsn\d{4}\b|\bcrs\d|\bcss\d|\bus-\d|\busw\b|\bws-c|\bsg\d{3}|\bsf\d{3}|\bcbs\d{3}|\bs\d{4}-on\b|\bz9\d{3}|\bzl2\b|\bn7[k7]-c|\bmlxe\b|flexfabric|flexnetwork|\bme-\d{4}|\bie-\d{4}/i;
const SERVER_MAKERS = new Set(['Supermicro', 'Inspur', 'QCT']);
const SERVER_WORDS = /proliant|poweredge|server|thinksystem|thinkagile|system x|primergy|superserver|\bsys-\d|\bucs ?c\d|\bucsc-|apollo|\bdgx\b|\bhgx\b|\bnuc\b|\bucsb-|\bucs-[cs]\d|\bbl\d{3}c|synergy \d{3}\b|\bbx9\d{2}|blade server|bladecenter hs\d|vxrail/i;

function count(list) {
  return Array.isArray(list) ? list.length : 0;
}

function dataInterfaces(definition) {
  return Array.isArray(definition.interfaces)
    ? definition.interfaces.filter((port) => !port?.mgmt_only && !/^virtual$|^lag$/.test(port?.type ?? '')).length
    : 0;
}

/** The catalogue category of a definition, by the rules below in order; "other" when unsure. */
export function categoryOf(definition, manufacturer) {
  const name = `${manufacturer} ${definition.model ?? ''} ${definition.part_number ?? ''}`;
  const described = `${name} ${definition.comments ?? ''}`;
  // Power strips: outlets to feed other equipment, unless it is a UPS or a power shelf.
  if ((count(definition['power-outlets']) > 0 || PDU_WORDS.test(name)) && !UPS_WORDS.test(described)) return 'pdu';
  // Mounting kits, trays and cabling hold no equipment values of their own.
  if (ACCESSORY_WORDS.test(name)) return 'other';
  if (BLADE_WORDS.test(name) && definition.subdevice_role !== 'child') return 'bladeChassis';
  if (STORAGE_WORDS.test(name) || (STORAGE_MAKERS.has(manufacturer) && !/switch/i.test(name))) return 'storage';
  // Any other named chassis that holds several child devices in bays.
  if (definition.subdevice_role === 'parent' && count(definition['device-bays']) >= 2 && CHASSIS_WORDS.test(name)) {
    return 'bladeChassis';
  }
  if (/switch/i.test(definition.model ?? '')) return 'networkSwitch';
  if (APPLIANCE_WORDS.test(name) || APPLIANCE_MAKERS.has(manufacturer)) return 'networkAppliance';
  if (SWITCH_WORDS.test(name)) return 'networkSwitch';
  if (SERVER_WORDS.test(name) || SERVER_MAKERS.has(manufacturer)) return 'server';
  // Many data ports and nothing else to go by: a switch.
  if (dataInterfaces(definition) >= 8) return 'networkSwitch';
  return 'other';
}

/** The product family: a leading word the maker puts before its model numbers (ProLiant DL380). */
export function familyOf(model) {
  const match = /^([A-Za-z][A-Za-z]{2,})\s+(?=\S*\d)/.exec(model);
  return match ? match[1] : null;
}

/** The library's slug rule: lower case, every run of other characters one hyphen. */
export function slugOf(manufacturer, model) {
  return `${manufacturer} ${model}`.toLowerCase().normalize('NFKD').replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '');
}

function finiteNumber(value) {
  const number = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof number === 'number' && Number.isFinite(number) ? number : null;
}

function rounded(value, places) {
  const factor = 10 ** places;
  return Math.round(value * factor) / factor;
}

// Half-unit types take a whole unit of rail; 0 U is kept for power strips (the side rail)
// and left out for anything else (modules, blades, desktop boxes).
function height(definition, category) {
  const u = finiteNumber(definition.u_height);
  if (u === null || u < 0) return {};
  if (u === 0) return category === 'pdu' ? { heightU: 0 } : { variant: 'Not rack-mounted (0 U in the library)' };
  if (!Number.isInteger(u)) return { heightU: Math.ceil(u), variant: `${u} U in the library, takes ${Math.ceil(u)} U of rail` };
  return { heightU: u };
}

function weightKG(definition) {
  const weight = finiteNumber(definition.weight);
  const perUnit = KG_PER_UNIT[String(definition.weight_unit ?? '').toLowerCase()];
  if (weight === null || weight <= 0 || perUnit === undefined) return null;
  return rounded(weight * perUnit, 2);
}

function isPowerSupplyBay(bay) {
  return /^(?:psu|ps\b|ps[-. _]?\d|ps[-_ ]?[ab]\b|power ?supply|pwr)/i.test(`${bay?.name ?? ''}`);
}

function powerSupplies(definition) {
  const ports = count(definition['power-ports']);
  if (ports > 0) return ports;
  const bays = Array.isArray(definition['module-bays']) ? definition['module-bays'].filter(isPowerSupplyBay).length : 0;
  return bays > 0 ? bays : null;
}

// The largest draw of any one power port: redundant supplies each carry the whole load.
function maximumPower(definition) {
  const draws = (definition['power-ports'] ?? []).map((port) => finiteNumber(port?.maximum_draw)).filter((draw) => draw > 0);
  return draws.length ? Math.max(...draws) : null;
}

// Only a depth the text labels as such: "depth 600 mm", "600 mm deep", or a W x D x H figure in mm.
export function depthFromText(text) {
  if (typeof text !== 'string') return null;
  const labelled = /\bdepth\s*(?:of|:|=)?\s*(\d+(?:\.\d+)?)\s*mm\b/i.exec(text)
    ?? /\b(\d+(?:\.\d+)?)\s*mm\s+(?:deep|depth)\b/i.exec(text);
  if (labelled) return Number(labelled[1]);
  const axes = /\(?\s*([WHD])\s*x\s*([WHD])\s*x\s*([WHD])\s*(?:in\s*)?\(?mm\)?\s*\)?\s*:?\s*(\d+(?:\.\d+)?)\s*[x×]\s*(\d+(?:\.\d+)?)\s*[x×]\s*(\d+(?:\.\d+)?)/i.exec(text);
  if (!axes) return null;
  const order = [axes[1], axes[2], axes[3]].map((axis) => axis.toUpperCase());
  if (new Set(order).size !== 3) return null;
  return Number(axes[4 + order.indexOf('D')]);
}

function pageURL(path) {
  return LIBRARY_PAGE + path.split('/').map(encodeURIComponent).join('/');
}

/**
 * The catalogue entry of one definition. `path` is the file's place below device-types/
 * ("HPE/ProLiant-DL380-Gen10.yaml"); it names the source page.
 */
export function catalogueEntry(definition, path) {
  if (definition === null || typeof definition !== 'object') throw new Error(`${path}: not a device-type definition.`);
  const libraryManufacturer = String(definition.manufacturer ?? '').trim();
  const model = String(definition.model ?? '').trim();
  if (libraryManufacturer === '' || model === '') throw new Error(`${path}: the manufacturer or the model is missing.`);
  const manufacturer = canonicalManufacturer(libraryManufacturer);
  const category = categoryOf(definition, manufacturer);
  const { variant, ...rack } = height(definition, category);
  const specification = {
    ...(variant ? { variant } : {}),
    ...rack,
    chassisDepthMM: depthFromText(definition.comments),
    weightMaxKG: weightKG(definition),
    psuMaxCount: powerSupplies(definition),
    maximumPowerWatts: maximumPower(definition),
    verificationStatus: VERIFICATION,
  };
  for (const [name, value] of Object.entries(specification)) if (value === null) delete specification[name];
  const family = familyOf(model);
  return {
    modelId: definition.slug ? String(definition.slug) : slugOf(libraryManufacturer, model),
    manufacturer,
    model,
    ...(definition.part_number ? { partNumber: String(definition.part_number) } : {}),
    category,
    ...(family ? { family } : {}),
    specification,
    source: { title: `Device-type library: ${path}`, url: pageURL(path) },
  };
}

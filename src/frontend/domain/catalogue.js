// Catalogue queries: the request address, the candidate and fallback queries built
// from what a user typed, and the device values of one catalogue match. Only the
// manufacturer, the model and the category ever go into a request.
import { CATALOGUE_BASE_URL } from './build-settings.js';
import { CATALOGUE_CATEGORIES } from './records.js';
import { collapseWhiteSpace, isWhiteSpaceCode, lowerCase, textOf, trimWhiteSpace } from './text.js';

// The white-space set inside regular expressions.
const WS = '\\t\\n\\v\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff';

const MANUFACTURER_ALIASES = new Map(Object.entries({
  hp: 'HPE', hpe: 'HPE', hewlettpackard: 'HPE', hewlettpackardenterprise: 'HPE',
  dellemc: 'Dell', emc: 'Dell', dell: 'Dell', delltechnologies: 'Dell', delltech: 'Dell',
  cisco: 'Cisco',
  ibm: 'IBM',
  lenovo: 'Lenovo',
  supermicro: 'Supermicro', supermicrocomputer: 'Supermicro',
  netapp: 'NetApp',
  pure: 'Pure Storage', purestorage: 'Pure Storage',
  paloalto: 'Palo Alto Networks', paloaltonetworks: 'Palo Alto Networks',
  extreme: 'Extreme Networks', extremenetworks: 'Extreme Networks',
  juniper: 'Juniper',
  arista: 'Arista',
  fortinet: 'Fortinet',
}));

const GENERATION = new RegExp(`(?:generation|gen|g)[${WS}]*[- ]?([0-9]{1,2})(?![\\p{L}\\p{N}_])`, 'giu');
const SEPARATOR = new RegExp(`[${WS}]*[-_/][${WS}]*`, 'g');
const HPE_FAMILY = new RegExp(`^(?:dl|ml|bl|sl)[${WS}]*[0-9]`, 'i');
const DELL_FAMILY = new RegExp(`^(?:xe|r|t|m|c)[${WS}]*[0-9]`, 'i');
const CISCO_NEXUS = new RegExp(`^(?:nexus|n)[${WS}]*(?:5k|9k)[${WS}]*`, 'i');
const CISCO_CATALYST = new RegExp(`^(?:catalyst|cat)[${WS}]*`, 'i');
const STARTS_WITH_DIGIT = /^[0-9]/;

function categoryOf(query) {
  const category = textOf(query?.category);
  return category === '' ? 'server' : category;
}

/** The request address of one catalogue query; `baseURL` defaults to the build's setting. */
export function catalogueURL(query, baseURL = CATALOGUE_BASE_URL) {
  const parameters = new URLSearchParams();
  parameters.append('manufacturer', trimWhiteSpace(textOf(query?.manufacturer)));
  parameters.append('model', trimWhiteSpace(textOf(query?.model)));
  parameters.append('category', categoryOf(query));
  return `${String(baseURL).replace(/\/+$/, '')}/v1/specifications?${parameters}`;
}

function manufacturerKey(manufacturer) {
  return lowerCase(manufacturer).replace(/[^a-z0-9]/g, '');
}

/** The alias table's name for a manufacturer (HP gives HPE), or the name itself with white space collapsed. */
export function canonicalManufacturer(manufacturer) {
  const raw = collapseWhiteSpace(textOf(manufacturer));
  return MANUFACTURER_ALIASES.get(manufacturerKey(raw)) ?? raw;
}

// The model without a leading manufacturer name and the white space after it.
function withoutLeadingName(model, name) {
  if (name === '' || model.length <= name.length) return model;
  if (lowerCase(model.slice(0, name.length)) !== lowerCase(name)) return model;
  let rest = name.length;
  if (!isWhiteSpace(model, rest)) return model;
  while (rest < model.length && isWhiteSpace(model, rest)) rest += 1;
  return model.slice(rest);
}

function isWhiteSpace(text, index) {
  return isWhiteSpaceCode(text.charCodeAt(index));
}

function cleanedModel(rawModel, rawManufacturer, canonical) {
  const withoutNames = withoutLeadingName(withoutLeadingName(rawModel, rawManufacturer), canonical);
  const generations = trimWhiteSpace(withoutNames).replace(GENERATION, 'Gen$1');
  return collapseWhiteSpace(generations.replace(SEPARATOR, '-'));
}

function familyModels(canonical, cleaned) {
  const models = [];
  if (canonical === 'HPE' && HPE_FAMILY.test(cleaned)) models.push(`ProLiant ${cleaned}`);
  if (canonical === 'Dell' && DELL_FAMILY.test(cleaned)) models.push(`PowerEdge ${cleaned}`);
  if (canonical === 'Cisco') {
    if (STARTS_WITH_DIGIT.test(cleaned)) models.push(`Nexus ${cleaned}`, `Catalyst ${cleaned}`);
    const nexus = cleaned.match(CISCO_NEXUS);
    if (nexus) models.push(`Nexus ${cleaned.slice(nexus[0].length)}`);
    const catalyst = cleaned.match(CISCO_CATALYST);
    if (catalyst) models.push(`Catalyst ${cleaned.slice(catalyst[0].length)}`);
  }
  return models;
}

/** The queries to send for what the user typed, in order and without duplicates. */
export function catalogueQueryCandidates(query) {
  const category = categoryOf(query);
  const rawManufacturer = collapseWhiteSpace(textOf(query?.manufacturer));
  const rawModel = collapseWhiteSpace(textOf(query?.model));
  const canonical = canonicalManufacturer(rawManufacturer);
  const cleaned = cleanedModel(rawModel, rawManufacturer, canonical);
  const queries = [
    { manufacturer: rawManufacturer, model: rawModel, category },
    { manufacturer: canonical, model: cleaned || rawModel, category },
    ...familyModels(canonical, cleaned).map((model) => ({ manufacturer: canonical, model, category })),
  ];
  const seen = new Set();
  return queries.filter((candidate) => {
    const key = `${lowerCase(candidate.manufacturer)}\u0000${lowerCase(candidate.model)}\u0000${candidate.category}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/** The candidates of the same manufacturer and model in every other catalogue category. */
export function catalogueFallbackQueries(query) {
  const own = categoryOf(query);
  return CATALOGUE_CATEGORIES
    .filter((category) => category.value !== own)
    .flatMap((category) => catalogueQueryCandidates({ ...query, category: category.value }));
}

function present(value) {
  return value !== undefined && value !== null;
}

function textOrEmpty(value) {
  return present(value) && value !== '' ? value : '';
}

function objectOrEmpty(value) {
  return value !== null && typeof value === 'object' ? value : {};
}

function firstNumber(...values) {
  const value = values.find(present);
  return value === undefined ? '' : value;
}

/** The ten device values of one catalogue match; the empty text stands for no value. */
export function catalogueMatchToDevice(match) {
  const source = objectOrEmpty(match);
  const specification = objectOrEmpty(source.specification);
  const origin = objectOrEmpty(source.source);
  const category = textOrEmpty(source.category);
  return {
    category: category === '' ? 'other' : category,
    manufacturer: textOrEmpty(source.manufacturer),
    model: textOrEmpty(source.model),
    heightU: firstNumber(specification.heightU),
    depthMM: firstNumber(specification.chassisDepthMM),
    weightKG: firstNumber(specification.weightMaxKG, specification.weightMinKG),
    numberOfPSUs: firstNumber(specification.psuMaxCount, specification.psuMinCount),
    maximumPowerWatts: firstNumber(specification.maximumPowerWatts),
    specSourceTitle: textOrEmpty(origin.title),
    specSourceURL: textOrEmpty(origin.url),
  };
}

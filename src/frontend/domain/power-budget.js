// Power and weight budgets of a rack: the load its PDUs carry from the devices whose feeds
// name them, what each surviving PDU carries when feed A or feed B is lost, the rack's
// weight against its maximum load, and the heat its planned power gives off. Totals name
// what they leave out (devices without a figure, feeds naming no PDU, unrated PDUs).
import { normalisePowerFields } from './power.js';
import { deviceName } from './rack-changes.js';
import { isolatedText, lowerCase, trimmedText } from './text.js';

export const BTU_PER_HOUR_PER_WATT = 3.412;
// From this share of a rating a PDU or a rack is shown as near it.
export const NEAR_RATING_SHARE = 0.8;
const FEEDS = Object.freeze(['A', 'B']);

const MAXIMUM_WEIGHT_MESSAGE = 'Maximum load must be a number of kilograms greater than zero.';

function devicesOf(rack) {
  return Array.isArray(rack?.devices) ? rack.devices : [];
}

/** A stored figure for arithmetic: a number or numeric text of 0 or more, else null. */
export function budgetFigure(value) {
  if (typeof value !== 'number' && typeof value !== 'string') return null;
  if (typeof value === 'string' && trimmedText(value) === '') return null;
  const number = Number(value);
  return Number.isFinite(number) && number >= 0 ? number : null;
}

// A rating of 0 rates nothing: it reads as no rating at all.
function ratingOf(value) {
  const figure = budgetFigure(value);
  return figure === null || figure === 0 ? null : figure;
}

/** The rack's maximum load in kilograms, or null when it has none. */
export function rackMaximumWeight(rack) {
  return ratingOf(rack?.maximumWeightKG);
}

/** Empty text when the typed maximum load is blank or a number above 0, else the message. */
export function maximumWeightMessage(value) {
  if (value === undefined || value === null || trimmedText(value) === '') return '';
  const number = Number(typeof value === 'string' ? trimmedText(value) : value);
  return Number.isFinite(number) && number > 0 ? '' : MAXIMUM_WEIGHT_MESSAGE;
}

/** The typed maximum load as stored: null when blank, else its number. Throws when refused. */
export function maximumWeightValue(value) {
  const message = maximumWeightMessage(value);
  if (message) throw new Error(message);
  return value === undefined || value === null || trimmedText(value) === '' ? null : Number(trimmedText(value));
}

function isPdu(device) {
  return device?.category === 'pdu';
}

function feedKey(text) {
  return lowerCase(trimmedText(text));
}

// PDUs of the rack found by the name a feed gives: asset tags first, then host names.
// Each text is looked up once: a rack's devices name the same few PDUs again and again.
function pduIndex(pdus) {
  const byTag = new Map();
  const byHost = new Map();
  for (const pdu of pdus) {
    const tag = feedKey(pdu.device.assetTag);
    const host = feedKey(pdu.device.hostname);
    if (tag !== '' && !byTag.has(tag)) byTag.set(tag, pdu);
    if (host !== '' && !byHost.has(host)) byHost.set(host, pdu);
  }
  const found = new Map();
  return (text) => {
    let pdu = found.get(text);
    if (pdu === undefined) {
      const key = feedKey(text);
      pdu = byTag.get(key) ?? byHost.get(key) ?? null;
      found.set(text, pdu);
    }
    return pdu;
  };
}

function newPdu(device) {
  return {
    device,
    ratingWatts: ratingOf(device.maximumPowerWatts),
    loadWatts: 0,
    // Load on this PDU while feed A (or B) is lost: every live connection here carries its whole device.
    lossWatts: { A: 0, B: 0 },
    feeds: new Set(),
    withoutPower: 0,
  };
}

// The device's PDU members of feed A and feed B; the combined fields are read only when
// either is absent.
function feedsOf(device) {
  const stored = device.powerAPDU != null && device.powerBPDU != null;
  return stored ? device : normalisePowerFields(device);
}

// Plain loops and no records per device: the overview adds up every rack of the Workspace.
function addLoad(device, watts, findPdu, budget) {
  const feeds = feedsOf(device);
  const textA = trimmedText(feeds.powerAPDU);
  const textB = trimmedText(feeds.powerBPDU);
  const pduA = textA === '' ? null : findPdu(textA);
  const pduB = textB === '' ? null : findPdu(textB);
  const live = (textA === '' ? 0 : 1) + (textB === '' ? 0 : 1);
  if (live === 0) budget.unknown.unfed.push(device);
  addConnection(device, 'A', textA, pduA, watts === null ? null : watts / live, budget);
  addConnection(device, 'B', textB, pduB, watts === null ? null : watts / live, budget);
  // Feed A lost: the device runs on its feed B connection, whole, or goes dark without one.
  if (textB === '') {
    if (textA !== '') budget.feedLoss.A.dark.push(device);
  } else if (pduB !== null && watts !== null) {
    pduB.lossWatts.A += watts;
  }
  if (textA === '') {
    if (textB !== '') budget.feedLoss.B.dark.push(device);
  } else if (pduA !== null && watts !== null) {
    pduA.lossWatts.B += watts;
  }
}

function addConnection(device, feed, text, pdu, share, budget) {
  if (text === '') return;
  if (pdu === null) {
    budget.unknown.unmatched.push({ device, feed, text });
    return;
  }
  pdu.feeds.add(feed);
  if (share === null) pdu.withoutPower += 1;
  else pdu.loadWatts += share;
}

export function shareOf(load, rating) {
  return rating === null ? null : load / rating;
}

/** "over" above the rating, "near" from 80% of it, "ok" below, "unknown" without a rating. */
export function ratingLevel(share) {
  if (share === null) return 'unknown';
  if (share > 1) return 'over';
  return share >= NEAR_RATING_SHARE ? 'near' : 'ok';
}

function pduResult(pdu) {
  const failoverWatts = Math.max(pdu.lossWatts.A, pdu.lossWatts.B);
  return {
    device: pdu.device,
    name: deviceName(pdu.device),
    ratingWatts: pdu.ratingWatts,
    loadWatts: pdu.loadWatts,
    share: shareOf(pdu.loadWatts, pdu.ratingWatts),
    feeds: FEEDS.filter((feed) => pdu.feeds.has(feed)),
    failoverWatts,
    failoverShare: shareOf(failoverWatts, pdu.ratingWatts),
    lossWatts: { ...pdu.lossWatts },
    withoutPower: pdu.withoutPower,
  };
}

// The surviving feed's PDUs after `lost` fails, the worst of them first (over, then by share).
function feedLossResult(lost, pdus, dark) {
  const surviving = lost === 'A' ? 'B' : 'A';
  const carriers = pdus
    .filter((pdu) => pdu.feeds.includes(surviving))
    .map((pdu) => ({ pdu, loadWatts: pdu.lossWatts[lost], share: shareOf(pdu.lossWatts[lost], pdu.ratingWatts) }))
    .sort((a, b) => (b.share ?? -1) - (a.share ?? -1) || b.loadWatts - a.loadWatts);
  const over = carriers.filter((carrier) => carrier.share !== null && carrier.share > 1);
  const unrated = carriers.filter((carrier) => carrier.share === null && carrier.loadWatts > 0);
  let survives = true;
  if (over.length > 0) survives = false;
  else if (carriers.length === 0 || unrated.length > 0) survives = null;
  return { lost, surviving, carriers, over: over.length, unrated: unrated.length, survives, dark };
}

/**
 * The budget of one rack: `pdus` (each with its planned load, its rating and its load if
 * the other feed fails), `feedLoss.A` and `feedLoss.B`, `plannedWatts` and `btuPerHour`,
 * `weight`, and `unknown` (devices without a power figure or weight, devices without a
 * feed, feeds naming no PDU of the rack, PDUs without a rating). PDUs carry load but draw none.
 */
export function rackBudget(rack) {
  const devices = [];
  const pdus = [];
  for (const device of devicesOf(rack)) {
    if (device === null || typeof device !== 'object') continue;
    devices.push(device);
    if (isPdu(device)) pdus.push(newPdu(device));
  }
  const findPdu = pduIndex(pdus);
  const budget = {
    unknown: { withoutPower: [], withoutWeight: [], unfed: [], unmatched: [], unratedPdus: [] },
    feedLoss: { A: { dark: [] }, B: { dark: [] } },
  };
  let plannedWatts = 0;
  let weightKG = 0;
  for (const device of devices) {
    const weight = budgetFigure(device.weightKG);
    if (weight === null) budget.unknown.withoutWeight.push(device);
    else weightKG += weight;
    if (isPdu(device)) continue;
    const watts = budgetFigure(device.maximumPowerWatts);
    if (watts === null) budget.unknown.withoutPower.push(device);
    else plannedWatts += watts;
    addLoad(device, watts, findPdu, budget);
  }
  const results = pdus.map(pduResult);
  budget.unknown.unratedPdus = results.filter((pdu) => pdu.ratingWatts === null).map((pdu) => pdu.device);
  const maximumKG = rackMaximumWeight(rack);
  return {
    pdus: results,
    feedLoss: {
      A: feedLossResult('A', results, budget.feedLoss.A.dark),
      B: feedLossResult('B', results, budget.feedLoss.B.dark),
    },
    plannedWatts,
    btuPerHour: plannedWatts * BTU_PER_HOUR_PER_WATT,
    weight: { totalKG: weightKG, maximumKG, share: shareOf(weightKG, maximumKG) },
    unknown: budget.unknown,
  };
}

/** What the overview counts of a rack: over a power or weight rating, not surviving a feed's loss. */
export function budgetFlags(budget) {
  const overPower = budget.pdus.some((pdu) => pdu.share !== null && pdu.share > 1);
  const overWeight = budget.weight.share !== null && budget.weight.share > 1;
  return {
    overRating: overPower || overWeight,
    failsFeedLoss: budget.feedLoss.A.survives === false || budget.feedLoss.B.survives === false,
  };
}

// ---- Texts ----

const KILOWATTS = new Intl.NumberFormat('en-GB', { minimumFractionDigits: 1, maximumFractionDigits: 1 });
const WHOLE = new Intl.NumberFormat('en-GB', { maximumFractionDigits: 0 });
const KILOGRAMS = new Intl.NumberFormat('en-GB', { maximumFractionDigits: 1 });

export function kilowattsText(watts) {
  return KILOWATTS.format(watts / 1000);
}

export function ratingPercentText(share) {
  return `${Math.round(share * 100)}%`;
}

export function kilogramsText(kg) {
  return `${KILOGRAMS.format(kg)} kg`;
}

export function btuText(btuPerHour) {
  return `${WHOLE.format(btuPerHour)} BTU/h`;
}

function countText(count, noun) {
  return `${count} ${noun}${count === 1 ? '' : 's'}`;
}

/** "6.1 of 7.4 kW (82%)", or "6.1 kW, rating unknown" for a PDU without a rating. */
export function loadText(watts, ratingWatts) {
  if (ratingWatts === null) return `${kilowattsText(watts)} kW, rating unknown`;
  return `${kilowattsText(watts)} of ${kilowattsText(ratingWatts)} kW (${ratingPercentText(watts / ratingWatts)})`;
}

/**
 * The loss-of-feed sentence: "Loses feed A: PDU-B at 6.1 of 7.4 kW (82%). 2 devices have
 * feed A only and go dark." The surviving PDU named is the one nearest or furthest over its rating.
 */
export function feedLossSentence(loss) {
  const parts = [`Loses feed ${loss.lost}:`];
  const [worst] = loss.carriers;
  if (!worst) {
    parts.push(`no PDU of this rack is on feed ${loss.surviving}.`);
  } else {
    parts.push(`${isolatedText(worst.pdu.name)} at ${loadText(worst.loadWatts, worst.pdu.ratingWatts)}.`);
    if (loss.over === 1) parts.push('Over its rating.');
    else if (loss.over > 1) parts.push(`${loss.over} PDUs of feed ${loss.surviving} are over their rating.`);
    // The named PDU is a rated one: say that others carry load against no known rating.
    if (loss.unrated > 0 && worst.share !== null) {
      parts.push(`${countText(loss.unrated, 'PDU')} of feed ${loss.surviving} ${loss.unrated === 1 ? 'has' : 'have'} no rating.`);
    }
  }
  const dark = loss.dark.length;
  if (dark > 0) {
    const one = dark === 1;
    parts.push(`${countText(dark, 'device')} ${one ? 'has' : 'have'} feed ${loss.lost} only and ${one ? 'goes' : 'go'} dark.`);
  }
  return parts.join(' ');
}

/** The rack's weight: "412.5 of 1,000 kg (41%)", or "412.5 kg, no maximum load set". */
export function weightText(weight) {
  if (weight.maximumKG === null) return `${kilogramsText(weight.totalKG)}, no maximum load set`;
  return `${KILOGRAMS.format(weight.totalKG)} of ${kilogramsText(weight.maximumKG)} (${ratingPercentText(weight.share)})`;
}

/** The names of up to `limit` devices, and how many more: "SRV-1, SRV-2 and 3 more". */
export function deviceNamesText(devices, limit = 3) {
  const names = devices.slice(0, limit).map((device) => isolatedText(deviceName(device) || 'Unnamed device'));
  const more = devices.length - names.length;
  if (more > 0) return `${names.join(', ')} and ${more} more`;
  if (names.length < 2) return names.join('');
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}

/** One line for each kind of unknown that the totals leave out; none when all is known. */
export function unknownLines(budget) {
  const { withoutPower, withoutWeight, unfed, unmatched, unratedPdus } = budget.unknown;
  const lines = [];
  if (withoutPower.length > 0) {
    lines.push(`${countText(withoutPower.length, 'device')} without a power figure: ${deviceNamesText(withoutPower)}.`);
  }
  if (unfed.length > 0) {
    lines.push(`${countText(unfed.length, 'device')} without a power feed: ${deviceNamesText(unfed)}.`);
  }
  const unmatchedDevices = [...new Set(unmatched.map((entry) => entry.device))];
  if (unmatchedDevices.length > 0) {
    const named = [...new Set(unmatched.map((entry) => isolatedText(entry.text)))];
    const shown = named.length > 3 ? `${named.slice(0, 3).join(', ')}…` : named.join(', ');
    lines.push(`${countText(unmatchedDevices.length, 'device')} fed from a PDU not in this rack (${shown}): ${deviceNamesText(unmatchedDevices)}.`);
  }
  if (unratedPdus.length > 0) {
    lines.push(`${countText(unratedPdus.length, 'PDU')} without a rating: ${deviceNamesText(unratedPdus)}.`);
  }
  if (withoutWeight.length > 0) {
    lines.push(`${countText(withoutWeight.length, 'device')} without a weight: ${deviceNamesText(withoutWeight)}.`);
  }
  return lines;
}

// ---- Warnings before a save ----

function withCandidate(rack, candidate) {
  const devices = [...devicesOf(rack)];
  const index = devices.findIndex((device) => device?.id === candidate.id);
  if (index >= 0) devices[index] = { ...devices[index], ...candidate };
  else devices.push(candidate);
  return { ...rack, devices };
}

function becomesOver(before, after) {
  return after.share !== null && after.share > 1 && (before === undefined || before.share === null
    || before.share <= 1 || after.load > before.load);
}

/**
 * Warnings, never refusals, for saving `candidate` into `rack`: each PDU and the rack's
 * weight that the save takes over its rating, or further over it. Empty when none.
 */
export function savingBudgetWarnings(rack, candidate) {
  const before = rackBudget(rack);
  const after = rackBudget(withCandidate(rack, candidate));
  const warnings = [];
  const earlier = new Map(before.pdus.map((pdu) => [pdu.device.id ?? pdu.device, pdu]));
  for (const pdu of after.pdus) {
    const old = earlier.get(pdu.device.id ?? pdu.device);
    const was = old && { share: old.share, load: old.loadWatts };
    if (becomesOver(was, { share: pdu.share, load: pdu.loadWatts })) {
      warnings.push(`${isolatedText(pdu.name)} would carry ${loadText(pdu.loadWatts, pdu.ratingWatts)}, over its rating.`);
    }
  }
  const weightBefore = { share: before.weight.share, load: before.weight.totalKG };
  if (becomesOver(weightBefore, { share: after.weight.share, load: after.weight.totalKG })) {
    warnings.push(`The rack would weigh ${weightText(after.weight)}, over its maximum load.`);
  }
  return warnings;
}

// What the power and weight budgets show: the rack detail's "Power and weight" panel, the
// overview's tile of racks over a rating or failing on a lost feed (it opens the rack
// browser on them), the browser's note while it shows only those, and the device
// dialog's warning. Levels are told in words and signs as well as colours.
import { el, $ } from './dom.js';
import { select, selected } from './store.js';
import { rackBudgetOf, racksNeedingAttention } from './budget-figures.js';
import { plural } from './rack-row.js';
import {
  btuText, feedLossSentence, kilowattsText, loadText, ratingPercentText, ratingLevel,
  savingBudgetWarnings, unknownLines, weightText,
} from '../domain/index.js';

const LEVEL_WORDS = {
  ok: 'Within its rating',
  near: 'Near its rating',
  over: 'Over its rating',
  unknown: 'No rating',
};
const LEVEL_SIGNS = { ok: '', near: '⚠ ', over: '⛔ ', unknown: '' };

function feedsText(feeds) {
  if (feeds.length === 0) return 'Named by no feed';
  return feeds.length === 2 ? 'Feeds A and B' : `Feed ${feeds[0]}`;
}

// A bar filled to the share of its rating (up to the full width), its level as a class and in words.
function budgetBar(label, share, valueText) {
  const level = ratingLevel(share);
  const percent = share === null ? 0 : Math.round(share * 100);
  return el('div', {
    className: `budget-bar level-${level}`,
    attrs: {
      role: 'meter',
      'aria-label': label,
      'aria-valuemin': 0,
      'aria-valuemax': 100,
      'aria-valuenow': Math.min(percent, 100),
      'aria-valuetext': `${valueText}. ${LEVEL_WORDS[level]}.`,
    },
  }, el('span', { className: 'budget-bar-fill', attrs: { style: `width: ${Math.min(percent, 100)}%` } }));
}

function budgetRow(name, detail, share, valueText, notes) {
  const level = ratingLevel(share);
  return el('div', { className: `budget-row level-${level}` },
    el('div', { className: 'budget-row-head' },
      el('strong', { className: 'budget-row-name', text: name }),
      el('span', { className: 'budget-row-detail', text: detail })),
    budgetBar(name, share, valueText),
    el('div', { className: 'budget-row-figures' },
      el('span', { className: 'budget-value', text: valueText }),
      el('span', { className: 'budget-level', text: `${LEVEL_SIGNS[level]}${LEVEL_WORDS[level]}` })),
    notes.map((note) => el('span', { className: 'budget-note', text: note })));
}

function pduRow(pdu) {
  const notes = [];
  if (pdu.feeds.length > 0) {
    const failover = pdu.ratingWatts === null
      ? `${kilowattsText(pdu.failoverWatts)} kW`
      : `${kilowattsText(pdu.failoverWatts)} kW (${ratingPercentText(pdu.failoverShare)})`;
    notes.push(`If the other feed fails: ${failover}`);
  }
  if (pdu.withoutPower > 0) notes.push(`and ${plural(pdu.withoutPower, 'device')} without a power figure`);
  return budgetRow(pdu.name, feedsText(pdu.feeds), pdu.share, loadText(pdu.loadWatts, pdu.ratingWatts), notes);
}

function weightRow(weight) {
  return budgetRow('Rack weight', 'Against its maximum load', weight.share, weightText(weight), []);
}

/** The rack detail's "Power and weight" panel. */
export function powerPanel(rack) {
  const { budget } = rackBudgetOf(rack);
  const unknown = unknownLines(budget);
  const feedLoss = budget.pdus.length === 0
    ? [el('p', { className: 'budget-empty', text: 'No PDU or power strip in this rack: add them to see their load and the loss of a feed.' })]
    : ['A', 'B'].map((feed) => el('p', {
      className: `feed-loss${budget.feedLoss[feed].survives === false ? ' fails' : ''}`,
      text: feedLossSentence(budget.feedLoss[feed]),
    }));
  return el('section', { className: 'power-panel', attrs: { 'aria-labelledby': 'powerPanelTitle' } },
    el('div', { className: 'power-panel-head' },
      el('h3', { text: 'Power and weight', attrs: { id: 'powerPanelTitle' } }),
      el('span', {
        className: 'muted',
        text: `Planned ${kilowattsText(budget.plannedWatts)} kW · ${btuText(budget.btuPerHour)}${unknown.length > 0 ? ' · incomplete' : ''}`,
      })),
    el('div', { className: 'budget-rows' }, budget.pdus.map(pduRow), weightRow(budget.weight)),
    feedLoss,
    unknown.length > 0
      ? el('ul', { className: 'budget-unknown', attrs: { 'aria-label': 'Not counted' } },
        unknown.map((line) => el('li', { text: line })))
      : null);
}

function attentionDetail(attention) {
  const parts = [];
  if (attention.overRating.length > 0) parts.push(`${attention.overRating.length} over a rating`);
  if (attention.failsFeedLoss.length > 0) parts.push(`${attention.failsFeedLoss.length} fail on a lost feed`);
  return parts.join(' · ');
}

/** The overview's tile: racks over a power or weight rating or failing on a lost feed. */
export function budgetTile(racks) {
  const attention = racksNeedingAttention(racks);
  const count = attention.either.length;
  const children = [
    el('span', { className: 'stat-label', text: 'Power and weight' }),
    el('strong', { className: 'stat-value', text: String(count) }),
    el('span', {
      className: 'stat-detail',
      text: count === 0 ? 'No rack over a rating or failing on a lost feed' : attentionDetail(attention),
    }),
  ];
  if (count === 0) return el('div', { className: 'stat-tile budget-tile' }, children);
  const rackIds = new Set(attention.either.map((rack) => rack.id));
  return el('button', {
    className: 'stat-tile budget-tile attention',
    attrs: { type: 'button', title: `Show ${plural(count, 'rack')} in the rack workspace` },
    on: {
      click: () => select({
        rackSubset: { rackIds, text: `${plural(count, 'rack')} over a power or weight rating or failing on a lost feed` },
        rackId: attention.either[0].id,
        face: 'Front',
        view: 'racks',
      }),
    },
  }, children);
}

/** The rack browser's note while it lists only the racks the overview opened it on. */
export function rackSubsetNote() {
  const subset = selected().rackSubset;
  if (!subset) return null;
  return el('div', { className: 'rack-subset-note' },
    el('span', { text: `Showing ${subset.text}.` }),
    el('button', {
      className: 'button text',
      text: 'Show all racks',
      attrs: { type: 'button' },
      on: { click: () => select({ rackSubset: null }) },
    }));
}

/** The device dialog's warning for saving `candidate` into `rack`; a warning never refuses. */
export function showBudgetWarning(rack, candidate) {
  const warnings = rack && candidate ? savingBudgetWarnings(rack, candidate) : [];
  $('#deviceBudgetWarning').textContent = warnings.join(' ');
}

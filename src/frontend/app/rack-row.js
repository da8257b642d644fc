// A rack as one row of the rack lists (recent racks, rack browser).
import { el } from './dom.js';
import { rackFigures } from './rack-figures.js';

export function plural(count, noun) {
  return `${count} ${noun}${count === 1 ? '' : 's'}`;
}

// Devices deeper than the rack are counted only when there are any.
function tooDeepText(count) {
  return count > 0 ? ` · ${count} too deep` : '';
}

export function rackRow(rack, selected) {
  const figures = rackFigures(rack);
  return el('button', {
    className: `rack-row${selected ? ' selected' : ''}`,
    attrs: { type: 'button', 'aria-current': selected ? 'true' : null },
    dataset: { rackId: rack.id },
  },
  el('span', { className: 'rack-badge', text: `${rack.units}U` }),
  el('span', { className: 'rack-row-main' },
    el('strong', { className: 'rack-row-name', text: rack.name }),
    el('span', {
      className: 'rack-row-meta',
      text: `${plural(figures.deviceCount, 'device')} · ${figures.usable} mm usable${tooDeepText(figures.tooDeep)}`,
    })),
  el('span', { className: 'rack-row-figures' },
    el('span', { text: `${figures.used}U used` }),
    el('span', { text: `${figures.largest}U largest space` })));
}

/** Marks one row of a list as the selected one, by classes only. */
export function markSelectedRow(list, rackId) {
  for (const row of list.querySelectorAll('.rack-row.selected')) {
    row.classList.remove('selected');
    row.removeAttribute('aria-current');
  }
  if (!rackId) return;
  const row = list.querySelector(`.rack-row[data-rack-id="${CSS.escape(rackId)}"]`);
  if (!row) return;
  row.classList.add('selected');
  row.setAttribute('aria-current', 'true');
}

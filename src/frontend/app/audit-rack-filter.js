// The audit's rack choice narrowed by typing part of a name: at a large site the full
// choice is thousands of entries long.
import { el } from './dom.js';
import { collapseWhiteSpace, lowerCase, textOf } from '../domain/index.js';

function filterKey(text) {
  return collapseWhiteSpace(lowerCase(textOf(text)));
}

/**
 * Puts into `choice` the options (of `options`, by rack id) of the racks in `racks` whose
 * name holds `text`. When the audited rack is not among them the choice first reads how
 * many match, so picking one of them is a change.
 */
export function showMatchingRacks(choice, racks, options, text, auditedRackId) {
  const key = filterKey(text);
  const matching = key === '' ? racks : racks.filter((rack) => filterKey(rack.name).includes(key));
  const shown = matching.map((rack) => options.get(rack.id)).filter(Boolean);
  if (matching.some((rack) => rack.id === auditedRackId)) {
    choice.replaceChildren(...shown);
    choice.value = auditedRackId;
    return;
  }
  const count = matching.length;
  const heading = count === 0 ? 'No rack matches'
    : `${count} matching rack${count === 1 ? '' : 's'}: choose one`;
  choice.replaceChildren(el('option', { text: heading, attrs: { value: '', disabled: true } }), ...shown);
  choice.value = '';
}

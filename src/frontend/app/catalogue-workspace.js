// Look-ups that also ask the Workspace: its makers and models come from memory (nothing
// leaves the computer), the catalogue's entries get the values they lack from the devices of
// the same model. The index is built when the page is idle after the Workspace is read (or
// by the first look-up, if that comes sooner) and then kept up to date by the store's
// changes, rack by rack.
import { state, subscribe, rackById } from './store.js';
import { fetchCatalogueMatches } from './catalogue-fetch.js';
import {
  createWorkspaceCatalogue, filledFromWorkspace, indexWorkspaceRacks, lookUpWorkspace, updateWorkspaceRack,
  workspaceOfferId,
} from '../domain/index.js';

let catalogue = null;

function whenIdle(run) {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(run, { timeout: 2000 });
  else setTimeout(run, 0);
}

function workspaceCatalogue() {
  if (!catalogue) {
    catalogue = createWorkspaceCatalogue();
    indexWorkspaceRacks(catalogue, state.racks);
  }
  return catalogue;
}

function onChange(change) {
  if (change.type !== 'workspace' || change.kind === 'notes' || change.kind === 'audit') return;
  if (change.rackIds === null) {
    catalogue = null;
    whenIdle(workspaceCatalogue);
    return;
  }
  if (!catalogue) return;
  for (const rackId of change.rackIds) updateWorkspaceRack(catalogue, rackId, rackById(rackId));
  // Racks added or removed may not be named: a fresh index on the next look-up.
  if (change.kind === 'racks' && catalogue.racks.size !== state.racks.length) catalogue = null;
}

subscribe(onChange);

/** The Workspace's offers for a query: { rank, match } closest first (see lookUpWorkspace). */
export function workspaceOffers(query) {
  return lookUpWorkspace(workspaceCatalogue(), query);
}

/**
 * The matches of one look-up: the Workspace's offers of the same model first, then the
 * catalogue's entries (each with its missing values filled from the Workspace, so a model
 * shows once), then the Workspace's other close models. A catalogue that cannot be asked
 * fails the look-up as before, so its message is never hidden behind the Workspace's offers.
 */
export async function lookUpSpecifications(query) {
  const entries = await fetchCatalogueMatches(query);
  const offers = workspaceOffers(query);
  const index = workspaceCatalogue();
  // A model the catalogue found is shown once: as its entry, with the gaps filled.
  const taken = new Set(entries.map((entry) => workspaceOfferId(index, entry)));
  const others = offers.filter(({ match }) => !taken.has(match.modelId));
  return [
    ...others.filter(({ rank }) => rank < 2).map(({ match }) => match),
    ...entries.map((entry) => filledFromWorkspace(index, entry)),
    ...others.filter(({ rank }) => rank >= 2).map(({ match }) => match),
  ];
}

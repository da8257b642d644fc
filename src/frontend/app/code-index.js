// Every planned asset tag and serial number of the Workspace, by code. Built on first use
// and kept by the changes: a change renews only the racks it names, and results or notes,
// which carry no planned codes, leave it as it is.
import { state, subscribe, rackById } from './store.js';
import { codeKey, codeOwnersOfRack } from '../domain/index.js';

let byKey = null;
const keysOfRack = new Map();
const staleRacks = new Set();

function addRack(rack) {
  const owners = codeOwnersOfRack(rack);
  keysOfRack.set(rack.id, owners.map((owner) => owner.key));
  for (const owner of owners) {
    const list = byKey.get(owner.key);
    if (list) list.push(owner);
    else byKey.set(owner.key, [owner]);
  }
}

function removeRack(rackId) {
  for (const key of keysOfRack.get(rackId) ?? []) {
    const left = (byKey.get(key) ?? []).filter((owner) => owner.rackId !== rackId);
    if (left.length > 0) byKey.set(key, left);
    else byKey.delete(key);
  }
  keysOfRack.delete(rackId);
}

function upToDate() {
  if (byKey === null) {
    byKey = new Map();
    keysOfRack.clear();
    staleRacks.clear();
    for (const rack of state.racks) if (rack && typeof rack === 'object') addRack(rack);
  }
  for (const rackId of staleRacks) {
    removeRack(rackId);
    const rack = rackById(rackId);
    if (rack) addRack(rack);
  }
  staleRacks.clear();
  return byKey;
}

/** The devices and blades whose planned asset tag or serial number is `code`. */
export function ownersOfCode(code) {
  const key = codeKey(code);
  return key === '' ? [] : (upToDate().get(key) ?? []);
}

subscribe((change) => {
  if (change.type !== 'workspace' || byKey === null) return;
  if (change.rackIds === null) {
    byKey = null;
    return;
  }
  if (change.kind === 'audit' || change.kind === 'notes') return;
  for (const rackId of change.rackIds) staleRacks.add(rackId);
});

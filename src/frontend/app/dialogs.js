// The one place through which a view opens a dialog or menu of another module, so views
// never import each other: each dialog registers its opener once, at start-up.
const openers = new Map();

export function registerDialog(name, open) {
  openers.set(name, open);
}

/** Opens the named dialog ('rack', 'device', 'device-menu') with its arguments. */
export function openDialog(name, ...args) {
  const open = openers.get(name);
  if (!open) throw new Error(`No dialog named ${name}`);
  return open(...args);
}

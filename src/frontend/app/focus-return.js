// Gives the focus back after a redraw, a view switch or a closed dialog took away the element
// the user was on: to that element, or to the one drawn in its place. Without this the
// focus falls to the page and the next Tab starts again at the top of the window.

function dataName(key) {
  return key.replace(/[A-Z]/g, (letter) => `-${letter.toLowerCase()}`);
}

/** A selector naming `node` and whatever is drawn in its place: its id, else its kind and data. */
export function focusKey(node) {
  if (!(node instanceof Element) || node === document.body || node === document.documentElement) return null;
  if (node.id) return `#${CSS.escape(node.id)}`;
  const kind = node.classList[0] ? `.${CSS.escape(node.classList[0])}` : '';
  const name = node.getAttribute('name') ? `[name="${CSS.escape(node.getAttribute('name'))}"]` : '';
  const data = Object.entries(node.dataset)
    .map(([key, value]) => `[data-${dataName(key)}="${CSS.escape(value)}"]`).join('');
  return `${node.localName}${kind}${name}${data}`;
}

function isShownNode(node) {
  return Boolean(node?.isConnected) && node.getClientRects().length > 0
    && getComputedStyle(node).visibility !== 'hidden' && !node.closest('[inert]');
}

/** True when the focus rests nowhere useful: on the page itself or on something hidden. */
export function focusLost() {
  const active = document.activeElement;
  return !active || active === document.body || !isShownNode(active);
}

/** Focuses the first shown element that `key` names, else the first shown fallback. */
export function returnFocus(key, ...fallbacks) {
  const named = key ? [...document.querySelectorAll(key)] : [];
  const target = [...named, ...fallbacks].find(isShownNode);
  target?.focus();
  return Boolean(target);
}

/** Runs `redraw`; when that took the focus from an element inside `root`, gives it back. */
export function keepingFocus(root, redraw) {
  const active = document.activeElement;
  const key = root.contains(active) ? focusKey(active) : null;
  try {
    redraw();
  } finally {
    if (key && focusLost()) returnFocus(key);
  }
}

// The one helper for building elements. Values are only ever set as text, never as markup.
import { hasOwnDirection, textDirection } from '../domain/index.js';

// Text with a direction of its own (right-to-left letters, direction controls) is set in
// an element of its own direction: the element is isolated from its neighbours, so an
// override in one value cannot reverse the text beside it. Other text is left alone.
function isolateDirection(node, text) {
  if (hasOwnDirection(text)) node.dir = textDirection(text);
  else node.removeAttribute('dir');
}

export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  const { className, text, attrs, dataset, on } = props;
  if (className) node.className = className;
  if (text !== undefined && text !== null) showText(node, text);
  for (const [name, value] of Object.entries(attrs ?? {})) {
    if (value === false || value === null || value === undefined) continue;
    node.setAttribute(name, value === true ? '' : String(value));
  }
  for (const [name, value] of Object.entries(dataset ?? {})) {
    if (value !== null && value !== undefined) node.dataset[name] = String(value);
  }
  for (const [type, handler] of Object.entries(on ?? {})) node.addEventListener(type, handler);
  let ownText = '';
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    if (child instanceof Node) {
      node.append(child);
      continue;
    }
    ownText += String(child);
    node.append(document.createTextNode(String(child)));
  }
  if (ownText !== '' && !node.hasAttribute('dir')) isolateDirection(node, ownText);
  return node;
}

/** Sets an element's whole text, isolating its direction when it has one of its own. */
export function showText(node, text) {
  node.textContent = String(text);
  isolateDirection(node, node.textContent);
}

export function clear(node) {
  while (node.firstChild) node.firstChild.remove();
  return node;
}

export function $(selector, root = document) {
  return root.querySelector(selector);
}

export function $$(selector, root = document) {
  return [...root.querySelectorAll(selector)];
}

/** Writes a dialog's refusal into its error line (an alert region) and scrolls it into sight. */
export function showDialogError(line, message) {
  line.textContent = message;
  if (message) line.scrollIntoView({ block: 'nearest' });
}

/** Sets an element's text by id; quietly does nothing when the element is absent. */
export function setText(id, text) {
  const node = document.getElementById(id);
  if (node) showText(node, text);
}

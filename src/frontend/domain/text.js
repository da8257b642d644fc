// White space and text helpers shared by every rule that trims, collapses or
// tests for blank text. The set is fixed here rather than borrowed from
// String.prototype.trim, whose set follows the engine's Unicode version.

const WHITE_SPACE_CODES = [
  0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0xa0, 0x1680,
  0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200a,
  0x2028, 0x2029, 0x202f, 0x205f, 0x3000, 0xfeff,
];

// The same set as a frozen list of one-character texts, for callers and tests.
export const WHITE_SPACE_CHARACTERS = Object.freeze(
  WHITE_SPACE_CODES.map((code) => String.fromCharCode(code)),
);

const WHITE_SPACE_CLASS = `[${WHITE_SPACE_CODES.map((code) => `\\u${code.toString(16).padStart(4, '0')}`).join('')}]`;
const ANY_WHITE_SPACE = new RegExp(WHITE_SPACE_CLASS);
const RUN_OF_WHITE_SPACE = new RegExp(`${WHITE_SPACE_CLASS}+`, 'g');

/** True for the UTF-16 code unit of a white-space character (spelt out for speed). */
export function isWhiteSpaceCode(code) {
  if (code <= 0x20) return code === 0x20 || (code >= 0x09 && code <= 0x0d);
  if (code < 0xa0) return false;
  return code === 0xa0 || code === 0x1680 || (code >= 0x2000 && code <= 0x200a)
    || code === 0x2028 || code === 0x2029 || code === 0x202f || code === 0x205f
    || code === 0x3000 || code === 0xfeff;
}

/** True when the text is empty or holds only white space. */
export function isBlank(text) {
  const value = String(text ?? '');
  for (let i = 0; i < value.length; i += 1) {
    if (!isWhiteSpaceCode(value.charCodeAt(i))) return false;
  }
  return true;
}

/** The text without white space at either end. */
export function trimWhiteSpace(text) {
  const value = String(text ?? '');
  let start = 0;
  let end = value.length;
  while (start < end && isWhiteSpaceCode(value.charCodeAt(start))) start += 1;
  while (end > start && isWhiteSpaceCode(value.charCodeAt(end - 1))) end -= 1;
  return start === 0 && end === value.length ? value : value.slice(start, end);
}

/** True when the text holds at least one white-space character anywhere. */
export function hasWhiteSpace(text) {
  return ANY_WHITE_SPACE.test(String(text ?? ''));
}

/** Trimmed, with every inner run of white space turned into one space. */
export function collapseWhiteSpace(text) {
  const value = String(text ?? '');
  // Most texts hold no white space at all and come back unchanged.
  if (!ANY_WHITE_SPACE.test(value)) return value;
  return trimWhiteSpace(value).replace(RUN_OF_WHITE_SPACE, ' ');
}

/** Unicode lower case that does not depend on the user's locale. */
export function lowerCase(text) {
  return String(text ?? '').toLowerCase();
}

/** A value as text: absent gives the empty text, a number its decimal text. */
export function textOf(value) {
  return value === undefined || value === null ? '' : String(value);
}

/** A value as trimmed text: how writers store what a user typed or imported. */
export function trimmedText(value) {
  return trimWhiteSpace(textOf(value));
}

// ---- Direction of shown text ----

// Right-to-left letters (Hebrew, Arabic, Syriac, Thaana, N'Ko and their neighbours, their
// presentation forms, and the right-to-left blocks beyond the first plane).
const RIGHT_TO_LEFT = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefe\u{10800}-\u{10fff}\u{1e800}-\u{1efff}]/u;
// Those letters and the explicit direction controls: the characters through which a value
// can reorder the text shown around it. Text without any keeps the page's direction.
const OWN_DIRECTION = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefe\u200f\u202a-\u202e\u2066-\u2069\u{10800}-\u{10fff}\u{1e800}-\u{1efff}]/u;
const LETTER = /\p{L}/u;
const FIRST_STRONG_ISOLATE = '\u2068';
const POP_DIRECTIONAL_ISOLATE = '\u2069';

/** True when the text holds right-to-left letters or direction controls. */
export function hasOwnDirection(text) {
  return OWN_DIRECTION.test(textOf(text));
}

/**
 * A value for a longer shown text, set apart by first-strong isolate marks when it has a
 * direction of its own, so that neither its letters nor an unclosed override in it can
 * reorder the text around it. Other values come back unchanged.
 */
export function isolatedText(value) {
  const text = textOf(value);
  return hasOwnDirection(text) ? `${FIRST_STRONG_ISOLATE}${text}${POP_DIRECTIONAL_ISOLATE}` : text;
}

/**
 * "rtl" or "ltr": the direction of the text's first letter outside isolated values (which
 * say nothing about the text around them); "ltr" when there is none.
 */
export function textDirection(text) {
  let isolates = 0;
  for (const character of textOf(text)) {
    if (character >= '\u2066' && character <= '\u2068') isolates += 1;
    else if (character === POP_DIRECTIONAL_ISOLATE) isolates = Math.max(0, isolates - 1);
    else if (isolates === 0 && RIGHT_TO_LEFT.test(character)) return 'rtl';
    else if (isolates === 0 && LETTER.test(character)) return 'ltr';
  }
  return 'ltr';
}

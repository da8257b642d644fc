import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  WHITE_SPACE_CHARACTERS, isWhiteSpaceCode, isBlank, hasWhiteSpace, trimWhiteSpace, collapseWhiteSpace, lowerCase, textOf, trimmedText,
  hasOwnDirection, isolatedText, textDirection,
} from '../../../src/frontend/domain/text.js';

const listed = [
  '\t', '\n', '\v', '\f', '\r', ' ', '\u00a0', '\u1680',
  '\u2000', '\u2001', '\u2002', '\u2003', '\u2004', '\u2005', '\u2006', '\u2007', '\u2008', '\u2009', '\u200a',
  '\u2028', '\u2029', '\u202f', '\u205f', '\u3000', '\ufeff',
];
// Characters that look like spacing or that some tools treat as white space, but are not in the set.
const notWhiteSpace = ['\u0085', '\u180e', '\u200b', '\u200c', '\u200d', '\u2060', '\u001c', '\u001f', '\u00ad', 'x', '0'];

test('the white-space set is exactly the listed characters', () => {
  assert.deepEqual([...WHITE_SPACE_CHARACTERS].sort(), [...listed].sort());
  for (const ch of listed) {
    const code = ch.charCodeAt(0).toString(16);
    assert.equal(isBlank(ch), true, `U+${code} is blank`);
    assert.equal(trimWhiteSpace(`${ch}a${ch}`), 'a', `U+${code} is trimmed`);
    assert.equal(collapseWhiteSpace(`a${ch}${ch}b`), 'a b', `U+${code} collapses`);
    assert.equal(hasWhiteSpace(`a${ch}b`), true, `U+${code} is found inside a text`);
  }
  for (const ch of notWhiteSpace) {
    const code = ch.charCodeAt(0).toString(16);
    assert.equal(isBlank(ch), false, `U+${code} is not blank`);
    assert.equal(trimWhiteSpace(`${ch}a${ch}`), `${ch}a${ch}`, `U+${code} is kept`);
    assert.equal(collapseWhiteSpace(`a${ch}b`), `a${ch}b`, `U+${code} is not collapsed`);
    assert.equal(hasWhiteSpace(`a${ch}b`), false, `U+${code} is not white space inside a text`);
  }
});

test('every UTF-16 code unit agrees with the listed set, in every helper', () => {
  const listedCodes = new Set(listed.map((ch) => ch.charCodeAt(0)));
  for (let code = 0; code <= 0xffff; code += 1) {
    const ch = String.fromCharCode(code);
    const expected = listedCodes.has(code);
    if (isWhiteSpaceCode(code) !== expected || hasWhiteSpace(ch) !== expected || isBlank(ch) !== expected
      || (collapseWhiteSpace(`a${ch}b`) === 'a b') !== expected) {
      assert.fail(`U+${code.toString(16).padStart(4, '0')} should ${expected ? '' : 'not '}be white space`);
    }
  }
});

test('blank, trim and collapse over whole texts', () => {
  const cases = [
    // [input, isBlank, trimmed, collapsed]
    ['', true, '', ''],
    [undefined, true, '', ''],
    [null, true, '', ''],
    [' \t\r\n\u3000\ufeff', true, '', ''],
    ['  PowerEdge   R660 ', false, 'PowerEdge   R660', 'PowerEdge R660'],
    ['\ufeffA\u00a0\u2003B\ufeff', false, 'A\u00a0\u2003B', 'A B'],
    ['\u180eA\u180e', false, '\u180eA\u180e', '\u180eA\u180e'],
    ['a\u200bb', false, 'a\u200bb', 'a\u200bb'],
    ['a \r\n\u2028 b', false, 'a \r\n\u2028 b', 'a b'],
    ['one two', false, 'one two', 'one two'],
    [12, false, '12', '12'],
  ];
  for (const [input, blank, trimmed, collapsed] of cases) {
    assert.equal(isBlank(input), blank, `isBlank(${JSON.stringify(input)})`);
    assert.equal(trimWhiteSpace(input), trimmed, `trim(${JSON.stringify(input)})`);
    assert.equal(collapseWhiteSpace(input), collapsed, `collapse(${JSON.stringify(input)})`);
  }
});

test('lower case ignores the locale and handles non-ASCII letters', () => {
  assert.equal(lowerCase('ASSET-İ Ä ΣΑ'), 'ASSET-İ Ä ΣΑ'.toLowerCase());
  assert.equal(lowerCase('TITLE'), 'title'); // no Turkish dotless i
  assert.equal(lowerCase(null), '');
});

test('values as text and as trimmed text', () => {
  const cases = [
    [undefined, '', ''], [null, '', ''], [0, '0', '0'], [8, '8', '8'], [20.5, '20.5', '20.5'],
    ['  08 ', '  08 ', '08'], [false, 'false', 'false'],
  ];
  for (const [value, text, trimmed] of cases) {
    assert.equal(textOf(value), text);
    assert.equal(trimmedText(value), trimmed);
  }
});

test('values with a direction of their own are isolated in shown texts; others stay as they are', () => {
  const FSI = '\u2068';
  const PDI = '\u2069';
  const cases = [
    // value, isolated form, direction of the value shown alone
    ['SRV-001', 'SRV-001', 'ltr'],
    ['Zürich 北京', 'Zürich 北京', 'ltr'],
    [42, '42', 'ltr'],
    [null, '', 'ltr'],
    ['שרת', `${FSI}שרת${PDI}`, 'rtl'],
    ['خادم 1', `${FSI}خادم 1${PDI}`, 'rtl'],
    ['\u202eSRV', `${FSI}\u202eSRV${PDI}`, 'ltr'],
    ['A\u200f', `${FSI}A\u200f${PDI}`, 'ltr'],
    ['\u{10900}', `${FSI}\u{10900}${PDI}`, 'rtl'],
  ];
  for (const [value, isolated, direction] of cases) {
    assert.equal(isolatedText(value), isolated, String(value));
    assert.equal(hasOwnDirection(value), isolated !== textOf(value), String(value));
    assert.equal(textDirection(value), direction, String(value));
  }
  // A shown text takes its direction from its own words, not from the values isolated in it.
  assert.equal(textDirection(`${isolatedText('שרת')} · 3 checks`), 'ltr');
  assert.equal(textDirection(`${isolatedText('\u202eSRV')} שרת`), 'rtl');
  assert.equal(textDirection(`${isolatedText('שרת')} · 3`), 'ltr');
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { csvCell, forEachCSVRow, parseCSV, rowsToCSV } from '../../../src/frontend/domain/csv.js';

const BOM = '\ufeff';

test('csvCell quotes only for a double quote, comma, carriage return or line feed', () => {
  const cases = [
    [undefined, ''],
    [null, ''],
    ['', ''],
    [0, '0'],
    [1200, '1200'],
    [20.5, '20.5'],
    [0.1 + 0.2, '0.30000000000000004'],
    ['Rack, 1', '"Rack, 1"'],
    ['Say "hello"', '"Say ""hello"""'],
    ['two\nlines', '"two\nlines"'],
    ['carriage\rreturn', '"carriage\rreturn"'],
    ['  spaced  ', '  spaced  '],
    ['a;b\tc', 'a;b\tc'],
    ['=SUM(A1)', '=SUM(A1)'],
    ['+1', '+1'],
    ['-1', '-1'],
    ['@home', '@home'],
    ['"', '""""'],
  ];
  for (const [value, expected] of cases) assert.equal(csvCell(value), expected, `cell ${JSON.stringify(value)}`);
});

test('rowsToCSV writes the mark, commas and CR LF after every row', () => {
  const cases = [
    [[], `${BOM}\r\n`],
    [[['a', 'b', 'c']], `${BOM}a,b,c\r\n`],
    [[['A', 'B'], ['Rack, 1', 'Say "hello"']], `${BOM}A,B\r\n"Rack, 1","Say ""hello"""\r\n`],
    [[[null, undefined, 0, '']], `${BOM},,0,\r\n`],
    [[['x'], [], ['y']], `${BOM}x\r\n\r\ny\r\n`],
    // Absent tables and rows write as empty ones: writing never fails.
    [null, `${BOM}\r\n`],
    [undefined, `${BOM}\r\n`],
    [[null, ['a'], undefined], `${BOM}\r\na\r\n\r\n`],
  ];
  for (const [rows, expected] of cases) assert.equal(rowsToCSV(rows), expected);
});

test('rowsToCSV accepts any iterable and joins many rows in order', () => {
  function* numbered() {
    for (let i = 0; i < 1500; i += 1) yield [i, `row ${i}`];
  }
  const text = rowsToCSV(numbered());
  const lines = text.slice(1).split('\r\n');
  assert.equal(lines.length, 1501);
  assert.equal(lines[0], '0,row 0');
  assert.equal(lines[1499], '1499,row 1499');
  assert.equal(lines[1500], '');
});

test('parseCSV reads the lenient forms', () => {
  const cases = [
    ['quoted comma and doubled quotes', 'A,B\r\n"Rack, 1","Say ""hello"""\r\n', [['A', 'B'], ['Rack, 1', 'Say "hello"']]],
    ['LF row ends', 'a,b\nc,d\n', [['a', 'b'], ['c', 'd']]],
    ['CR LF row ends', 'a,b\r\nc,d\r\n', [['a', 'b'], ['c', 'd']]],
    ['carriage returns alone stay in one row', 'a\rb\rc', [['a\rb\rc']]],
    ['CR before a comma stays in the cell', 'a\r,b\n', [['a\r', 'b']]],
    ['trailing comma without a line end', 'x,', [['x', '']]],
    ['last row without a line end', 'a\nb', [['a'], ['b']]],
    ['quote inside a cell toggles quoting', 'ab"c,d"e', [['abc,de']]],
    ['two quotes inside an unquoted cell', 'a""b', [['ab']]],
    ['line break inside quotes', '"two\r\nlines",x\r\n', [['two\r\nlines', 'x']]],
    ['unterminated quote keeps the rest', 'a,"open\nrest,of it', [['a', 'open\nrest,of it']]],
    ['leading mark removed', `${BOM}a,b`, [['a', 'b']]],
    ['second mark kept', `${BOM}${BOM}a,b`, [[`${BOM}a`, 'b']]],
    ['mark elsewhere kept', `a,${BOM}b`, [['a', `${BOM}b`]]],
    ['quoted CR at the end of the last cell removed', '"a\r"\nb', [['a'], ['b']]],
    ['only one final CR removed', 'a\r\r\n', [['a\r']]],
    ['ragged rows', 'a\nb,c,d\n', [['a'], ['b', 'c', 'd']]],
    ['empty quoted cell', '"",x', [['', 'x']]],
    ['quote escape at the very end', '"a""', [['a"']]],
  ];
  for (const [name, text, expected] of cases) assert.deepEqual(parseCSV(text), expected, name);
});

test('parseCSV drops every blank row, the first one included', () => {
  const cases = [
    ['', []],
    [BOM, []],
    ['\n\n\r\n', []],
    [',,,\n   \n\t,\u00a0\n', []],
    ['""\n', []],
    ['\n,,\na,b\n\n , \nc\n', [['a', 'b'], ['c']]],
    ['\u3000,\ufeff\nx', [['x']]],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseCSV(text), expected, JSON.stringify(text));
});

test('parseCSV never trims and never drops a row holding a visible character', () => {
  assert.deepEqual(parseCSV(' a , b \n,,x\n'), [[' a ', ' b '], ['', '', 'x']]);
  // U+180E is not white space here, so this row stays.
  assert.deepEqual(parseCSV('\u180e\n'), [['\u180e']]);
});

test('a written table reads back cell for cell', () => {
  const table = [
    ['Rack', 'LAB-01', 42, 1200, 75.5, null, 'North, row 3'],
    ['notes', 'He said "hi"\r\nthen left', '', undefined, 0, '=1+2', ' padded '],
    ['tab\there', 'ünïcödé — ✓', '🙂', ';;', '"', '""', ','],
  ];
  const expected = table.map((row) => row.map((cell) => (cell === null || cell === undefined ? '' : String(cell))));
  assert.deepEqual(parseCSV(rowsToCSV(table)), expected);
});

test('forEachCSVRow hands over rows one at a time and stops at a thrown error', () => {
  const seen = [];
  assert.throws(() => forEachCSVRow('a\nb\nc\n', (row) => {
    seen.push(row[0]);
    if (row[0] === 'b') throw new Error('stop');
  }), /stop/);
  assert.deepEqual(seen, ['a', 'b']);
});

test('parseCSV reads any value as text without failing', () => {
  assert.deepEqual(parseCSV(null), []);
  assert.deepEqual(parseCSV(undefined), []);
  assert.deepEqual(parseCSV(12), [['12']]);
});

test('lines mixing quoted and plain cells read the same wherever the quotes stand', () => {
  const cases = [
    ['a,b,"c,d",e,f\r\n', [['a', 'b', 'c,d', 'e', 'f']]],
    ['"a",b,c\n', [['a', 'b', 'c']]],
    ['a,"b\nc",d,e\r\nf,g\n', [['a', 'b\nc', 'd', 'e'], ['f', 'g']]],
    [',"x",,"y",\n', [['', 'x', '', 'y', '']]],
    ['a,b"c"d,e\n', [['a', 'bcd', 'e']]],
    ['a,"b"\r\n', [['a', 'b']]],
    ['a,"b\r"\n', [['a', 'b']]],
    ['x,y,"z\n', [['x', 'y', 'z\n']]],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseCSV(text), expected, JSON.stringify(text));
});

test('random tables read back exactly as written', () => {
  let seed = 7;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const alphabet = ['a', 'B', '7', ' ', ',', '"', '\r', '\n', '\r\n', '\ufeff', 'é', '—', ';', '\t'];
  for (let round = 0; round < 200; round += 1) {
    const table = Array.from({ length: 1 + Math.floor(random() * 5) }, () => Array.from({ length: 1 + Math.floor(random() * 6) },
      () => Array.from({ length: Math.floor(random() * 6) }, () => alphabet[Math.floor(random() * alphabet.length)]).join('')));
    // Only rows of blank cells are lost; a carriage return ending a last cell is kept,
    // since the written row end supplies the one that reading removes.
    const expected = table.filter((row) => row.some((cell) => cell.replace(/[\t\n\v\f\r \u00a0\ufeff]/g, '') !== ''));
    assert.deepEqual(parseCSV(rowsToCSV(table)), expected, JSON.stringify(table));
  }
});

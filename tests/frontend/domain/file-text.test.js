import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  decodedFileText, csvImportFailureText, NOT_UTF8_TEXT, CSV_NOT_UTF8_TEXT,
} from '../../../src/frontend/domain/file-text.js';

test('chosen files are read as UTF-8 or refused with the desktop host\'s words', () => {
  const read = [
    ['UTF-8 with a byte-order mark', [0xef, 0xbb, 0xbf, 0x5a, 0xc3, 0xbc, 0x72], 'Zür'],
    ['UTF-8 without one', [0x5a, 0xc3, 0xbc, 0x72], 'Zür'],
    ['a four-byte character', [0xf0, 0x9f, 0x99, 0x82], '🙂'],
    ['no bytes', [], ''],
  ];
  for (const [name, bytes, text] of read) assert.equal(decodedFileText(new Uint8Array(bytes)), text, name);
  const refused = [
    ['Windows-1252 (Zürich)', Buffer.from('Rack Name\r\nZ\xfcrich\r\n', 'latin1')],
    ['UTF-16 with its byte-order mark', Buffer.from('\ufeffRack Name', 'utf16le')],
    ['a character cut short at the end', Uint8Array.of(0x5a, 0xc3)],
    ['an encoded surrogate', Uint8Array.of(0xed, 0xa0, 0x80)],
  ];
  for (const [name, bytes] of refused) assert.throws(() => decodedFileText(bytes), { message: NOT_UTF8_TEXT }, name);
});

test('a CSV import tells the encoding failure in the spreadsheet\'s terms and passes other texts on', () => {
  assert.equal(csvImportFailureText(NOT_UTF8_TEXT), CSV_NOT_UTF8_TEXT);
  assert.match(CSV_NOT_UTF8_TEXT, /"CSV UTF-8"/);
  for (const text of ['Row 2 has incomplete rack information.', 'Permission denied', `${NOT_UTF8_TEXT}.`]) {
    assert.equal(csvImportFailureText(text), text);
  }
});

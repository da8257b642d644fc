// CSV text codec: writes the spreadsheet-friendly form (byte-order mark, CR LF after
// every row, quotes only where needed) and reads CSV leniently. The reader is one pass
// that jumps between separators with indexOf: runs of a line without quotes are cut at
// their commas with the native split, and pieces are joined only for cells that hold
// quotes, so a large inventory parses without per-character work.
import { isBlank, isWhiteSpaceCode } from './text.js';

const BYTE_ORDER_MARK = '\ufeff';
const ROW_END = '\r\n';
const NEEDS_QUOTES = /[",\r\n]/;
const QUOTES = /"/g;

const QUOTE = 0x22;
const CARRIAGE_RETURN = 0x0d;

/** The text of one written cell. */
export function csvCell(value) {
  if (typeof value === 'string') return quotedWhereNeeded(value);
  // A number's text (digits, sign, point, exponent, NaN or Infinity) never needs quotes.
  if (typeof value === 'number') return String(value);
  return value === undefined || value === null ? '' : quotedWhereNeeded(String(value));
}

function quotedWhereNeeded(text) {
  if (text.length === 0 || !NEEDS_QUOTES.test(text)) return text;
  return `"${text.replace(QUOTES, '""')}"`;
}

/** The text of one written row, without its line end. */
export function csvLine(row) {
  // An absent row is written as an empty line rather than failing the whole file.
  const list = Array.isArray(row) ? row : Array.from(row ?? []);
  const cells = new Array(list.length);
  for (let c = 0; c < list.length; c += 1) cells[c] = csvCell(list[c]);
  return cells.join(',');
}

/** The whole text of a CSV file for a table (any iterable of rows): mark first, CR LF after every row. */
export function rowsToCSV(rows) {
  // Lines are joined a few hundred at a time, so a large table leaves a short list
  // of long texts behind rather than one short text per row.
  const chunks = [];
  let lines = [];
  for (const row of isIterable(rows) ? rows : []) {
    lines.push(csvLine(row));
    if (lines.length === 512) {
      chunks.push(lines.join(ROW_END) + ROW_END);
      lines = [];
    }
  }
  if (lines.length > 0 || chunks.length === 0) chunks.push(lines.join(ROW_END) + ROW_END);
  return BYTE_ORDER_MARK + chunks.join('');
}

function isIterable(value) {
  return value !== null && value !== undefined && typeof value[Symbol.iterator] === 'function';
}

function withoutFinalCarriageReturn(cell) {
  const last = cell.length - 1;
  return last >= 0 && cell.charCodeAt(last) === CARRIAGE_RETURN ? cell.slice(0, last) : cell;
}

// Most rows start with a visible character, so the full blank test runs rarely.
function isBlankRow(row) {
  const first = row[0];
  if (first.length > 0 && !isWhiteSpaceCode(first.charCodeAt(0))) return false;
  for (let c = 0; c < row.length; c += 1) {
    if (!isBlank(row[c])) return false;
  }
  return true;
}

/**
 * The table held in a CSV text, blank rows left out. Accepts LF or CR LF row ends,
 * a leading byte-order mark, quotes anywhere in a cell and an unterminated quote.
 */
export function parseCSV(text) {
  const rows = [];
  forEachCSVRow(text, (row) => {
    rows.push(row);
  });
  return rows;
}

/**
 * Reads a CSV text as parseCSV does, handing each row that is not blank to `onRow`
 * as soon as it is complete, so a caller that keeps only what it needs never holds
 * the whole table.
 */
export function forEachCSVRow(text, onRow) {
  const source = String(text ?? '');
  const length = source.length;
  let row = [];
  let position = source.charCodeAt(0) === 0xfeff ? 1 : 0;
  let cellStart = position; // start of the cell's unquoted run still to be sliced
  let pieces = null; // the cell's text before cellStart, when it held quotes
  // Positions of the next comma, line feed and quote at or after `position`
  // (the text's length when there is none), each looked up again only once passed.
  let comma = -1;
  let lineFeed = -1;
  let quote = -1;

  const endRow = (lastCell) => {
    row.push(withoutFinalCarriageReturn(lastCell));
    if (!isBlankRow(row)) onRow(row);
    row = [];
  };

  for (;;) {
    if (lineFeed < position) lineFeed = nextIndex(source, '\n', position);
    if (quote < position) quote = nextIndex(source, '"', position);
    if (pieces === null && lineFeed < quote) {
      // The rest of the line holds no quote: it is cut at its commas in one native step.
      const rest = source.slice(position, lineFeed).split(',');
      const last = rest.pop();
      if (row.length === 0) row = rest;
      else appendAll(row, rest);
      endRow(last);
      position = lineFeed + 1;
      cellStart = position;
      continue;
    }
    if (pieces === null && quote < lineFeed) {
      // So are the cells that end before the cell holding the quote.
      const before = source.slice(position, quote);
      const lastComma = before.lastIndexOf(',');
      if (lastComma >= 0) {
        appendAll(row, before.slice(0, lastComma).split(','));
        position += lastComma + 1;
        cellStart = position;
      }
    }
    if (comma < position) comma = nextIndex(source, ',', position);
    const end = comma < lineFeed ? (comma < quote ? comma : quote) : (lineFeed < quote ? lineFeed : quote);
    if (end === quote && quote < length) {
      if (pieces === null) pieces = [];
      pieces.push(source.slice(cellStart, quote));
      position = readQuoted(source, quote + 1, pieces);
      cellStart = position;
      continue;
    }
    let cell = source.slice(cellStart, end);
    if (pieces !== null) {
      pieces.push(cell);
      cell = pieces.join('');
      pieces = null;
    }
    if (end === comma && comma < length) {
      row.push(cell);
    } else {
      // A line feed, or the end of the text: a last line without a line end is still
      // read, but the end of the text after a line end adds no row.
      if (end === length && cell.length === 0 && row.length === 0) break;
      endRow(cell);
      if (end === length) break;
    }
    position = end + 1;
    cellStart = position;
  }
}

function appendAll(target, items) {
  for (let i = 0; i < items.length; i += 1) target.push(items[i]);
}

function nextIndex(source, character, from) {
  const index = source.indexOf(character, from);
  return index === -1 ? source.length : index;
}

// Reads the inside of a quoted run that starts just after its opening quote, adding
// its text to pieces; returns the position after the closing quote, or the end of
// the text when the quote is never closed.
function readQuoted(source, start, pieces) {
  let from = start;
  for (;;) {
    const quote = source.indexOf('"', from);
    if (quote === -1) {
      pieces.push(source.slice(from));
      return source.length;
    }
    if (source.charCodeAt(quote + 1) !== QUOTE) {
      pieces.push(source.slice(from, quote));
      return quote + 1;
    }
    pieces.push(source.slice(from, quote + 1));
    from = quote + 2;
  }
}

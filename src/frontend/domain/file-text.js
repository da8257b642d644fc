// Text files chosen by the user. The desktop host reads them and refuses any that is not
// UTF-8; in the browser the page reads the bytes itself and refuses them with the host's
// own words, so both modes say the same.

/** The desktop host's failure text for a file that is not UTF-8. */
export const NOT_UTF8_TEXT = 'The file is not valid UTF-8 text';

/** What the CSV import says instead: spreadsheets save other encodings unless told. */
export const CSV_NOT_UTF8_TEXT = 'The CSV file is not saved as UTF-8 text. '
  + 'Save it from your spreadsheet as "CSV UTF-8" and import it again.';

/**
 * A file's bytes read as UTF-8 (a leading byte-order mark dropped). Bytes that are not
 * UTF-8 fail rather than turn into replacement characters in the Workspace.
 */
export function decodedFileText(bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw new Error(NOT_UTF8_TEXT);
  }
}

/** A CSV import's failure text, with the encoding failure told in the spreadsheet's terms. */
export function csvImportFailureText(text) {
  return text === NOT_UTF8_TEXT ? CSV_NOT_UTF8_TEXT : text;
}

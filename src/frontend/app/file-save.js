// Saving a text as a file: through the host's save dialog in the desktop window, as a
// download in a browser.
import { isDesktopMode, invoke } from './storage.js';

export const CSV_MIME_TYPE = 'text/csv;charset=utf-8';

function offerDownload(filename, text, mimeType) {
  const url = URL.createObjectURL(new Blob([text], { type: mimeType }));
  const link = Object.assign(document.createElement('a'), { href: url, download: filename });
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  // The download has taken its copy once the click has been handled.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

/**
 * Saves a text under a suggested name; answers what counts as saved (the written file's
 * name or path), or nothing when the user cancelled the host's dialog.
 */
export async function saveTextFile(filename, text, mimeType = CSV_MIME_TYPE) {
  if (isDesktopMode()) return invoke('save_text_file', { suggestedName: filename, content: text });
  offerDownload(filename, text, mimeType);
  return filename;
}

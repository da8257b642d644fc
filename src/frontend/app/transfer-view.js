// Transfer view: inventory CSV import, export and blank template, and the full workspace
// backup. Files go through the host's dialogs in the desktop window and through the
// browser's download and file picker otherwise.
import { $ } from './dom.js';
import { invoke, errorText, isStateLoaded } from './storage.js';
import { saveTextFile } from './file-save.js';
import { state } from './store.js';
import { showToast } from './notice.js';
import { showStatus } from './status-line.js';
import { importCSVText, restoreBackupText } from './restore.js';
import { initRecoveryList } from './recovery-list.js';
import { startBusy, LONG_TEXT_CHARS } from './busy-line.js';
import {
  racksToCSV, csvTemplate, backupText, backupFileName, inventoryFileName, BACKUP_MIME_TYPE,
  TEMPLATE_FILE_NAME, decodedFileText, csvImportFailureText, isolatedText, sharedRackNames,
  sharedNamesExportText,
} from '../domain/index.js';

const CSV_MIME_TYPE = 'text/csv;charset=utf-8';

// A failed write is reported: otherwise the user could believe the file exists.
async function saveFile(filename, text, mimeType, onSaved, onFailed) {
  let saved;
  try {
    saved = await saveTextFile(filename, text, mimeType);
  } catch (error) {
    onFailed(errorText(error));
    return;
  }
  if (saved !== null && saved !== undefined && saved !== '') onSaved();
}

// Before the stored Workspace has been read only the placeholder sample is in memory:
// exporting or backing it up could replace a real file with it.
const NOTHING_LOADED = 'Nothing to save yet: the stored workspace has not been read. Restore a backup or snapshot first.';

function exportInventory() {
  if (!isStateLoaded()) {
    showToast(NOTHING_LOADED);
    return null;
  }
  const shared = sharedRackNames(state.racks);
  if (shared.length > 0) {
    showToast(sharedNamesExportText(shared));
    return null;
  }
  return saveFile(inventoryFileName(new Date()), racksToCSV(state.racks), CSV_MIME_TYPE,
    () => showToast('Inventory CSV saved.'), showToast);
}

function saveTemplate() {
  return saveFile(TEMPLATE_FILE_NAME, csvTemplate(), CSV_MIME_TYPE,
    () => showToast('Blank CSV template saved.'), showToast);
}

function saveBackup() {
  const status = $('#backupStatus');
  if (!isStateLoaded()) {
    showStatus(status, NOTHING_LOADED, true);
    return null;
  }
  return saveFile(backupFileName(new Date()), backupText(state, new Date()), BACKUP_MIME_TYPE,
    () => {
      showStatus(status, 'Full workspace backup saved.');
      showToast('Workspace backup saved.');
    },
    (text) => showStatus(status, text, true));
}

async function importText(readText) {
  const status = $('#importStatus');
  try {
    const text = await readText();
    if (text !== null) await importCSVText(text, status);
  } catch (error) {
    showStatus(status, csvImportFailureText(errorText(error)), true);
  }
}

async function restoreText(readFile) {
  const status = $('#backupStatus');
  try {
    const file = await readFile();
    if (file === null) return;
    if (await restoreBackupText(file.content)) showStatus(status, `Restored from ${isolatedText(file.name)}.`);
  } catch (error) {
    showStatus(status, errorText(error), true);
  }
}

// The host's open dialog: the chosen file's name and text, or null when cancelled.
async function openNativeFile() {
  const opened = await invoke('open_text_file');
  return opened ?? null;
}

// A picker's file, read as UTF-8 and refused when it is not; the picker is cleared so the
// same file can run again.
async function takePickedFile(picker) {
  const [file] = picker.files;
  if (!file) return null;
  // A large file takes a while to read: the busy line says so at once, and the restore or
  // import that follows carries it on.
  const busy = file.size > LONG_TEXT_CHARS ? startBusy() : null;
  try {
    await busy?.sayNow('Reading the file…');
    return { name: file.name, content: decodedFileText(await file.arrayBuffer()) };
  } catch (error) {
    busy?.end();
    throw error;
  } finally {
    picker.value = '';
  }
}

/** Attaches the view's handlers once, at start-up. */
export function initTransferView() {
  $('#exportInventoryButton').addEventListener('click', exportInventory);
  $('#templateButton').addEventListener('click', saveTemplate);
  $('#saveBackupButton').addEventListener('click', saveBackup);
  $('#importCsvButton').addEventListener('click', () => importText(async () => (await openNativeFile())?.content ?? null));
  $('#restoreBackupButton').addEventListener('click', () => restoreText(openNativeFile));
  const csvPicker = $('#importCsvPicker');
  csvPicker.addEventListener('change', () => importText(async () => (await takePickedFile(csvPicker))?.content ?? null));
  const backupPicker = $('#restoreBackupPicker');
  backupPicker.addEventListener('change', () => restoreText(() => takePickedFile(backupPicker)));
  initRecoveryList();
}

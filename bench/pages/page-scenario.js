// The user actions the page benchmark times, run inside the page (browser mode or the
// desktop window) once start-up is done. Each action is timed from the input to the next
// frame; a saving change to its toast, with the longest main-thread task seen meanwhile.
// Plain script text: the Playwright and WebDriver runners both hand it to the page.
export const PAGE_SCENARIO = String.raw`
const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const $ = (selector) => document.querySelector(selector);
const figures = {};

async function timed(name, action) {
  const started = performance.now();
  action();
  await frame();
  figures[name] = performance.now() - started;
}

function waitForToast(test, limitMs = 60000) {
  return new Promise((resolve, reject) => {
    const toast = $('#toast');
    const deadline = setTimeout(() => reject(new Error('no toast: ' + toast.textContent)), limitMs);
    const check = () => {
      if (test(toast.textContent)) {
        observer.disconnect();
        clearTimeout(deadline);
        resolve();
      }
    };
    const observer = new MutationObserver(check);
    observer.observe(toast, { childList: true, characterData: true, subtree: true });
  });
}

// Longest task: from the Long Tasks API where the engine has it, else the largest gap
// between animation frames, which is what typing would feel.
function longestTaskMeter() {
  let longest = 0;
  let observer = null;
  let running = true;
  if (typeof PerformanceObserver === 'function'
    && (PerformanceObserver.supportedEntryTypes || []).includes('longtask')) {
    observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
    });
    observer.observe({ type: 'longtask' });
  }
  let last = performance.now();
  const tick = (now) => {
    if (!running) return;
    longest = Math.max(longest, observer ? 0 : now - last);
    last = now;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return () => {
    running = false;
    if (observer) {
      for (const entry of observer.takeRecords()) longest = Math.max(longest, entry.duration);
      observer.disconnect();
    }
    return longest;
  };
}

async function timedSave(name, action, toastTest) {
  await frame();
  const stop = longestTaskMeter();
  const started = performance.now();
  const toast = waitForToast(toastTest);
  action();
  await toast;
  await frame();
  figures[name] = performance.now() - started;
  figures[name + ' longest task'] = stop();
  // Let the toast's own timer and the next save start from a quiet page.
  await new Promise((resolve) => setTimeout(resolve, 300));
}

const drawn = performance.getEntriesByName('overview-drawn')[0];
if (drawn) figures['start to overview drawn'] = drawn.startTime;
const read = performance.getEntriesByName('workspace-read')[0];
if (read) figures['start: workspace read'] = read.startTime;

await timed('open racks view', () => $('.nav-item[data-view="racks"]').click());
const rows = document.querySelectorAll('#rackBrowserList .rack-row');
await timed('select a rack', () => rows[Math.min(10, rows.length - 1)].click());
await timed('switch face', () => $('.face-button[data-face="Rear"]').click());
await timed('switch face back', () => $('.face-button[data-face="Front"]').click());
const filter = $('#rackFilter');
await timed('type in the filter', () => { filter.value = '1'; filter.dispatchEvent(new Event('input', { bubbles: true })); });
await timed('clear the filter', () => { filter.value = ''; filter.dispatchEvent(new Event('input', { bubbles: true })); });
await timed('open the device dialog', () => $('.installed-edit').click());
$('#device-dialog').close();
await frame();

await timedSave('save rack notes', () => {
  const notes = $('.rack-notes-field');
  notes.value = 'Benchmark note ' + Date.now();
  notes.dispatchEvent(new Event('change', { bubbles: true }));
}, (text) => text === 'Rack notes saved locally.');

await timedSave('save a device edit', () => {
  $('.installed-edit').click();
  $('#deviceForm [name="notes"]').value = 'Edited ' + Date.now();
  $('#deviceSubmitButton').click();
}, (text) => text.includes(' updated in '));

// Removing asks first: the confirmation is answered in the same input.
await timedSave('remove a device', () => {
  $('.installed-edit').click();
  $('#deviceRemoveButton').click();
  $('#confirmAcceptButton').click();
}, (text) => text.includes(' removed from '));

await timedSave('undo the removal', () => $('#toast .toast-action').click(), (text) => text.includes(' put back in '));

await timedSave('delete a rack', () => {
  $('[data-rack-action="delete-rack"]').click();
  const typed = $('#confirmTypedName');
  typed.value = $('.rack-detail-name').textContent;
  typed.dispatchEvent(new Event('input', { bubbles: true }));
  $('#confirmAcceptButton').click();
}, (text) => text.endsWith(' deleted.Undo'));

await timedSave('undo the deletion', () => $('#toast .toast-action').click(), (text) => text.endsWith(' put back.'));

await timed('open the audit view', () => $('.nav-item[data-view="audit"]').click());
const choice = $('#auditRackSelect');
const otherRack = choice.options[Math.min(5, choice.options.length - 1)].value;
await timed('choose a rack to audit', () => { choice.value = otherRack; choice.dispatchEvent(new Event('change', { bubbles: true })); });
const queueRows = document.querySelectorAll('#auditQueue .audit-queue-row');
await timed('choose a queue item', () => queueRows[Math.min(2, queueRows.length - 1)].click());

await timedSave('record an audit result', () => $('#auditForm [data-audit-mode="match"]').click(),
  (text) => text.includes('matched'));

await timed('open the overview', () => $('.nav-item[data-view="overview"]').click());

// Find equipment: each keystroke to the updated list (the next frame), once the index that
// is built after the first drawing is ready; then a scanned code and Enter to the found device.
await new Promise((resolve) => {
  const check = () => ($('#dataCheckList .data-check-button') ? resolve() : setTimeout(check, 20));
  check();
});
const built = performance.getEntriesByName('equipment-indexed')[0];
if (built && drawn) figures['find: index built after drawing'] = built.startTime - drawn.startTime;
const findField = $('#findEquipmentField');
findField.focus();
const typeKey = (text) => { findField.value = text; findField.dispatchEvent(new Event('input', { bubbles: true })); };
const code = $('#view-racks .installed-row strong')?.textContent || 'SRV-001';
await timed('find: first character', () => typeKey(code[0]));
const keyTimes = [];
for (let length = 2; length <= code.length; length += 1) {
  await timed('find: keystroke', () => typeKey(code.slice(0, length)));
  keyTimes.push(figures['find: keystroke']);
}
keyTimes.sort((a, b) => a - b);
figures['find: keystroke'] = keyTimes[Math.floor(keyTimes.length / 2)];
figures['find: slowest keystroke'] = keyTimes[keyTimes.length - 1];
await timed('find: a common word', () => typeKey('rack'));
typeKey('');
await frame();
const scanned = performance.now();
typeKey(code);
findField.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
await frame();
if (document.activeElement?.classList.contains('is-found')) figures['find: scan and Enter to found device'] = performance.now() - scanned;
return figures;
`;

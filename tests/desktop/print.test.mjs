// Printing in the real window under Xvfb: "Save as PDF…" asks for a file in the save dialog
// and writes the PDF through WebKit's print operation without a print dialog; "Print…"
// opens the system's print dialog. The PDFs are read back with the poppler tools.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, copyFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { WindowDriver } from "./window-driver.mjs";
import {
  AWKWARD_RACKS, pdfPages, pdfPageSizeMM, pdfFonts, orderFault,
} from "../e2e/print-fixtures.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const binary = process.env.VELMORA_BINARY ?? join(root, "build/velmora-business");
const commandBinary = join(dirname(binary), "velmora-command");

let window;
let dataHome;
let homeDir;

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

before(async () => {
  dataHome = mkdtempSync(join(tmpdir(), "velmora-print-data-"));
  homeDir = mkdtempSync(join(tmpdir(), "velmora-print-home-"));
  // The racks are stored before the window starts, as a user's would be.
  execFileSync(commandBinary, ["save_workspace", "-"], {
    input: JSON.stringify({ state: { racks: AWKWARD_RACKS.map((entry) => entry.rack) } }),
    env: { ...process.env, XDG_DATA_HOME: dataHome },
  });
  window = await WindowDriver.start({
    binary,
    env: {
      XDG_DATA_HOME: dataHome,
      HOME: homeDir,
      XDG_CONFIG_HOME: join(homeDir, ".config"),
      XDG_CACHE_HOME: join(homeDir, ".cache"),
      GSETTINGS_BACKEND: "memory",
      NO_AT_BRIDGE: "1",
    },
  });
  await window.waitFor("return document.documentElement.dataset.startup === 'ready';");
});

after(async () => {
  await window?.stop();
  for (const dir of [dataHome, homeDir]) if (dir) rmSync(dir, { recursive: true, force: true });
});

function visibleWindows() {
  return window.x11("xdotool", ["search", "--onlyvisible", "--name", "."]).trim().split("\n");
}

// Clicks `css` and waits for the dialog that opens; answers it with xdotool `steps`.
async function clickAndAnswer(css, ...steps) {
  const before = visibleWindows();
  await window.click(css);
  let dialog;
  for (let attempt = 0; attempt < 100 && !dialog; attempt++) {
    await pause(100);
    dialog = visibleWindows().find((id) => !before.includes(id));
  }
  assert.ok(dialog, `${css} showed no dialog`);
  const name = window.x11("xdotool", ["getwindowname", dialog]).trim();
  window.x11("xdotool", ["windowfocus", "--sync", dialog]);
  for (const step of steps) {
    window.x11("xdotool", step);
    await pause(300);
  }
  return name;
}

async function openPreview(trigger) {
  // A preview an earlier test left open would hide the trigger.
  await window.executeAsync("if (!document.getElementById('printPreview')?.hidden) document.getElementById('printClose')?.click();");
  await window.click(trigger);
  await window.waitFor("return document.getElementById('printPreview')?.dataset.state === 'ready';", 60000);
  const { value } = await window.executeAsync("return Number(document.getElementById('printPages').dataset.pages);");
  return value;
}

async function closePreview() {
  await window.click("#printClose");
}

async function choose(id, value) {
  await window.executeAsync(`
    const select = document.getElementById(args[0]);
    select.value = args[1];
    select.dispatchEvent(new Event("change", { bubbles: true }));`, id, value);
  await window.waitFor("return document.getElementById('printPreview')?.dataset.state === 'ready';", 60000);
}

async function toastText() {
  return window.waitFor("const text = document.getElementById('toast').textContent; return text.includes('PDF') && text;");
}

// Saves the preview as a PDF at `target` through the button and the save dialog.
async function saveAsPdf(target) {
  await window.executeAsync("document.getElementById('toast').textContent = '';");
  const dialog = await clickAndAnswer("#printSavePdf", ["key", "ctrl+a"], ["type", "--delay", "5", target], ["key", "Return"]);
  assert.equal(await toastText(), "PDF saved.");
  assert.ok(existsSync(target), `${target} written`);
  const artefacts = join(root, "test-artifacts");
  mkdirSync(artefacts, { recursive: true });
  copyFileSync(target, join(artefacts, `desktop-${target.split("/").pop()}`));
  return dialog;
}

test("\"Save as PDF…\" writes every rack's sheet in name order, text kept and fonts embedded", async () => {
  await window.click('.nav-item[data-view="racks"]');
  const shownPages = await openPreview("#printRacksButton");
  const target = join(dataHome, "all-racks.pdf");
  await saveAsPdf(target);
  const pages = pdfPages(target);
  assert.equal(pages.length, shownPages, "the preview's page count is the PDF's");
  assert.deepEqual(pdfPageSizeMM(target), { width: 210, height: 297 });
  const sheets = pages.filter((text) => text.includes("RACK SHEET"));
  assert.equal(sheets.length, AWKWARD_RACKS.length, "one sheet per rack");
  // The right-to-left name sorts last; its shaped letters are not compared here.
  assert.equal(orderFault(sheets.join("\n"), ["DH1-BLADES", "DH1-FULL-48", "DH1-NOTE", "DH1-STRIPS", "DH1-TALL-60"]), "");
  const fonts = pdfFonts(target);
  assert.ok(fonts.length > 0 && fonts.every((font) => font.embedded), JSON.stringify(fonts));
  await closePreview();
});

test("one rack's sheet on Letter in landscape", async () => {
  await window.click('#rackBrowserList .rack-row[data-rack-id="rack-full48"]');
  const shownPages = await openPreview('[data-rack-action="print-rack"]');
  await choose("printPaper", "Letter");
  await choose("printOrientation", "landscape");
  const target = join(dataHome, "full-48-letter-landscape.pdf");
  await saveAsPdf(target);
  assert.deepEqual(pdfPageSizeMM(target), { width: 279, height: 216 });
  const pages = pdfPages(target);
  assert.ok(pages.length >= shownPages, "landscape needs at least as many pages");
  const { value } = await window.executeAsync("return Number(document.getElementById('printPages').dataset.pages);");
  assert.equal(pages.length, value);
  assert.equal(orderFault(pages.join("\n"), AWKWARD_RACKS.find((entry) => entry.rack.id === "rack-full48").texts), "");
  await closePreview();
});

test("\"Print…\" opens the system's print dialog; cancelling it prints nothing", async () => {
  await openPreview('[data-rack-action="print-rack"]');
  await window.executeAsync("document.getElementById('toast').textContent = '';");
  const name = await clickAndAnswer("#printNow", ["key", "Escape"]);
  assert.match(name, /print/i);
  await pause(500);
  const { value } = await window.executeAsync("return document.getElementById('toast').textContent;");
  assert.equal(value, "");
  await closePreview();
});

test("cancelling the PDF's save dialog writes nothing and leaves the preview open", async () => {
  await openPreview('[data-rack-action="print-rack"]');
  const before = new Set(execFileSync("ls", [dataHome]).toString().split("\n"));
  await clickAndAnswer("#printSavePdf", ["key", "Escape"]);
  await pause(500);
  assert.deepEqual(new Set(execFileSync("ls", [dataHome]).toString().split("\n")), before);
  const { value } = await window.executeAsync("return !document.getElementById('printPreview').hidden;");
  assert.equal(value, true);
  await closePreview();
});

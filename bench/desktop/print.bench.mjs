// Prints how long printing rack sheets to PDF takes in the real window (under a private
// Xvfb): one rack's sheet, and 100 racks' sheets, each from the press of the button to the
// PDF written, with the longest gap between frames while the pages are laid out and the
// progress lines shown meanwhile.
//   node bench/desktop/print.bench.mjs [build-dir]
// The save dialog is answered with xdotool; its own time (about 1 s of typing) is not
// counted: each print is timed from the dialog's answer to the PDF on disk.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { WindowDriver } from "../../tests/desktop/window-driver.mjs";

const root = resolve(import.meta.dirname ?? new URL(".", import.meta.url).pathname, "../..");
const buildDir = resolve(process.argv[2] ?? join(root, "build"));
const RACKS = 100;
const DEVICES = 40;

const pause = (ms) => new Promise((done) => setTimeout(done, ms));

const home = mkdtempSync(join(tmpdir(), "velmora-print-bench-"));
const dataHome = join(home, "data");
const workspace = execFileSync("node", [join(root, "tools/generate-workspace.mjs"), "--racks", String(RACKS), "--devices", String(DEVICES)],
  { maxBuffer: 1 << 28 }).toString();
execFileSync(join(buildDir, "velmora-command"), ["save_workspace", "-"], {
  input: `{"state":${workspace}}`, env: { ...process.env, XDG_DATA_HOME: dataHome }, maxBuffer: 1 << 28,
});

const window = await WindowDriver.start({
  binary: join(buildDir, "velmora-business"),
  env: { XDG_DATA_HOME: dataHome, HOME: home, GSETTINGS_BACKEND: "memory", NO_AT_BRIDGE: "1" },
  scriptTimeoutMs: 300000,
});

// Lays out the preview opened by `trigger`, timed in the page, with the longest frame gap
// and every progress line shown.
const TIMED_LAYOUT = `
  const layer = () => document.getElementById("printPreview");
  const started = performance.now();
  let last = started;
  let longest = 0;
  let frames = true;
  const tick = (now) => {
    longest = Math.max(longest, now - last);
    last = now;
    if (frames) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const lines = new Set();
  document.querySelector(args[0]).click();
  while (layer()?.dataset.state !== "ready") {
    lines.add(document.getElementById("printPreviewStatus")?.textContent);
    await new Promise((done) => setTimeout(done, 5));
  }
  const took = performance.now() - started;
  frames = false;
  return { took, longest, lines: [...lines].filter(Boolean), pages: Number(document.getElementById("printPages").dataset.pages) };`;

function visibleWindows() {
  return window.x11("xdotool", ["search", "--onlyvisible", "--name", "."]).trim().split("\n");
}

// Presses "Save as PDF…", answers the save dialog with `target`; milliseconds from the
// answer to the written PDF.
async function timedPdf(target) {
  const before = visibleWindows();
  // The page notes when the print has ended (on the same clock as this process).
  await window.executeAsync(`
    window.printEnded = 0;
    const layer = document.getElementById("printPreview");
    new MutationObserver((changes, observer) => {
      if (layer.dataset.printing !== "false") return;
      window.printEnded = Date.now();
      observer.disconnect();
    }).observe(layer, { attributes: true, attributeFilter: ["data-printing"] });`);
  await window.click("#printSavePdf");
  let dialog;
  for (let attempt = 0; attempt < 200 && !dialog; attempt++) {
    await pause(50);
    dialog = visibleWindows().find((id) => !before.includes(id));
  }
  if (!dialog) throw new Error("no save dialog");
  // The dialog takes each key only once it has drawn itself: a loaded machine is slow.
  await pause(500);
  window.x11("xdotool", ["windowfocus", "--sync", dialog]);
  window.x11("xdotool", ["key", "ctrl+a"]);
  await pause(300);
  window.x11("xdotool", ["type", "--delay", "5", target]);
  await pause(500);
  const started = Date.now();
  window.x11("xdotool", ["key", "Return"]);
  const took = (await window.waitFor("return window.printEnded;", 300000)) - started;
  if (!existsSync(target)) throw new Error(`${target} was not written`);
  return took;
}

function pageCount(file) {
  return Number(/^Pages:\s+(\d+)/m.exec(execFileSync("pdfinfo", [file]).toString())[1]);
}

try {
  console.log(`machine load (1, 5, 15 min): ${loadavg().map((value) => value.toFixed(2)).join(", ")}`);
  await window.waitFor("return document.documentElement.dataset.startup === 'ready';", 120000);
  await window.click('.nav-item[data-view="racks"]');

  const one = (await window.executeAsync(TIMED_LAYOUT, '[data-rack-action="print-rack"]')).value;
  const oneFile = join(home, "one-rack.pdf");
  const onePdf = await timedPdf(oneFile);
  console.log(`one rack (${DEVICES} devices): layout ${one.took.toFixed(0)} ms, PDF ${onePdf.toFixed(0)} ms, ` +
    `${pageCount(oneFile)} pages (goal: under 1 s in all)`);
  await window.click("#printClose");

  const many = (await window.executeAsync(TIMED_LAYOUT, "#printRacksButton")).value;
  const manyFile = join(home, "all-racks.pdf");
  const manyPdf = await timedPdf(manyFile);
  console.log(`${RACKS} racks: layout ${many.took.toFixed(0)} ms (longest frame gap ${many.longest.toFixed(0)} ms, ` +
    `${many.lines.length} progress lines), PDF ${manyPdf.toFixed(0)} ms, ${pageCount(manyFile)} pages ` +
    `(goal: under 15 s in all)`);
  console.log(`  progress lines seen: ${many.lines.slice(0, 3).join(" | ")}${many.lines.length > 3 ? " | …" : ""}`);
  console.log(`machine load after (1 min): ${loadavg()[0].toFixed(2)}`);
} finally {
  await window.stop();
  rmSync(home, { recursive: true, force: true });
}

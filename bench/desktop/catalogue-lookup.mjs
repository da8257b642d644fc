// Prints how long a catalogue look-up takes in the real window, answered by the window
// itself from the built-in dataset (under a private Xvfb).
//   node bench/desktop/catalogue-lookup.mjs [build-dir]
// Timed in the page from the press of "Find specifications" to the final status line:
// a model the data lacks (3 candidate requests, then 18 fallbacks) and a found one
// (3 candidate requests). The look-up reads no Workspace, so workspace sizes do not apply.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { WindowDriver } from "../../tests/desktop/window-driver.mjs";

const root = resolve(import.meta.dirname ?? new URL(".", import.meta.url).pathname, "../..");
const buildDir = resolve(process.argv[2] ?? join(root, "build"));
const RUNS = 30;
const CASES = [
  ["candidates and 18 fallbacks (hp / dl999 gen99)", { manufacturer: "hp", model: "dl999 gen99" }],
  ["found among the candidates (hp / dl380 gen10)", { manufacturer: "hp", model: "dl380 gen10" }],
];

// One look-up, timed inside the page; resolves to milliseconds.
const TIMED_LOOKUP = `
  const form = document.getElementById("deviceForm");
  form.category.value = "server";
  form.manufacturer.value = args[0].manufacturer;
  form.model.value = args[0].model;
  const status = document.getElementById("lookupStatus");
  status.textContent = "";
  return await new Promise((done) => {
    const started = performance.now();
    const observer = new MutationObserver(() => {
      if (status.textContent === "" || status.textContent.startsWith("Searching")) return;
      observer.disconnect();
      done(performance.now() - started);
    });
    observer.observe(status, { childList: true, characterData: true, subtree: true });
    document.getElementById("lookupButton").click();
  });`;

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return `min ${sorted[0].toFixed(1)} ms, median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms`;
}

const home = mkdtempSync(join(tmpdir(), "velmora-catalogue-bench-"));
const window = await WindowDriver.start({
  binary: join(buildDir, "velmora-business"),
  env: { XDG_DATA_HOME: join(home, "data"), HOME: home, GSETTINGS_BACKEND: "memory", NO_AT_BRIDGE: "1" },
});
try {
  await window.waitFor("return document.documentElement.dataset.startup === 'ready';");
  await window.click('.nav-item[data-view="racks"]');
  await window.click('.rack-detail-head [data-rack-action="add-device"]');
  await window.waitFor("return document.getElementById('device-dialog').open;");
  // The first look-up reads the dataset; it is timed on its own.
  const first = await window.executeAsync(TIMED_LOOKUP, CASES[0][1]);
  console.log(`first look-up after start (reads the built-in dataset): ${first.value.toFixed(1)} ms`);
  for (const [name, query] of CASES) {
    const times = [];
    for (let run = 0; run < RUNS; run++) times.push((await window.executeAsync(TIMED_LOOKUP, query)).value);
    console.log(`look-up, ${name}: ${summary(times)} over ${RUNS} runs (goal under 50 ms)`);
  }
} finally {
  await window.stop();
  rmSync(home, { recursive: true, force: true });
}

// The catalogue look-up in the real window, answered by the window itself from the
// built-in dataset. ctest runs this file in a network namespace with only loopback up,
// so there is no route to anywhere else.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { WindowDriver } from "./window-driver.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const binary = process.env.VELMORA_BINARY ?? join(root, "build/velmora-business");
const SEARCHING = "Searching the Velmora catalogue…";
const LIBRARY = "https://github.com/netbox-community/devicetype-library/blob/master/device-types/";

let window;
let home;

before(async () => {
  home = mkdtempSync(join(tmpdir(), "velmora-catalogue-window-"));
  window = await WindowDriver.start({
    binary,
    env: {
      XDG_DATA_HOME: join(home, "data"),
      HOME: home,
      XDG_CONFIG_HOME: join(home, ".config"),
      XDG_CACHE_HOME: join(home, ".cache"),
      GSETTINGS_BACKEND: "memory",
      NO_AT_BRIDGE: "1",
    },
  });
  await window.waitFor("return document.documentElement.dataset.startup === 'ready';");
  await window.click('.nav-item[data-view="racks"]');
  await window.click('.rack-detail-head [data-rack-action="add-device"]');
  await window.waitFor("return document.getElementById('device-dialog').open;");
});

after(async () => {
  await window?.stop();
  if (home) rmSync(home, { recursive: true, force: true });
});

// Types into the dialog, presses "Find specifications" and waits for the outcome.
async function lookUp(values) {
  await window.executeAsync(`
    const form = document.getElementById("deviceForm");
    for (const [name, value] of Object.entries(args[0])) form[name].value = value;`, values);
  await window.click("#lookupButton");
  return window.waitFor(`
    const text = document.getElementById("lookupStatus").textContent;
    return text !== "" && text !== ${JSON.stringify(SEARCHING)} && {
      status: text,
      choices: [...document.querySelectorAll("#lookupResults .lookup-choice")].map((node) =>
        [node.querySelector("strong").textContent, node.querySelector(".lookup-choice-details").textContent]),
    };`);
}

async function applyFirst() {
  await window.click("#lookupResults .lookup-choice button");
  const { value } = await window.executeAsync(`
    const form = document.getElementById("deviceForm");
    return Object.fromEntries(["category", "manufacturer", "model", "heightU", "weightKG", "numberOfPSUs",
      "maximumPowerWatts", "specSourceTitle", "specSourceURL"].map((name) => [name, form[name].value]));`);
  return value;
}

test("the window has no network route: only loopback", () => {
  const routes = readFileSync("/proc/net/route", "utf8").trim().split("\n");
  assert.equal(routes.length, 1, "no routes: run through ctest, which starts this file in a network namespace");
});

test("hp / dl380 gen10 shows the real specification and fills the form", async () => {
  const found = await lookUp({ category: "server", manufacturer: "hp", model: "dl380 gen10" });
  assert.equal(found.status, "2 results. Choose the exact chassis or variant.");
  assert.deepEqual(found.choices, [["HPE ProLiant DL380 Gen10", "2U"], ["HPE ProLiant DL380 Gen10 Plus", "2U"]]);
  assert.deepEqual(await applyFirst(), {
    category: "server", manufacturer: "HPE", model: "ProLiant DL380 Gen10", heightU: "2",
    weightKG: "", numberOfPSUs: "2", maximumPowerWatts: "", // the library states neither
    specSourceTitle: "Device-type library: HPE/ProLiant-DL380-Gen10.yaml",
    specSourceURL: `${LIBRARY}HPE/ProLiant-DL380-Gen10.yaml`,
  });
});

test("a type with every figure fills height, weight, supplies and power", async () => {
  const found = await lookUp({ category: "server", manufacturer: "Fujitsu", model: "primergy rx2530 m6" });
  assert.equal(found.choices[0][0], "Fujitsu PRIMERGY RX2530 M6");
  assert.deepEqual(await applyFirst(), {
    category: "server", manufacturer: "Fujitsu", model: "PRIMERGY RX2530 M6", heightU: "1",
    weightKG: "18.2", numberOfPSUs: "2", maximumPowerWatts: "900",
    specSourceTitle: "Device-type library: Fujitsu/primergy-rx2530-m6.yml",
    specSourceURL: `${LIBRARY}Fujitsu/primergy-rx2530-m6.yml`,
  });
});

test("a model the data lacks gets the no-match text after every fallback, not a failure", async () => {
  const found = await lookUp({ category: "server", manufacturer: "hp", model: "dl999 gen99" });
  assert.equal(found.status,
    "No matching specification yet. Keep the manual values or request catalogue research in the production Pro workflow.");
  assert.deepEqual(found.choices, []);
});

test("the texts say the catalogue is built in", async () => {
  const { value } = await window.executeAsync(`
    return [document.querySelector("#deviceForm .lookup-badge").textContent,
      document.querySelector("#view-catalogue .view-heading .overtitle").textContent];`);
  assert.deepEqual(value, ["BUILT-IN CATALOGUE", "Velmora built-in catalogue"]);
  const privacy = await window.executeAsync(`
    return [document.querySelector("#view-catalogue .view-heading p").textContent,
      document.querySelector(".privacy-note").textContent];`);
  assert.match(privacy.value[0], /nothing is sent/);
  assert.equal(privacy.value[1], "Rack inventory stays on this device. Catalogue searches are answered on this computer; nothing is sent.");
});

// Closing the real window saves what is typed first: the close request (as a window
// manager sends it) is held until the page has saved, then the window goes.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { WindowDriver, isolatedEnv } from "./window-driver.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const binary = process.env.VELMORA_BINARY ?? join(root, "build/velmora-business");
const closeWindow = process.env.VELMORA_CLOSE_WINDOW ?? join(dirname(binary), "velmora-close-window");
const command = join(dirname(binary), "velmora-command");

let window;
let dataHome;
let homeDir;

before(async () => {
  dataHome = mkdtempSync(join(tmpdir(), "velmora-close-data-"));
  homeDir = mkdtempSync(join(tmpdir(), "velmora-close-home-"));
  window = await WindowDriver.start({
    binary,
    env: isolatedEnv(dataHome, homeDir),
  });
});

after(async () => {
  await window?.stop();
  for (const dir of [dataHome, homeDir]) if (dir) rmSync(dir, { recursive: true, force: true });
});

function windowIds() {
  try {
    return window.x11("xdotool", ["search", "--onlyvisible", "--name", "^Velmora Business$"]).trim().split("\n").filter(Boolean);
  } catch {
    return []; // xdotool answers 1 when nothing matches
  }
}

function storedWorkspace() {
  const text = execFileSync(command, ["load_workspace"], { env: { ...process.env, XDG_DATA_HOME: dataHome } }).toString();
  return JSON.parse(text);
}

test("rack notes typed just before the window is closed are saved before it goes", async () => {
  await window.waitFor("return document.documentElement.dataset.startup === 'ready';");
  await window.click('.nav-item[data-view="racks"]');
  await window.waitFor("return Boolean(document.querySelector('.rack-notes-field'));");
  // A slow answer: the close must wait for the page's answer, not only for a save to start.
  await window.executeAsync(`
    const { onBeforeClose } = await import('/app/before-close.js');
    onBeforeClose(() => new Promise((resolve) => setTimeout(resolve, 1500)), () => false);`);
  const typed = " Door sticks; key at the security desk";
  const { value: before } = await window.executeAsync("return document.querySelector('.rack-notes-field').value;");
  await window.type(".rack-notes-field", typed);
  const [id] = windowIds();
  assert.ok(id, "the window is found");
  const closedAt = Date.now();
  execFileSync(closeWindow, [id], { env: { ...process.env, DISPLAY: window.xvfb.display } });

  // Still open while the page saves; gone once it has answered.
  await new Promise((wait) => setTimeout(wait, 400));
  assert.deepEqual(windowIds(), [id], "the window waits for the save");
  for (let waited = 0; windowIds().length > 0; waited += 100) {
    assert.ok(waited < 10000, "the window closes once the save answered");
    await new Promise((wait) => setTimeout(wait, 100));
  }
  assert.ok(Date.now() - closedAt >= 1500, "not before the slow save answered");
  const stored = storedWorkspace();
  assert.equal(stored.racks[0].notes, `${before}${typed}`);
});

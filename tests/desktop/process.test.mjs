// The application process on its own, without WebDriver: start-up failures and
// recovery from a crashed page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, watch } from "node:fs";
import { once } from "node:events";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startXvfb } from "./window-driver.mjs";

const binary = process.env.VELMORA_BINARY;
const appId = process.env.VELMORA_APP_ID;

test("with no display to open, start-up stops with its message and status 101", () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const result = spawnSync(binary, [], { env, encoding: "utf8", timeout: 20000 });
  assert.equal(result.status, 101);
  assert.equal(result.stderr, "error while running Velmora Business\n");
  assert.equal(result.stdout, "");
});

function webProcessOf(pid) {
  return readdirSync("/proc").filter((name) => /^\d+$/.test(name)).map(Number).find((child) => {
    try {
      const stat = readFileSync(`/proc/${child}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      return parent === pid && readFileSync(`/proc/${child}/comm`, "utf8").startsWith("WebKitWebProces");
    } catch {
      return false;
    }
  });
}

// Resolves once the pages have used the data directory and then left it alone for a while.
function pagesSettled(dataDir, timeoutMs = 30000) {
  return new Promise((resolve, reject) => {
    const watcher = watch(dataDir);
    let quiet;
    const timeout = setTimeout(() => { watcher.close(); reject(new Error("the pages never reached the host")); }, timeoutMs);
    watcher.on("change", () => {
      clearTimeout(quiet);
      quiet = setTimeout(() => { clearTimeout(timeout); watcher.close(); resolve(); }, 1000);
    });
  });
}

test("a crashed page is started again and reads the stored Workspace afresh", async () => {
  const xvfb = await startXvfb();
  const dataHome = mkdtempSync(join(tmpdir(), "velmora-process-"));
  const dataDir = join(dataHome, appId);
  mkdirSync(dataDir);
  const env = { ...process.env, DISPLAY: xvfb.display, GDK_BACKEND: "x11", XDG_DATA_HOME: dataHome,
    HOME: dataHome, GSETTINGS_BACKEND: "memory", NO_AT_BRIDGE: "1" };
  delete env.WAYLAND_DISPLAY;
  let app;
  try {
    const firstStart = pagesSettled(dataDir);
    app = spawn(binary, [], { env, stdio: "ignore" });
    await firstStart;
    const crashed = webProcessOf(app.pid);
    assert.ok(crashed, "the window has a web process");

    const restart = pagesSettled(dataDir);
    process.kill(crashed, "SIGKILL");
    await restart;
    assert.equal(app.exitCode, null, "the application keeps running");
    const replacement = webProcessOf(app.pid);
    assert.ok(replacement && replacement !== crashed, "a new web process shows the pages");
  } finally {
    if (app && app.exitCode === null) {
      app.kill();
      await once(app, "exit");
    }
    xvfb.process.kill();
    rmSync(dataHome, { recursive: true, force: true });
  }
});

// The application process on its own, without WebDriver: start-up failures,
// recovery from a crashed page and one instance per data directory.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { chownSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, watch, writeFileSync } from "node:fs";
import { once } from "node:events";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startXvfb } from "./window-driver.mjs";

const binary = process.env.VELMORA_BINARY;
const commandTool = process.env.VELMORA_COMMAND;
const appId = process.env.VELMORA_APP_ID;

test("with no display to open, start-up stops with its message and status 101", () => {
  // A runtime directory of its own: an instance the developer has open must not count.
  const runtimeDir = mkdtempSync(join(tmpdir(), "velmora-runtime-"));
  const env = { ...process.env, XDG_RUNTIME_DIR: runtimeDir };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  try {
    const result = spawnSync(binary, [], { env, encoding: "utf8", timeout: 20000 });
    assert.equal(result.status, 101);
    assert.equal(result.stderr, "error while running Velmora Business\n");
    assert.equal(result.stdout, "");
  } finally {
    rmSync(runtimeDir, { recursive: true, force: true });
  }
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

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function visibleWindows(display, pid) {
  const found = spawnSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid)],
    { env: { ...process.env, DISPLAY: display }, encoding: "utf8" });
  return found.stdout.split("\n").filter(Boolean);
}

async function visibleWindowOf(display, pid, timeoutMs = 20000) {
  for (const deadline = Date.now() + timeoutMs; Date.now() < deadline; await pause(100)) {
    const [window] = visibleWindows(display, pid);
    if (window) return window;
  }
  throw new Error(`process ${pid} showed no window`);
}

// A window on the data shows the pages in a web process; the "already open" dialog has none.
async function opensWindowOnData(display, child) {
  await visibleWindowOf(display, child.pid);
  for (const deadline = Date.now() + 10000; !webProcessOf(child.pid); await pause(100))
    if (Date.now() > deadline) throw new Error(`process ${child.pid} shows no pages`);
  assert.equal(child.exitCode, null);
}

async function exitOf(child, timeoutMs = 10000) {
  if (child.exitCode === null && child.signalCode === null) {
    const timer = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
    await once(child, "exit");
    clearTimeout(timer);
  }
  return child.exitCode;
}

test("one window per data directory: a later start hands over to the open one", async () => {
  const xvfb = await startXvfb();
  const scratch = mkdtempSync(join(tmpdir(), "velmora-instances-"));
  const [dataA, dataB, runtimeDir] = ["data-a", "data-b", "runtime"].map((name) => join(scratch, name));
  for (const dir of [dataA, dataB, runtimeDir]) mkdirSync(dir, { mode: 0o700 });
  const envFor = (dataHome, { display = xvfb.display, runtime = runtimeDir } = {}) => {
    const env = { ...process.env, DISPLAY: display, GDK_BACKEND: "x11", XDG_DATA_HOME: dataHome,
      XDG_RUNTIME_DIR: runtime, HOME: scratch, GSETTINGS_BACKEND: "memory", NO_AT_BRIDGE: "1" };
    delete env.WAYLAND_DISPLAY;
    if (display === null) delete env.DISPLAY;
    return env;
  };
  const xdotool = (...args) => spawnSync("xdotool", args, { env: envFor(dataA), encoding: "utf8" });
  const started = [];
  const start = (dataHome, options) => {
    const child = spawn(binary, [], { env: envFor(dataHome, options), stdio: "ignore" });
    started.push(child);
    return child;
  };
  try {
    const first = start(dataA);
    const firstWindow = await visibleWindowOf(xvfb.display, first.pid);

    // Without a display: the sentence, status 1, and the open window is asked forward;
    // other spellings of the same directory count as the same data.
    symlinkSync(dataA, join(scratch, "link-to-a"));
    for (const spelling of [dataA, `${dataA}/`, join(scratch, "link-to-a"), join(dataB, "..", "data-a")]) {
      xdotool("windowunmap", "--sync", firstWindow);
      const headless = spawnSync(binary, [], { env: envFor(spelling, { display: null }), encoding: "utf8", timeout: 20000 });
      assert.equal(headless.status, 1, spelling);
      assert.equal(headless.stderr, "Velmora Business is already open.\n");
      assert.equal(await visibleWindowOf(xvfb.display, first.pid), firstWindow, "the open window came back");
    }

    // A start that sees another runtime directory (a session without one, a home
    // shared between machines) still meets the lock in the data directory.
    const otherRuntime = join(scratch, "runtime-other");
    mkdirSync(otherRuntime, { mode: 0o700 });
    xdotool("windowunmap", "--sync", firstWindow);
    const elsewhere = spawnSync(binary, [], { env: envFor(dataA, { display: null, runtime: otherRuntime }),
      encoding: "utf8", timeout: 20000 });
    assert.equal(elsewhere.status, 1);
    assert.equal(elsewhere.stderr, "Velmora Business is already open.\n");
    assert.equal(await visibleWindowOf(xvfb.display, first.pid), firstWindow, "the open window came back");

    // With a display: a message dialog and no web view; dismissing it ends the process with 0.
    const second = start(dataA);
    const dialog = await visibleWindowOf(xvfb.display, second.pid);
    assert.equal(xdotool("getwindowname", dialog).stdout, "Velmora Business\n");
    assert.equal(webProcessOf(second.pid), undefined, "no second web process");
    xdotool("windowfocus", "--sync", dialog);
    xdotool("key", "Escape");
    assert.equal(await exitOf(second), 0);
    assert.equal(first.exitCode, null, "the first window stays open");

    // Another data directory is another instance.
    await opensWindowOnData(xvfb.display, start(dataB));

    // No lock file can be made under a plain file: the window opens all the same.
    const blocker = join(scratch, "not-a-directory");
    writeFileSync(blocker, "");
    await opensWindowOnData(xvfb.display, start(join(scratch, "data-c"), { runtime: join(blocker, "runtime") }));

    // The lock dies with its process, however it ends.
    first.kill("SIGKILL");
    await exitOf(first);
    await opensWindowOnData(xvfb.display, start(dataA));
  } finally {
    for (const child of started) {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill();
        await exitOf(child);
      }
    }
    xvfb.process.kill();
    rmSync(scratch, { recursive: true, force: true });
  }
});

test("a data folder whose lock cannot be taken stops the start, saying why and where", async () => {
  const xvfb = await startXvfb();
  const scratch = mkdtempSync(join(tmpdir(), "velmora-unlockable-"));
  const envFor = (dataHome, display) => {
    const env = { ...process.env, DISPLAY: display, GDK_BACKEND: "x11", XDG_DATA_HOME: dataHome,
      XDG_RUNTIME_DIR: join(scratch, "runtime"), HOME: scratch, GSETTINGS_BACKEND: "memory", NO_AT_BRIDGE: "1" };
    delete env.WAYLAND_DISPLAY;
    if (display === null) delete env.DISPLAY;
    return env;
  };
  mkdirSync(join(scratch, "runtime"), { mode: 0o700 });
  const cases = [
    ["symbolic link", (lock) => symlinkSync(join(scratch, "elsewhere"), lock), "velmora.lock is a symbolic link, not a file of its own"],
    ["directory", (lock) => mkdirSync(lock), "velmora.lock is a directory, not a file"],
  ];
  if (process.getuid() === 0) {
    cases.push(["another user's file", (lock) => { writeFileSync(lock, "", { mode: 0o666 }); chownSync(lock, 4242, 4242); },
      "velmora.lock belongs to another user"]);
  }
  const started = [];
  try {
    for (const [name, arrange, reason] of cases) {
      const dataHome = join(scratch, name.replace(/\W+/g, "-"));
      const dataDir = join(dataHome, appId);
      mkdirSync(dataDir, { recursive: true });
      arrange(join(dataDir, "velmora.lock"));
      const expected = `The data folder ${dataDir} cannot be locked: ${reason}.\n`;

      const headless = spawnSync(binary, [], { env: envFor(dataHome, null), encoding: "utf8", timeout: 20000 });
      assert.equal(headless.status, 1, name);
      assert.equal(headless.stderr, expected, name);

      // With a display: an error dialog, no pages, and nothing stored.
      const child = spawn(binary, [], { env: envFor(dataHome, xvfb.display), stdio: ["ignore", "ignore", "pipe"] });
      started.push(child);
      let stderr = "";
      child.stderr.on("data", (chunk) => { stderr += chunk; });
      const dialog = await visibleWindowOf(xvfb.display, child.pid);
      assert.equal(webProcessOf(child.pid), undefined, `${name}: no web process`);
      spawnSync("xdotool", ["windowfocus", "--sync", dialog], { env: envFor(dataHome, xvfb.display) });
      spawnSync("xdotool", ["key", "Escape"], { env: envFor(dataHome, xvfb.display) });
      assert.equal(await exitOf(child), 1, name);
      assert.equal(stderr, expected, name);
      assert.deepEqual(readdirSync(dataDir), ["velmora.lock"], `${name}: nothing stored`);
    }
  } finally {
    for (const child of started) if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    xvfb.process.kill();
    rmSync(scratch, { recursive: true, force: true });
  }
});

test("while a window is open on the data, velmora-command refuses to change it and still reads it", async () => {
  const xvfb = await startXvfb();
  const dataHome = mkdtempSync(join(tmpdir(), "velmora-command-lock-"));
  const dataDir = join(dataHome, appId);
  mkdirSync(dataDir);
  const env = { ...process.env, DISPLAY: xvfb.display, GDK_BACKEND: "x11", XDG_DATA_HOME: dataHome,
    HOME: dataHome, GSETTINGS_BACKEND: "memory", NO_AT_BRIDGE: "1" };
  delete env.WAYLAND_DISPLAY;
  const command = (...args) => spawnSync(commandTool, args, { env: { ...process.env, XDG_DATA_HOME: dataHome }, encoding: "utf8" });
  let app;
  try {
    const saved = command("save_workspace", JSON.stringify({ state: { racks: [], who: "before the window" } }));
    assert.equal(saved.status, 0, saved.stderr);
    const settled = pagesSettled(dataDir);
    app = spawn(binary, [], { env, stdio: "ignore" });
    await settled;

    const refused = command("save_workspace", JSON.stringify({ state: { racks: [], who: "beside the window" } }));
    assert.equal(refused.status, 1);
    assert.equal(refused.stderr, "Velmora Business is open on this data; close it first.\n");
    const read = command("load_workspace");
    assert.equal(read.status, 0, read.stderr);
    assert.deepEqual(JSON.parse(read.stdout), { racks: [], who: "before the window" });

    app.kill();
    await exitOf(app);
    const afterwards = command("save_workspace", JSON.stringify({ state: { racks: [], who: "after the window" } }));
    assert.equal(afterwards.status, 0, afterwards.stderr);
  } finally {
    if (app && app.exitCode === null && app.signalCode === null) app.kill("SIGKILL");
    xvfb.process.kill();
    rmSync(dataHome, { recursive: true, force: true });
  }
});
